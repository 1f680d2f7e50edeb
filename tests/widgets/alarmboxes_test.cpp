// The production-alarm acknowledgement (outputs on the board link, counter and latch), the
// lost-camera power-off (log line, watchdog stop, flush, then "init 0", recorded and never run),
// and the clock and calibration boxes.
#include "toolkitfixture.h"

#include "camview/cammerwidget.h"
#include "core/controlport.h"
#include "params/wizardpara.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"
#include "support/modalanswer.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/editdatetime.h"
#include "widgets/lostcamerawarnbox.h"
#include "widgets/modifytimewidget.h"
#include "widgets/choosecalinumwidget.h"
#include "widgets/productalarmwarnbox.h"
#include "widgets/textfit.h"

#include <QDateTimeEdit>
#include <QMutex>

using namespace toolkittest;

namespace {

// A main window that records what the boxes ask of it, in order, with the state seen then.
class RecordingWindow : public RiZuDovezo {
public:
    void InsertRecord(const QString& remarks, const QString& type) override
    {
        calls << QStringLiteral("InsertRecord(%1, %2)").arg(remarks, type);
    }
    void FLushAll() override
    {
        calls << QStringLiteral("FLushAll watchdog=%1 commands=%2")
                     .arg(gisRunWTD ? 1 : 0)
                     .arg(CommandRunner::instance().recorded().size());
    }
    QStringList calls;
};

class AlarmBoxTest : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        gpWPara = new WizardPara;
        pMutexIO = new QMutex;
        gisCOM = 99;  // no such serial device: the link runs without a board
    }
    void TearDown() override
    {
        delete gpControlIO;
        gpControlIO = nullptr;
        delete pMutexIO;
        pMutexIO = nullptr;
        delete gpWPara;
        gpWPara = nullptr;
        gisRunWTD = false;
        ToolkitTest::TearDown();
    }
};

TEST_F(AlarmBoxTest, AcknowledgingTheProductionAlarmReleasesOutputsAndRestartsTheCount)
{
    const struct {
        const char* name;
        bool inverted;      // outputs 0 and 2 wired active-low
        bool wereReleased;  // outputs already released before the acknowledgement
        bool cameraLost = false;  // the mould stays cut while a camera is lost; the alarm ends
    } cases[] = {
        {"Latched", false, false},
        {"AlreadyReleased", false, true},
        {"LatchedActiveLow", true, false},
        {"AlreadyReleasedActiveLow", true, true},
        {"CameraLost", false, false, true},
    };
    // One camera view: with none nothing is inspected and the mould never closes.
    auto* view = new CammerWidget(0, win.get());
    win->cameraWidgets[0] = view;
    const int savedCameras = numCamera;
    numCamera = 1;
    for (const auto& c : cases) {
        view->cameraConnected = !c.cameraLost;
        gpWPara->outInitState[0] = gpWPara->outInitState[2] = c.inverted ? 1 : 0;
        delete gpControlIO;
        gpControlIO = new ControlPort;
        const int on = c.wereReleased ? 0 : 1;
        gpControlIO->IOSetOut(0, on);
        gpControlIO->IOSetOut(1, 1);  // another output stays as it is
        gpControlIO->IOSetOut(2, on);
        gpControlIO->IOFlashOut();
        win->productionCount = 5000;
        win->productionAlarm = 1;

        ProductAlarmWarnBox box(win.get());
        EXPECT_EQ(box.message, gaLanStr[720][gLan]);
        mmtest::ModalAnswer answer;
        EXPECT_EQ(box.exec(), 1) << c.name;

        const int released = c.inverted ? 1 : 0;  // electrical level of an inactive output
        int out;
        {
            QMutexLocker lock(pMutexIO);
            out = gDataOut;
        }
        EXPECT_EQ(out & 1, c.cameraLost ? 1 - released : released) << c.name;
        EXPECT_EQ((out >> 2) & 1, released) << c.name;
        EXPECT_EQ((out >> 1) & 1, 1) << c.name;
        EXPECT_EQ(win->productionCount, 0) << c.name;
        EXPECT_EQ(win->productionAlarm, 0) << c.name;
    }
    numCamera = savedCameras;
}

