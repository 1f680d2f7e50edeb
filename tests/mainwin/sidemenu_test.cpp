// The side menu: which buttons it offers by function and options, the snapshot choice, the logo
// toggle, the camera-view press that brings it back, the collapse, and each button reaching its
// command.
#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "core/uitext.h"
#include "mainwin/indexbutton.h"
#include "mainwin/rizudovezo.h"
#include "params/wizardpara.h"
#include "stats/statisticswidget.h"
#include "support/modalanswer.h"
#include "support/screensize.h"
#include "support/testsupport.h"
#include "support/touch.h"
#include "widgets/choosebox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/warnbox.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The text is looked up at each call, so an expected value follows whatever gLan holds at that
// moment.
QString row(int r)
{
    return gaLanStr[r][gLan];
}

// No window exists until a test calls build(), so a test can set the screen size and the
// parameters first. Since gpWPara points at `para`, a change a test makes to `para` is what code
// reading the global sees next, also after the window is up.
class SideMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        // Language 1 is the one the literal texts below, such as "1st" and "Left prod", are
        // written in.
        gLan = 1;
        gpWPara = &para;
        gpWParaBak = &editCopy;
        // The camera and detection counts are globals that outlive the test, so both are kept here
        // and put back in TearDown().
        savedCameras = numCamera;
        savedDNum = gDNum;
        gDNum = 2;  // the standard function's two detections
    }
    void TearDown() override
    {
        // The window goes first, while gpWPara still points at `para` and the camera count still
        // matches its views. The raw `menu` pointer dangles from here on.
        win.reset();
        // The statistics page and the two boxes have no parent, so destroying the window does not
        // reach them. Where a test made none, the pointer is null and delete does nothing.
        delete StatisticsWidget::instance;
        delete gpChooseBox;
        gpChooseBox = nullptr;
        delete gpWarnBox;
        gpWarnBox = nullptr;
        numCamera = savedCameras;
        gDNum = savedDNum;
        gpWPara = nullptr;
        gpWParaBak = nullptr;
        gLan = 0;
    }

    // A shown window of `size` with n camera views (no cameras) and its side menu.
    void build(int n = 2, QSize size = QSize(1920, 1080))
    {
        // Assigning a new window destroys one left from an earlier call, together with its views
        // and menu.
        win = std::make_unique<RiZuDovezo>();
        win->setFixedSize(size);
        numCamera = n;
        for (int k = 0; k < n; ++k)
            win->cameraWidgets[k] = new CammerWidget(k, win.get());
        // An index below the camera count shows that one view alone, while the count itself stands
        // for the grid. With n = 1 there is only view 0; with n = 2 the value 2 shows both.
        win->shownCamera = n == 1 ? 0 : n;
        win->ChangeCammer();
        // The window is the menu's parent and deletes it, hence the plain pointer in the fixture.
        menu = new IndexButton(win.get());
        win->indexButton = menu;
        // In the screen's top left corner without a frame, as the program's full-screen window.
        win->setWindowFlag(Qt::FramelessWindowHint);
        win->setGeometry(QRect(QPoint(0, 0), size));
        win->show();
        // Handles the events queued by show(), so that geometry and visibility are settled before
        // a test looks at them.
        QCoreApplication::processEvents();
    }

    // What the column offers now, as the visible buttons' texts in column order.
    QStringList offered() const
    {
        // Asks isHidden() and not isVisible(): a button counts as offered unless it was itself
        // hidden, even while the column around it is out of sight. Each entry must be a
        // QPushButton, because the cast that reads its text is unchecked.
        QStringList out;
        for (QWidget* b : {static_cast<QWidget*>(menu->multiScreenButton), static_cast<QWidget*>(menu->startStopButton),
                           static_cast<QWidget*>(menu->systemParaButton), static_cast<QWidget*>(menu->reTrainButton),
                           static_cast<QWidget*>(menu->areaButton), static_cast<QWidget*>(menu->statisticsButton),
                           static_cast<QWidget*>(menu->moldSnapButton), static_cast<QWidget*>(menu->proSnapButton),
                           static_cast<QWidget*>(menu->snapButton)})
            if (!b->isHidden())
                out << static_cast<QPushButton*>(b)->text();
        // The combo box has no caption of its own, so a fixed marker stands for it at the end of
        // the list.
        if (!menu->snapCombo->isHidden())
            out << "[choice]";
        return out;
    }
    QStringList choices() const
    {
        QStringList out;
        for (int i = 0; i < menu->snapCombo->count(); ++i)
            out << menu->snapCombo->itemText(i);
        return out;
    }
    // Press and release go straight to view k. The point (50, 50) is in the view's own
    // coordinates, near its top left corner.
    void pressCamera(int k)
    {
        QTest::mousePress(win->cameraWidgets[k], Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QTest::mouseRelease(win->cameraWidgets[k], Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    }

    // Declared before `win`, so that the parameters would outlive the window even without the
    // reset in TearDown().
    WizardPara para, editCopy;
    std::unique_ptr<RiZuDovezo> win;
    IndexButton* menu = nullptr;
    int savedCameras = 0, savedDNum = 2;
};

TEST_F(SideMenuTest, ColumnIsBuiltHiddenOnTheRightEdge)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    // The column is 240 wide and ends at the right edge: 1920 - 240 = 1680, over the full height
    // of 1080.
    EXPECT_EQ(menu->geometry(), QRect(1680, 0, 240, 1080));
    EXPECT_TRUE(menu->isHidden());
    EXPECT_FALSE(menu->expanded);
    EXPECT_EQ(menu->logoButton->size(), QSize(240, 96));
    EXPECT_EQ(menu->multiScreenButton->size(), QSize(240, 76));
    // The snapshot button and its choice share one row: 115 + 125 = 240, the width of the column.
    EXPECT_EQ(menu->snapButton->size(), QSize(115, 76));
    EXPECT_EQ(menu->snapCombo->size(), QSize(125, 76));
    EXPECT_EQ(menu->startStopButton->text(), row(127));
    // As a child of the menu the timer is deleted with it and cannot fire into a menu that is
    // gone.
    EXPECT_EQ(menu->collapseTimer->parent(), menu);
}

