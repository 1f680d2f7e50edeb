// End to end in process: ROIs drawn by touch on the shown view, "End Set" answered yes, the
// parameter database and the operation log hold them, and the running inspection judges with
// them: a flaw inside the drawn rectangle is NG there.
#include "roieditrig.h"

#include "engine/cammerrecongnize.h"
#include "engine/param_roi.h"
#include "mainwin/rizudovezo.h"
#include "support/logrows.h"
#include "support/sqlshell.h"
#include "support/testsupport.h"

#include <QFile>
#include <QProcess>
#include <opencv2/imgproc.hpp>

namespace {

QStringList sqlite(const QString& db, const QString& sql)
{
    mmtest::waitForLogRows();
    return mmtest::sqlShellText(db, sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST_F(RoiEditTest, DrawnRoisAreSavedLoggedAndJudgedByTheRunningInspection)
{
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("RECORD.db"))) << "laid by the rig";
    para.isSpotAlg = 0;  // defect ROIs
    para.isDetectEnabled[0] = 1;
    win->resultState = 3;

    drawRect({300, 300}, {700, 600});
    win->drawTool = 4;
    drag({1000, 300}, {1300, 600});
    editor->SlotDrawPloygn();
    for (QPoint p : {QPoint(300, 750), QPoint(800, 760), QPoint(600, 1000)})
        tap(p);
    editor->SlotDrawPloygn();
    ASSERT_EQ(count(), 3);
    EXPECT_EQ(view->runParams->roiCount[0], 0) << "nothing reaches the running set before the save";

    {
        // No template has been taken yet: the editor says so before it asks.
        mmtest::ModalAnswer yes(1, 2);
        editor->SlotSaveData();
        EXPECT_EQ(yes.classNames(), QStringList({QStringLiteral("WarnBox"), QStringLiteral("ChooseBox")}));
        EXPECT_EQ(yes.text(), gaLanStr[72][gLan]);
    }
    EXPECT_EQ(view->runParams->roiCount[0], 3);
    const QStringList rows = sqlite(QStringLiteral("PARAM.db"),
                                    QStringLiteral("select name, value from cammer0 where name like 'ROI0-%' or name = 'detect0' order by name"));
    ASSERT_EQ(rows.size(), 4) << rows.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(rows[0].startsWith(QLatin1String("ROI0-0|"))) << rows[0].toStdString();
    // Fifth field: the shape kind (1 rectangle, 4 ring, 2 polygon); fourth the type (defect).
    auto field = [](const QString& row, int k) { return row.section(QLatin1Char('|'), 1).split(QLatin1Char(' '))[k]; };
    EXPECT_EQ(field(rows[0], 4), QStringLiteral("1"));
    EXPECT_EQ(field(rows[1], 4), QStringLiteral("4"));
    EXPECT_EQ(field(rows[2], 4), QStringLiteral("2"));
    EXPECT_EQ(field(rows[0], 3), QStringLiteral("0"));
    EXPECT_TRUE(rows[3].startsWith(QLatin1String("detect0|3"))) << rows[3].toStdString();
    const QStringList added = sqlite(QStringLiteral("RECORD.db"),
                                     QStringLiteral("select remarks from RECORD where recordtype='set'"));
    ASSERT_EQ(added.size(), 3) << added.join(QLatin1Char('\n')).toStdString();
    for (const QString& line : added)
        EXPECT_TRUE(line.contains(QLatin1String("Added"))) << line.toStdString();

    // The inspection with the saved ROIs: a template of noise, then the same frame with a flaw
    // inside the rectangle (image rows 285..568, columns 200..467).
    cv::Mat frame = viewrig::noise(1280, 1024, CV_8UC1, 7);
    cv::GaussianBlur(frame, frame, cv::Size(9, 9), 3);
    ASSERT_TRUE(view->setTemplateFrame(0, 0, frame));
    view->templateUsed[0][0] = 1;
    view->templateCount[0] = 1;
    view->engine->VarTrain(0);
    auto runOn = [&](const cv::Mat& f) {
        f.copyTo(view->rawBuffer);
        view->engine->HomoTransShape(0);
        view->engine->ShapeMatch();
        view->engine->Run(0);
    };
    runOn(frame);
    EXPECT_TRUE(view->roiOk[0][0]) << "the good part passes";
    cv::Mat flawed = frame.clone();
    cv::rectangle(flawed, cv::Rect(300, 400, 40, 40), cv::Scalar(255), cv::FILLED);
    runOn(flawed);
    EXPECT_FALSE(view->roiOk[0][0]) << "NG in the rectangle";
    EXPECT_TRUE(view->roiOk[0][1]) << "the ring elsewhere stays OK";
    EXPECT_TRUE(view->roiOk[0][2]);
}

} // namespace

namespace {

// An ROI saved for a detection whose template is still the built-in placeholder: the operator
// hears, before the save question, that every mould will be judged NG; with a template taken,
// or with the detection switched off, only the question comes.
TEST_F(RoiEditTest, SavingRoisWithoutATemplateSaysSoBeforeTheQuestion)
{
    const struct {
        const char* name;
        bool templateTaken;
        bool enabled;
        bool warned;
    } cases[] = {
        {"placeholder", false, true, true},
        {"detection off", false, false, false},
        {"template taken", true, true, false},
    };
    ASSERT_TRUE(view->templateIsPlaceholder(0)) << "no template file in the folder";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        para.isDetectEnabled[0] = c.enabled;
        if (c.templateTaken) {
            ASSERT_TRUE(view->setTemplateFrame(0, 0, viewrig::noise(1280, 1024, CV_8UC1, 3)));
            EXPECT_FALSE(view->templateIsPlaceholder(0));
        }
        drawRect({300, 300}, {700, 600});
        mmtest::ModalAnswer answers(0, c.warned ? 2 : 1);
        editor->SlotSaveData();
        QStringList expected;
        if (c.warned)
            expected << gaLanStr[789][gLan].arg(gaLanStr[73][gLan].arg(1).arg(gaLanStr[263][gLan]).trimmed());
        expected << gaLanStr[72][gLan];
        EXPECT_EQ(answers.texts(), expected);
        EXPECT_EQ(answers.classNames().value(0), QString::fromLatin1(c.warned ? "WarnBox" : "ChooseBox"));
    }
}

}  // namespace
