// Template slots on disk: the slot an addition takes, the oldest numbered file overwritten when
// all are used, stray names passed over, the reference template left alone, and deleting all.
#include "editorrig.h"

#include "camview/samplefiles.h"
#include "core/savefailurerows.h"
#include "support/filesizelimit.h"

#include "core/globals.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace {

// Files of `folder` with modification times in the order given (oldest first).
void writeAged(const QString& folder, const QStringList& names)
{
    // File i is 60 * i seconds newer than the first. The whole set starts a day back, so a file
    // the tested code writes later is newer than all of these.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < names.size(); ++i) {
        const QString path = folder + QLatin1Char('/') + names[i];
        mmtest::writeFile(path, "bmp");
        QFile f(path);
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(base.addSecs(60 * i), QFileDevice::FileModificationTime));
    }
}

// `expected` is the slot to be returned. `deleted` names a file that must be gone afterwards, or
// is empty when none is checked.
struct SlotCase {
    const char* files;  // oldest first, space separated
    int slotCount;
    int expected;
    const char* deleted;
};

class OldestSlot : public ::testing::TestWithParam<SlotCase> {};

TEST_P(OldestSlot, IsTheOldestNumberedTemplate)
{
    const SlotCase c = GetParam();
    QDir().mkpath(QStringLiteral("t"));
    writeAged(QStringLiteral("t"), QString::fromLatin1(c.files).split(QLatin1Char(' ')));
    EXPECT_EQ(DrawROIWidget::oldestTemplateSlot(QStringLiteral("t"), c.slotCount), c.expected);
    if (*c.deleted)
        EXPECT_FALSE(QFile::exists(QStringLiteral("t/") + QString::fromLatin1(c.deleted)));
    // Holds for every case, since each one lists template0.bmp, the reference, and it must survive
    // even as the oldest file.
    EXPECT_TRUE(QFile::exists(QStringLiteral("t/template0.bmp")));
}

// In the first case template0 is oldest but is the reference, so slot 3 is next. Names that are no
// plain slot number, such as template_old, template-1 and template00, are passed over. With five
// slots template9 is out of range: it is deleted and the last slot, 4, is returned. The same slot
// comes back when only the reference exists.
INSTANTIATE_TEST_SUITE_P(
    Table, OldestSlot,
    ::testing::Values(SlotCase{"template0.bmp template3.bmp template1.bmp template2.bmp", 4, 3, ""},
                      SlotCase{"template2.bmp template0.bmp template1.bmp", 3, 2, ""},
                      SlotCase{"template_old.bmp template0.bmp template-1.bmp template4.bmp template1.bmp", 5, 4, ""},
                      SlotCase{"template0.bmp template9.bmp template1.bmp", 5, 4, "template9.bmp"},
                      SlotCase{"template0.bmp", 5, 4, ""},
                      SlotCase{"template0.bmp template00.bmp template2.bmp", 5, 2, ""}));

TEST_F(EditorTest, AnAdditionTakesTheFirstFreeSlotThenOverwritesTheOldest)
{
    buildEditor();
    // Three slots: 0 for the reference, 1 and 2 for additions, so the third addition finds all of
    // them used.
    gTempNum = 3;
    CammerWidget* v = win->cameraWidgets[0];
    v->templateUsed[1][1] = 0;
    win->currentDetect = 1;
    gSource = 1;
    v->allOk = false;
    writeAged(v->detectionFolder(1), {QStringLiteral("template0.bmp")});
    const QByteArray reference = mmtest::readFile(v->templateFile(1, 0));
    editor->AddTemp(0, 1);
    EXPECT_EQ(v->templateUsed[1][1], 1);
    EXPECT_TRUE(QFile::exists(v->templateFile(1, 1)));
    // Cleared again before each addition, since a camera marked OK is skipped, as the last step
    // shows.
    v->allOk = false;
    editor->AddTemp(0, 1);
    EXPECT_EQ(v->templateUsed[1][2], 1);
    EXPECT_EQ(v->templateCount[1], 3);
    // All used: slot 1 is the oldest numbered file now.
    QFile f(v->templateFile(1, 1));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Slot 1 becomes older than slot 2, written a moment ago. template0.bmp is older still, a day
    // back, but as the reference it may not be chosen.
    f.setFileTime(QDateTime::currentDateTime().addSecs(-100), QFileDevice::FileModificationTime);
    f.close();
    // A new frame, so that the overwritten slot can be told from what the first addition put
    // there.
    v->alignedBuffer = frame(0, 77);
    v->allOk = false;
    editor->AddTemp(0, 1);
    // Overwriting replaces a template, so the count stays at 3.
    EXPECT_EQ(v->templateCount[1], 3);
    EXPECT_EQ(cv::countNonZero(v->templateFrame(1, 1) != v->alignedBuffer), 0);
    EXPECT_EQ(mmtest::readFile(v->templateFile(1, 0)), reference);
    // An OK camera gets none.
    v->allOk = true;
    const int before = win->records.size();
    editor->AddTemp(0, 1);
    // A skipped camera must leave no trace in the records either.
    EXPECT_EQ(win->records.size(), before);
}