// With all eight rows offered and the corner labels set (an export's status in two lines, the
// mode, the version), every row lies whole on the screen, a touch in its middle reaches it, and
// it ends above the labels, which stay in sight: on the 1024 x 768 screen the rows are lower.
TEST_F(SideMenuTest, EveryRowIsInReachAboveTheCornerLabels)
{
    for (const QSize size : {QSize(1920, 1080), QSize(1024, 768)}) {
        SCOPED_TRACE(size.width());
        mmtest::ScopedScreenSize screen(size.width(), size.height());
        // Together with the five main buttons these options give the full column of the standard
        // function: statistics, mould snapshot and product snapshot make it eight.
        para.showSnapshot = 1;
        para.isDetectProd = 1;
        para.useStatistics = 1;
        build(2, size);
        // build() leaves the corner labels out, so they are made here, before the press that
        // brings the column up.
        win->buildCornerLabels();
        win->statusLabel->setText(QStringLiteral("Data export in progress\n42%"));
        pressCamera(0);
        ASSERT_TRUE(menu->isVisible());
        EXPECT_EQ(offered().size(), 8);
        // Nine widgets for eight offered rows: the logo is checked too, although offered() does
        // not count it.
        for (QWidget* b : {static_cast<QWidget*>(menu->logoButton), static_cast<QWidget*>(menu->multiScreenButton),
                           static_cast<QWidget*>(menu->startStopButton), static_cast<QWidget*>(menu->systemParaButton),
                           static_cast<QWidget*>(menu->reTrainButton), static_cast<QWidget*>(menu->areaButton),
                           static_cast<QWidget*>(menu->statisticsButton), static_cast<QWidget*>(menu->moldSnapButton),
                           static_cast<QWidget*>(menu->proSnapButton)}) {
            EXPECT_FALSE(mmtest::touchPoint(b).isNull()) << b->metaObject()->className() << " at "
                                                         << b->y() << ": " << b->property("text").toString().toStdString();
            EXPECT_GE(b->height(), 60) << "a finger's room";
            // The point (0, height) is the button's lower edge, mapped into the window so that it
            // can be compared with the label's top. Equal values pass: the row may touch the label
            // but not overlap it.
            EXPECT_LE(b->mapTo(win.get(), QPoint(0, b->height())).y(), win->statusLabel->y())
                << "above the corner labels, which stay in sight: " << b->property("text").toString().toStdString();
        }
        // Ends this window while its screen size still applies; the next round builds a new one
        // for the other size.
        win.reset();
    }
}

