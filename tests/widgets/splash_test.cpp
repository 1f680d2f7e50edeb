// The start-up screen: steps, status texts and its end.
#include "widgets/splashframe.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString status(SplashFrame& s)
{
    // Looked up afresh at each call, because the label disappears with the panel. The marker text
    // tells a deleted label from one that is merely empty.
    QLabel* l = s.findChild<QLabel*>(QStringLiteral("loadlabel"));
    return l ? l->text() : QStringLiteral("<gone>");
}

TEST(Splash, BarOnlyMovesForwardAndEmptyTextKeepsTheStatusLine)
{
    SplashFrame splash;
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.pos(), QPoint(0, 0));
    // Covers the whole screen, 1920 x 1080 (a smaller screen whole).
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(splash.panel->size(), QSize(1920, 1080).boundedTo(screen));
    EXPECT_EQ(status(splash), QStringLiteral("程序加载中.."));
    EXPECT_EQ(splash.progressBar->value(), 0);

    // All rows run on one splash, so each bar value builds on the one before: 42 after 50 leaves
    // 50, and -5 at the start leaves 0. The last row, 99, is the highest step that keeps the
    // panel, since 100 ends it.
    const struct {
        int step;
        const char* text;
        int bar;
        const char* shown;
    } steps[] = {
        {-5, "启动...", 0, "启动..."},
        {10, "配置网卡中...", 10, "配置网卡中..."},
        {50, "", 50, "配置网卡中..."},
        {42, "等待相机开启...", 50, "等待相机开启..."},  // a smaller step keeps the bar, not the text
        {60, "加载应用程序...", 60, "加载应用程序..."},
        {99, "", 99, "加载应用程序..."},
    };
    for (const auto& s : steps) {
        splash.flushstep(s.step, QString::fromUtf8(s.text));
        EXPECT_EQ(splash.progressBar->value(), s.bar) << s.step;
        // The stored progress has to follow the bar, not the step that was passed in.
        EXPECT_EQ(splash.progress, s.bar);
        EXPECT_EQ(status(splash), QString::fromUtf8(s.shown)) << s.step;
    }
}

TEST(Splash, StepOfHundredOrMoreEndsThePanelAndLaterCallsDoNothing)
{
    // A step above 100 ends the panel just like 100 itself, and the stored progress stops at 100.
    for (int last : {100, 150}) {
        SplashFrame splash;
        splash.flushstep(60, QStringLiteral("x"));
        splash.flushstep(last, QStringLiteral("完成"));
        EXPECT_EQ(splash.progress, 100);
        // The panel is gone as soon as flushstep returns; the test runs no event loop in between.
        EXPECT_EQ(splash.findChild<QDialog*>(QStringLiteral("progressdialog")), nullptr);
        EXPECT_EQ(splash.findChild<QProgressBar*>(), nullptr);
        // Both pointers have to read as null after the deletion, so that a later call can tell
        // that nothing is left to update.
        EXPECT_TRUE(splash.panel.isNull());
        EXPECT_TRUE(splash.progressBar.isNull());
        // Calls after the end: no crash, no second delete, nothing changes.
        splash.flushstep(100, QStringLiteral("again"));
        splash.flushstep(20, QStringLiteral("late"));
        EXPECT_EQ(splash.progress, 100);
        EXPECT_EQ(status(splash), QStringLiteral("<gone>"));
    }
}

TEST(Splash, StatusLineIsWhiteOnTheBackgroundAndTheBarBlue)
{
    SplashFrame splash;
    splash.flushstep(50, QStringLiteral("相机等待完毕..."));
    QLabel* label = splash.findChild<QLabel*>(QStringLiteral("loadlabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(label->font().pixelSize(), 26);
    // Left quarter of the bar is the blue chunk, the right end its grey ground.
    const QImage bar = splash.progressBar->grab().toImage();
    // At step 50 half of the bar is filled, so one picture shows both colours.
    EXPECT_EQ(bar.pixel(60, 25), QColor(QStringLiteral("#3498DB")).rgb());
    EXPECT_EQ(bar.pixel(470, 25), qRgb(128, 128, 128));
}

} // namespace