TEST_F(AlarmBoxTest, ProductionAlarmWithoutABoardLinkStillRestartsTheCount)
{
    win->productionCount = 7;
    win->productionAlarm = 1;
    ProductAlarmWarnBox box(win.get());
    mmtest::ModalAnswer answer;
    EXPECT_EQ(box.exec(), 1);
    EXPECT_EQ(win->productionCount, 0);
    EXPECT_EQ(win->productionAlarm, 0);
}

TEST_F(AlarmBoxTest, ConfirmingTheLostCameraBoxLogsFlushesAndPowersOff)
{
    RecordingWindow recorder;  // becomes gpWin
    gisRunWTD = true;
    LostCameraWarnBox box;
    EXPECT_EQ(box.confirmButton->text(), gaLanStr[209][gLan]);
    EXPECT_EQ(box.message, gaLanStr[657][gLan]);

    box.show();
    QTest::mouseClick(box.confirmButton, Qt::LeftButton);

    // The log line first, so that the flush writes it; the flush after the watchdog stop and
    // before the power-off.
    // The line in the operator's language ("因丢失相机手动关闭电源" in simplified Chinese).
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("InsertRecord(%1, operate)").arg(gaLanStr[824][gLan]),
                                           QStringLiteral("FLushAll watchdog=0 commands=0")}));
    const QList<CommandRecord> recs = CommandRunner::instance().records();
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].program, QStringLiteral("/bin/sh"));
    EXPECT_EQ(recs[0].text, QStringLiteral("init 0"));
    EXPECT_EQ(box.result(), QDialog::Accepted);
    gpWin = win.get();
}

TEST_F(AlarmBoxTest, HidingTheLostCameraBoxDoesNothingElse)
{
    RecordingWindow recorder;
    gisRunWTD = true;
    LostCameraWarnBox box;
    box.show();  // shown non-modally when a camera is lost
    EXPECT_TRUE(box.isVisible());
    box.hide();
    box.reject();
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_TRUE(CommandRunner::instance().records().isEmpty());
    EXPECT_TRUE(gisRunWTD);
    EXPECT_EQ(box.windowFlags() & (Qt::Dialog | Qt::CustomizeWindowHint), Qt::Dialog | Qt::CustomizeWindowHint);
    gpWin = win.get();
}