TEST_F(SideMenuTest, OfferedButtonsFollowFunctionAndOptions)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    // The five main buttons in column order, present in every case below; `extra` holds what a
    // case adds after them.
    const QStringList five{row(126), row(127), row(215), row(129), row(130)};
    const struct Case {
        const char* what;
        int sysFunc, showSnapshot, isDetectProd, useStatistics;
        QStringList extra;
    } cases[] = {
        {"standard, snapshots, product detection", 0, 1, 1, 0, {row(132), row(131)}},
        {"standard, snapshots, no product detection", 0, 1, 0, 0, {row(132)}},
        {"standard, no snapshots", 0, 0, 1, 0, {}},
        {"statistics", 0, 0, 0, 1, {row(541)}},
        {"multi-detection, snapshots", 3, 1, 1, 0, {row(721), "[choice]"}},
        {"two-colour, snapshots and statistics", 1, 1, 1, 1, {row(541), row(721), "[choice]"}},
        {"turntable, no snapshots", 2, 0, 1, 0, {}},
    };
    build();
    // One window serves all cases, so ShowHide() must also take back what the case before had
    // shown. The third case, for one, has to hide the mould snapshot button that the second one
    // offered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        para.sysFunc = c.sysFunc;
        para.showSnapshot = c.showSnapshot;
        para.isDetectProd = c.isDetectProd;
        para.useStatistics = c.useStatistics;
        // ShowHide(1) offers the main buttons only while `expanded` is set; with it cleared they
        // are hidden.
        menu->expanded = true;
        menu->ShowHide(1);
        EXPECT_TRUE(menu->isVisible());
        // The lists are compared in order, so a button offered at the wrong place in the column
        // fails as well.
        EXPECT_EQ(offered(), five + c.extra);
    }
}

TEST_F(SideMenuTest, SnapChoiceListsTheDetectionsOfTheFunction)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    para.sysFunc = 3;
    // Function 3 takes the length of its list from detectNum: 5 gives the five rows 477 to 481.
    para.detectNum = 5;
    menu->ResetComboChooseManualTrig();
    EXPECT_EQ(choices(), (QStringList{row(477), row(478), row(479), row(480), row(481)}));
    // A literal text beside the table rows: the comparison above would also hold if the table were
    // blank.
    EXPECT_EQ(choices().first(), "1st");
    EXPECT_EQ(menu->CurChooseTrig(), 0);

    para.sysFunc = 1;
    // Function 1 names its entries by side and part. detectNum is still 5 here, yet four entries
    // are expected.
    gDNum = 4;
    menu->ResetComboChooseManualTrig();
    EXPECT_EQ(choices(), (QStringList{"Left prod", "Left mold", "Right prod", "Right mold"}));

    para.sysFunc = 0;
    gDNum = 2;
    para.showSnapshot = 1;
    menu->ResetComboChooseManualTrig();
    EXPECT_TRUE(choices().isEmpty());
    // With nothing to choose from the result is -1, so a caller must check it before using it as a
    // detection index.
    EXPECT_EQ(menu->CurChooseTrig(), -1);
    menu->expanded = true;
    menu->ShowHide(1);
    EXPECT_TRUE(menu->snapCombo->isHidden());
}

TEST_F(SideMenuTest, LogoHidesTheColumnAndTheNextCameraPressBringsItBack)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    // build() leaves the column hidden, so this first press is what opens it and starts the
    // countdown.
    pressCamera(0);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->expanded);
    EXPECT_TRUE(menu->collapseTimer->isActive());
    // In milliseconds, which makes two minutes.
    EXPECT_EQ(menu->collapseTimer->interval(), 120000);

    QTest::mouseClick(menu->logoButton, Qt::LeftButton);
    EXPECT_FALSE(menu->isVisible()) << "the whole column, logo included";
    EXPECT_FALSE(menu->expanded);

    // Presses the other view this time, so the way back does not depend on the view that opened
    // the column.
    pressCamera(1);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->expanded);
    // Collapsing hides the main buttons one by one, so the column alone coming back would not be
    // enough.
    EXPECT_FALSE(menu->multiScreenButton->isHidden());
}

