// The main window's NG acknowledgement outside the editor: the timed skip of a latched mould NG
// with the editor open, "Resample" (stopped, latched, one camera), the snapshot refusals and the
// return from template training.
#include "editorrig.h"

#include "core/globals.h"
#include "camview/samplefiles.h"
#include "core/savefailurerows.h"
#include "support/filesizelimit.h"
#include "engine/cameramanager.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QDir>
#include <QSqlQuery>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {

TEST_F(EditorTest, TheTimedSkipSavesClosesTheEditorAndReleases)
{
    para.moldNgTimedRelease = 1;
    para.out4Pulse = 30;
    buildEditor();
    ASSERT_TRUE(win->openParamDatabase());  // the edit takes effect once PARAM.db holds it
    latchMould({0});
    ASSERT_EQ(win->resultState, 2);
    ASSERT_FALSE(editor->isHidden());
    sets[0][1]->roiCount[1] = 1;  // an edit waiting: the skip saves it after its question
    mmtest::ModalAnswer yes(1);
    ASSERT_EQ(win->clearNGTimer->interval(), 3000);
    fire(win->clearNGTimer);
    EXPECT_EQ(yes.text(), gaLanStr[72][1]);
    EXPECT_EQ(sets[0][0]->roiCount[1], 1);
    EXPECT_FALSE(outActive(0));
    EXPECT_FALSE(outActive(2));
    EXPECT_TRUE(editor->isHidden());
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(ofKind(QStringLiteral("run")).last(), gaLanStr[103][1]);
}

TEST_F(EditorTest, ResampleWhileStoppedStartsDetectionAndCapturesNewTemplates)
{
    para.stopCutOut4 = 1;
    buildEditor();
    win->SetStopDetect();
    ASSERT_EQ(win->runState, 3);
    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d)
            mmtest::writeFile(win->cameraWidgets[c]->templateFile(d, 2), "old");
    win->cameraWidgets[1]->ignoreMasks[1].setTo(255);
    // SN.db remembers a camera that is gone; the cameras in use now are none.
    CameraManager* cm = CameraManager::getInstance();
    cm->cameras.clear();
    cm->loadCameraSN();
    ASSERT_TRUE(cm->snQuery.exec(QStringLiteral("update sysparam set value='CAM-STALE-01' where name='serialNB0'")));
    cm->serialNumbers = {QStringLiteral("CAM-STALE-01")};
    mmtest::ModalAnswer yes(1);
    win->SlotReTrain();
    EXPECT_EQ(yes.text(), gaLanStr[137][1]);
    EXPECT_EQ(win->runState, 1);
    EXPECT_FALSE(outActive(3));
    EXPECT_EQ(win->triggerSource, 1);
    for (int c = 0; c < 2; ++c) {
        EXPECT_FALSE(QFile::exists(win->cameraWidgets[c]->templateFile(1, 2)));
        EXPECT_TRUE(win->cameraWidgets[c]->retrainPending[1]);
        EXPECT_FALSE(win->cameraWidgets[c]->retrainPending[0]);  // the product detection is off
    }
    EXPECT_EQ(cv::countNonZero(win->cameraWidgets[1]->ignoreMasks[1]), 0);
    EXPECT_TRUE(QFile::exists(win->cameraWidgets[1]->ignoreMaskFile(1)));
    EXPECT_EQ(ofKind(QStringLiteral("operate")), QStringList{gaLanStr[585][1] + gaLanStr[139][1]});
    EXPECT_TRUE(cm->serialNumbers.isEmpty());  // the cameras in use now
    QSqlQuery q(cm->snDatabase);
    ASSERT_TRUE(q.exec(QStringLiteral("select value from sysparam where name='serialNB0'")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("0"));
    EXPECT_EQ(editor->tempLists.size(), 1);
}