TEST_F(AlarmBoxTest, ClockBoxSetsTheClocksOnlyAfterConfirm)
{
    Clock::setFixed(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
    const struct {
        int answer;
        int result;
        int commands;
    } cases[] = {{1, 1, 2}, {0, 0, 0}};
    for (const auto& c : cases) {
        CommandRunner::instance().clearRecords();
        ModifyTimeWidget box(win.get());
        EXPECT_EQ(box.yesButton->text(), gaLanStr[121][gLan]);
        EXPECT_EQ(box.noButton->text(), gaLanStr[124][gLan]);
        EXPECT_EQ(box.size(), QSize(750, 370));
        EXPECT_EQ(box.editor->pos(), QPoint(0, 50));
        // What the settings dialog does with it.
        box.editor->ShowDateTime();
        box.editor->timeEdit->setTime(QTime(18, 30, 0));
        mmtest::ModalAnswer answer(c.answer);
        const int r = box.exec();
        EXPECT_EQ(r, c.result);
        if (r == 1)
            box.editor->setSysDateTime();
        const QStringList cmds = CommandRunner::instance().recorded();
        ASSERT_EQ(cmds.size(), c.commands);
        if (c.commands) {
            EXPECT_EQ(CommandRunner::instance().records()[0].args,
                      (QStringList{QStringLiteral("-s"), QStringLiteral("2026-05-06 18:30:00")}));
            EXPECT_EQ(cmds[1], QStringLiteral("hwclock --systohc"));
        }
    }
}

TEST_F(AlarmBoxTest, ClockBoxPaintsOnlyItsBackground)
{
    auto* bg = new QPixmap(20, 20);
    bg->fill(QColor(10, 20, 30));
    gpPixmapBG = bg;
    ModifyTimeWidget box(win.get());
    box.setText(QStringLiteral("never painted"));
    box.show();
    const QImage img = box.grab().toImage();
    EXPECT_EQ(img.pixelColor(1, 1), QColor(10, 20, 30)) << "no frame";
    EXPECT_EQ(img.pixelColor(740, 30), QColor(10, 20, 30)) << "no question text";
    box.hide();
    gpPixmapBG = nullptr;
    delete bg;
}

TEST_F(AlarmBoxTest, CalibrationChoiceOffersFourNineOrTwentyFivePoints)
{
    ChooseCaliNumWidget box(win.get());
    ComboBox* combo = box.pointsCombo;
    EXPECT_EQ(combo->geometry(), QRect(275, 122, 200, 50));
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral(" 4 "));
    EXPECT_EQ(combo->itemText(1), QStringLiteral(" 9 "));
    EXPECT_EQ(combo->itemText(2), QStringLiteral(" 25 "));
    combo->setCurrentIndex(2);
    box.setText(QStringLiteral("Points?"));
    mmtest::ModalAnswer answer(1);
    EXPECT_EQ(box.exec(), 1);
    EXPECT_EQ(answer.text(), QStringLiteral("Points?"));
    EXPECT_EQ(combo->currentText(), QStringLiteral(" 25 "));
    EXPECT_TRUE(CommandRunner::instance().records().isEmpty()) << "choosing runs no calibration";

    // The question sits in the band from y 50 to 99, in red.
    box.show();
    const QImage img = box.grab().toImage();
    int top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor px = img.pixelColor(x, y);
            if (px.red() > 180 && px.green() < 120 && px.blue() < 120 && px.red() - px.green() > 100) {
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    EXPECT_GE(top, 50);
    EXPECT_LE(bottom, 99);
    box.hide();
}

TEST_F(AlarmBoxTest, CalibrationQuestionIsCentredAndWhole)
{
    for (int lan = 0; lan < 4; ++lan) {
        gLan = lan;
        ChooseCaliNumWidget box(win.get());
        box.setText(gaLanStr[459][lan]);  // "Use how many point for calibration?"
        box.show();
        const QImage img = box.grab().toImage();
        int left = img.width(), right = -1;
        for (int y = 50; y <= 99; ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor px = img.pixelColor(x, y);
                if (px.red() > 180 && px.green() < 120 && px.blue() < 120 && px.red() - px.green() > 100) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
            }
        ASSERT_GE(right, 0) << lan;
        EXPECT_GE(left, 50) << lan;
        EXPECT_LE(right, 699) << lan;
        // Centred on the box (the ink of a full-width question mark sits left in its cell).
        EXPECT_NEAR((left + right) / 2.0, 374.5, 12.0) << lan;
        const QVector<BoxedText> texts = box.paintedTexts();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(textFits(texts[0].font, texts[0].text, texts[0].box.size())) << lan;
        EXPECT_TRUE(box.rect().contains(texts[0].box)) << lan;
        box.hide();
    }
}

// The box says row 657: in English the given "camera disconnect", in the other languages the
// whole instruction (switch off, re-plug the camera cable, switch on).
TEST_F(AlarmBoxTest, LostCameraBoxTellsRow657InEveryLanguage)
{
    for (int lan = 0; lan < 4; ++lan) {
        gLan = lan;
        LostCameraWarnBox box(win.get());
        EXPECT_EQ(box.message, gaLanStr[657][lan]);
        EXPECT_EQ(box.confirmButton->text(), gaLanStr[209][lan]);
        if (lan != 1)
            EXPECT_GE(box.message.count(QLatin1Char('\n')), 2) << lan;
        const BoxedText t = box.paintedTexts().value(0);
        EXPECT_TRUE(boxedTextFits(t)) << lan;
        EXPECT_GE(t.font.pixelSize(), kReadablePixelSize) << lan;
    }
    EXPECT_EQ(gaLanStr[657][1], QStringLiteral("camera disconnect"));
}

} // namespace