TEST_F(SideMenuTest, CameraPressLeavesTheColumnAloneWhileNgIsLatchedOrTheSettingsAreOpen)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    win->resultState = 2;
    pressCamera(0);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(menu->collapseTimer->isActive()) << "the countdown restarts on every press";

    // The latch is cleared first, so that the visible settings page is the only thing left to hold
    // the column back.
    win->resultState = 0;
    win->paraWidget = new QWidget(win.get());
    win->paraWidget->show();
    pressCamera(0);
    EXPECT_FALSE(menu->isVisible());
    // The page still exists but is hidden, and the press works again: visibility decides, not
    // existence.
    win->paraWidget->hide();
    pressCamera(0);
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(SideMenuTest, ModeZeroHidesButKeepsTheMainButtonsMarkedVisible)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    pressCamera(0);
    menu->expanded = false;
    menu->ShowHide(1);  // collapsed: the five main buttons are hidden with it
    EXPECT_TRUE(menu->areaButton->isHidden());
    // Mode 0 starts from the collapsed state on purpose. It hides the column but clears the hidden
    // mark of the five main buttons, so that a plain show() is enough to bring them back.
    menu->ShowHide(0);
    EXPECT_FALSE(menu->isVisible());
    for (QWidget* b : {static_cast<QWidget*>(menu->multiScreenButton), static_cast<QWidget*>(menu->startStopButton),
                       static_cast<QWidget*>(menu->systemParaButton), static_cast<QWidget*>(menu->reTrainButton),
                       static_cast<QWidget*>(menu->areaButton)})
        EXPECT_FALSE(b->isHidden());
    menu->show();
    EXPECT_TRUE(menu->areaButton->isVisible());
}

TEST_F(SideMenuTest, CollapseTimeoutHidesTheColumn)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    pressCamera(0);
    ASSERT_TRUE(menu->isVisible());
    menu->collapseTimer->setInterval(20);  // the same timer, sooner
    // start() restarts the countdown already running from the press, now with 20 ms, and the wait
    // below allows up to two seconds for it.
    menu->collapseTimer->start();
    EXPECT_TRUE(mmtest::waitUntil([&] { return !menu->isVisible(); }, 2000));
    EXPECT_FALSE(menu->expanded);
    // The countdown does not go on after it fired; the next camera press has to start it again.
    EXPECT_FALSE(menu->collapseTimer->isActive());
}

TEST_F(SideMenuTest, SettingsAndAreaSettingTakeTheColumnAway)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    win->paraWidget = new QWidget(win.get());
    // Hidden before the press, because a visible settings page would keep the column from opening.
    win->paraWidget->hide();
    pressCamera(0);
    QTest::mouseClick(menu->systemParaButton, Qt::LeftButton);
    EXPECT_TRUE(win->paraWidget->isVisible());
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(menu->expanded);
}

TEST_F(SideMenuTest, MultiScreenLaysOutTheGrid)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build(4);
    // Starts from view 2 alone, so that the click has something to change: view 0 is hidden until
    // the grid returns.
    win->shownCamera = 2;
    win->ChangeCammer();
    ASSERT_TRUE(win->cameraWidgets[0]->isHidden());
    pressCamera(2);
    QTest::mouseClick(menu->multiScreenButton, Qt::LeftButton);
    EXPECT_EQ(win->shownCamera, 4);
    // Four views make two rows of two, each 960 x 540. View 3 is the last, in the second column
    // and row, so it starts at (960, 540).
    EXPECT_EQ(win->cameraWidgets[3]->geometry(), QRect(960, 540, 960, 540));
    EXPECT_FALSE(win->cameraWidgets[0]->isHidden());
}