// Resample whose files cannot all be written (the disk fills up within the change): no template
// is deleted, no mask changed on the disk or in the views, nothing is to be captured, no row
// claims it, the operator is told, and no journal or staging copy is left.
TEST_F(EditorTest, ResampleThatCannotBeWrittenWholeChangesNothingAndSaysSo)
{
    buildEditor();
    QMap<QString, QByteArray> files;
    for (int c = 0; c < 2; ++c) {
        CammerWidget* v = win->cameraWidgets[c];
        for (int d = 0; d < 2; ++d) {
            mmtest::writeFile(v->templateFile(d, 2), "old");
            v->ignoreMasks[d].setTo(255);
            ASSERT_TRUE(saveIgnoreMask(*v, d));
        }
    }
    for (const QString& dir : QDir(".").entryList({QStringLiteral("cammer*")}, QDir::Dirs))
        for (const QString& f : QDir(dir).entryList(QDir::Files))
            files[dir + "/" + f] = mmtest::readFile(dir + "/" + f);
    mmtest::ModalAnswer answers(1, 2);
    {
        // Room for the journal, not for a mask.
        mmtest::FileSizeLimit full(2048);
        win->SlotReTrain();
    }
    EXPECT_EQ(answers.texts(), (QStringList{gaLanStr[137][1], gaLanStr[SaveFailureRow::kResampleNotBegun][1]}));
    QMap<QString, QByteArray> after;
    for (const QString& dir : QDir(".").entryList({QStringLiteral("cammer*")}, QDir::Dirs))
        for (const QString& f : QDir(dir).entryList(QDir::Files | QDir::Hidden))
            after[dir + "/" + f] = mmtest::readFile(dir + "/" + f);
    EXPECT_EQ(after, files);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral(".changes")));
    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(cv::countNonZero(win->cameraWidgets[c]->ignoreMasks[d]), 64 * 48);
            EXPECT_FALSE(win->cameraWidgets[c]->retrainPending[d]);
        }
    EXPECT_TRUE(ofKind(QStringLiteral("operate")).isEmpty());
}

TEST_F(EditorTest, ResampleWhileNgIsLatchedAsksThenDoesNothing)
{
    buildEditor();
    latchMould({0});
    mmtest::writeFile(win->cameraWidgets[0]->templateFile(1, 2), "old");
    mmtest::ModalAnswer yes(1);
    win->SlotReTrain();
    EXPECT_EQ(yes.answered(), 1);
    EXPECT_EQ(win->resultState, 2);
    EXPECT_EQ(win->triggerSource, 0);
    EXPECT_TRUE(QFile::exists(win->cameraWidgets[0]->templateFile(1, 2)));
    EXPECT_TRUE(ofKind(QStringLiteral("operate")).isEmpty());
}

TEST_F(EditorTest, ResampleSeparatelyTakesOnlyTheShownCamera)
{
    para.sampleSeparately = 1;
    buildEditor();
    win->shownCamera = 1;
    win->cameraWidgets[0]->ignoreMasks[1].setTo(255);
    win->cameraWidgets[1]->ignoreMasks[1].setTo(255);
    CameraManager::getInstance()->loadCameraSN();  // Resample stores the camera order again
    mmtest::ModalAnswer yes(1);
    win->SlotReTrain();
    EXPECT_FALSE(win->cameraWidgets[0]->retrainPending[1]);
    EXPECT_TRUE(win->cameraWidgets[1]->retrainPending[1]);
    EXPECT_GT(cv::countNonZero(win->cameraWidgets[0]->ignoreMasks[1]), 0);
    EXPECT_EQ(cv::countNonZero(win->cameraWidgets[1]->ignoreMasks[1]), 0);
    EXPECT_EQ(ofKind(QStringLiteral("operate")), QStringList{gaLanStr[586][1].arg(2) + gaLanStr[139][1]});
}

TEST_F(EditorTest, SnapshotsOfADisabledDetectionOrTheOtherHalfAreRefused)
{
    buildEditor();
    {
        mmtest::ModalAnswer confirm(1);
        win->SlotManualTrig0();  // the product detection is off
        EXPECT_EQ(confirm.text(), gaLanStr[728][1]);
    }
    EXPECT_EQ(win->manualDetect, gDNum);
    win->SlotManualTrig(-1);  // an empty "Snap" choice: nothing, not even a box
    EXPECT_EQ(win->manualDetect, gDNum);
    win->SlotManualTrig1();
    EXPECT_EQ(win->manualDetect, 1);

    para.sysFunc = 1;
    gDNum = 4;
    para.isDetectEnabled[1] = para.isDetectEnabled[2] = 1;
    win->manualDetect = gDNum;
    port->inWord = 1 << 3;  // input 0 inactive, input 3 active: the right half is in
    {
        mmtest::ModalAnswer confirm(1);
        win->SlotManualTrig1();
        EXPECT_EQ(confirm.text(), gaLanStr[731][1].arg(gaLanStr[730][1], gaLanStr[729][1]));
    }
    EXPECT_EQ(win->manualDetect, gDNum);
    win->SlotManualTrig(2);
    EXPECT_EQ(win->manualDetect, 2);
}

TEST_F(EditorTest, EndSetFromTemplateTrainingReturnsToDetection)
{
    buildEditor();
    win->SetStopDetect();
    gFromTrain = 1;
    win->resultState = 3;
    editor->Reset(false);
    editor->returnButton->click();
    EXPECT_EQ(gFromTrain, 0);
    EXPECT_EQ(win->runState, 1);
    EXPECT_EQ(win->triggerSource, 0);
    EXPECT_FALSE(outActive(0));
    EXPECT_TRUE(gisReTrain);
    EXPECT_TRUE(editor->isHidden());
}

}  // namespace