// A template whose file cannot be written (a full disk) is not added: the slot, the file and the
// latched NG stay as they were, no row claims it, and the operator is told.
TEST_F(EditorTest, AnAdditionThatCannotBeStoredAddsNothingAndReleasesNothing)
{
    buildEditor();
    gTempNum = 3;
    latchMould({0});
    ASSERT_EQ(win->resultState, 2);
    CammerWidget* v = win->cameraWidgets[0];
    const int d = win->currentDetect;
    writeAged(v->detectionFolder(d), {QStringLiteral("template0.bmp")});
    // Hidden files are listed too, so that a partly written or temporary file left behind would
    // show up.
    const QStringList filesBefore = QDir(v->detectionFolder(d)).entryList(QDir::Files | QDir::Hidden);
    const int count = v->templateCount[d];
    // clone() copies the pixels. A plain cv::Mat copy shares them, and the later comparison would
    // then check the slot against itself.
    const cv::Mat slot = v->templateFrame(d, 1).clone();
    win->shownCamera = 0;
    const int rows = win->records.size();
    // Two boxes are expected, the question first and then the message about the failure, and both
    // are answered with 1.
    mmtest::ModalAnswer answers(1, 2);
    {
        // The limit covers only the addition and ends with this block, before the checks.
        mmtest::FileSizeLimit full(0);
        editor->SlotAddTemp();
    }
    EXPECT_EQ(answers.texts(), (QStringList{gaLanStr[108][1], gaLanStr[SaveFailureRow::kTemplateNotSaved][1].arg(1)}));
    EXPECT_EQ(v->templateCount[d], count);
    EXPECT_EQ(v->templateUsed[d][1], 0);
    EXPECT_EQ(cv::countNonZero(v->templateFrame(d, 1) != slot), 0);
    EXPECT_EQ(QDir(v->detectionFolder(d)).entryList(QDir::Files | QDir::Hidden), filesBefore);
    EXPECT_EQ(win->records.size(), rows);
    EXPECT_EQ(win->resultState, 2) << "released on a template the disk does not hold";
}

TEST_F(EditorTest, DeleteAllKeepsTheReferenceAndHandsTheListOn)
{
    buildEditor();
    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d)
            writeAged(win->cameraWidgets[c]->detectionFolder(d),
                      {QStringLiteral("template0.bmp"), QStringLiteral("template1.bmp"), QStringLiteral("template3.bmp"),
                       QStringLiteral("template_old.bmp")});
    const QByteArray reference = mmtest::readFile(win->cameraWidgets[1]->templateFile(1, 0));
    // Marks a slot as used in memory, so that there is an entry for the deletion to clear.
    win->cameraWidgets[0]->templateUsed[1][3] = 1;
    // The camera count as the shown camera means the grid, and the deletion then covers all
    // cameras.
    win->shownCamera = numCamera;
    // Resample removes the files as one change with the masks, then empties the slots.
    ASSERT_TRUE(clearSamplesOnDisk(*win, false));
    editor->SlotTempDeleteAll();
    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 2; ++d) {
            // (The change also cleared the masks: the templates are looked at here.)
            const QStringList left =
                QDir(win->cameraWidgets[c]->detectionFolder(d)).entryList({QStringLiteral("template*")}, QDir::Files);
            // The pattern also matches template_old.bmp, so this shows that stray names are
            // deleted along with the numbered files.
            EXPECT_EQ(left, QStringList{QStringLiteral("template0.bmp")});
            EXPECT_EQ(win->cameraWidgets[c]->templateCount[d], 1);
        }
    EXPECT_EQ(win->cameraWidgets[0]->templateUsed[1][3], 0);
    EXPECT_EQ(win->cameraWidgets[0]->templateUsed[1][0], 1);
    EXPECT_EQ(mmtest::readFile(win->cameraWidgets[1]->templateFile(1, 0)), reference);
    ASSERT_EQ(editor->tempLists.size(), 1);
    // The two arrays are read side by side: entry i of both names one camera and detection, here
    // (0,0), (0,1), (1,0) and (1,1).
    EXPECT_EQ(editor->tempLists[0], (QJsonObject{{QStringLiteral("camera"), QJsonArray{0, 0, 1, 1}},
                                                 {QStringLiteral("detect"), QJsonArray{0, 1, 0, 1}}}));
    EXPECT_EQ(ofKind(QStringLiteral("run")).last(), gaLanStr[71][1]);
}

TEST_F(EditorTest, StepThroughUsedTemplatesOnlyAndKeepTheSlotWhenNoneIsUsed)
{
    buildEditor();
    openForArea();
    CammerWidget* v = win->cameraWidgets[0];
    const int d = win->editDetect;
    v->templateUsed[d][3] = 1;
    editor->nextPictureButton->click();
    // Only slots 0 and 3 are in use, so one step goes from 0 past 1 and 2 to 3, and the next wraps
    // to 0.
    EXPECT_EQ(v->currentTemplate, 3);
    editor->nextPictureButton->click();
    EXPECT_EQ(v->currentTemplate, 0);
    editor->prevPictureButton->click();
    EXPECT_EQ(v->currentTemplate, 3);
    // Clears slot 0 as well, so the search finds no used slot; it must still end, and it keeps
    // slot 3.
    for (int& u : v->templateUsed[d])
        u = 0;
    editor->prevPictureButton->click();
    EXPECT_EQ(v->currentTemplate, 3);
}

}  // namespace