TEST_F(SideMenuTest, StartStopCaptionFollowsDetection)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    // The argument is a row of the language table, not a state; the caption is whatever that row
    // says.
    win->setStartStopRow(136);
    EXPECT_EQ(menu->startStopButton->text(), row(136));
    win->setStartStopRow(127);
    EXPECT_EQ(menu->startStopButton->text(), row(127));
}

TEST_F(SideMenuTest, StatisticsShowsItsPageFullScreen)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    // Set before the press, since the buttons on offer are chosen when the column is shown.
    para.useStatistics = 1;
    pressCamera(0);
    ASSERT_TRUE(menu->statisticsButton->isVisible());
    EXPECT_EQ(StatisticsWidget::instance, nullptr);
    QTest::mouseClick(menu->statisticsButton, Qt::LeftButton);
    ASSERT_NE(StatisticsWidget::instance, nullptr) << "created on first use";
    EXPECT_TRUE(StatisticsWidget::instance->isVisible());
    // Without a parent it is a window of its own and can cover the screen; TearDown() has to
    // delete it.
    EXPECT_EQ(StatisticsWidget::instance->parent(), nullptr);
    EXPECT_EQ(StatisticsWidget::instance->size(), QSize(1920, 1080));
    EXPECT_TRUE(StatisticsWidget::instance->isWindow());
}

TEST_F(SideMenuTest, EmptySnapChoiceAsksForNothing)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    gpWarnBox = new WarnBox(nullptr);
    para.showSnapshot = 1;
    para.sysFunc = 3;
    menu->ResetComboChooseManualTrig();  // detectNum stays 2, but clear it to be empty
    // An empty combo box has the current index -1, the value the button must not act on.
    menu->snapCombo->clear();
    mmtest::ModalAnswer none(1, 1, 300);
    QTest::mouseClick(menu->snapButton, Qt::LeftButton);
    // Nothing was answered within the waiting time, which shows that the click opened no box.
    EXPECT_FALSE(none.wait(300));
    EXPECT_EQ(none.answered(), 0);
}

TEST_F(SideMenuTest, ResampleAsksBeforeResampling)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    gpChooseBox = new ChooseBox(nullptr, 750, 370);
    pressCamera(0);
    // Set up before the click, because the box may open and wait for its answer inside the click
    // itself.
    mmtest::ModalAnswer answer(0);
    QTest::mouseClick(menu->reTrainButton, Qt::LeftButton);
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(answer.text(), row(137));
}

TEST_F(SideMenuTest, ProSnapshotOfADisabledProductDetectionWarns)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    build();
    gpWarnBox = new WarnBox(nullptr);
    para.showSnapshot = 1;
    para.isDetectProd = 1;
    // isDetectProd makes the button appear and isDetectEnabled[0] switches the detection behind it
    // off. The button is therefore there to be pressed, and the press ends in the warning.
    para.isDetectEnabled[0] = 0;
    pressCamera(0);
    ASSERT_TRUE(menu->proSnapButton->isVisible());
    mmtest::ModalAnswer answer(1);
    QTest::mouseClick(menu->proSnapButton, Qt::LeftButton);
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(answer.text(), row(728));
}

}  // namespace

namespace {

// Entry k of the choice stands for detection k. Only the chosen entry leads to the detection this
// test switches off, so the warning shows that the choice was used.
TEST_F(SideMenuTest, SnapAsksForTheChosenDetection)
{
    mmtest::ScopedScreenSize screen(1920, 1080);
    para.sysFunc = 3;
    para.detectNum = 3;
    para.showSnapshot = 1;
    para.isDetectEnabled[1] = 0;
    gDNum = 3;
    build();
    gpWarnBox = new WarnBox(nullptr);
    menu->ResetComboChooseManualTrig();
    // Chosen after the list was filled, as filling it starts again at the first entry. The press
    // that follows must leave the choice alone.
    menu->snapCombo->setCurrentIndex(1);  // "2nd", switched off
    pressCamera(0);
    ASSERT_TRUE(menu->snapButton->isVisible());
    mmtest::ModalAnswer answer(1);
    QTest::mouseClick(menu->snapButton, Qt::LeftButton);
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(answer.text(), row(728));
}

}  // namespace
