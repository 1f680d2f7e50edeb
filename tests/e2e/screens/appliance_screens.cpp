// The appliance's screen with 1, 2, 4 and 8 simulated cameras, grabbed from its X server into
// <build>/gallery/appliance-<n>-cameras.png, and its main screen and settings dialog in each of
// the four languages into <build>/gallery/appliance-<language>-main.png, -menu.png (the side
// menu shown) and -settings.png, for looking at (label screens; not compared), and the parameter
// group list of the settings' advanced page opened in each language into -grouplist.png, whose
// rows are measured: tall enough for a finger, in the page's large font.
#include "cyclefixture.h"

#include "core/globals.h"
#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/gallery.h"
#include "support/keypad.h"
#include "support/pixels.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const char* const kTags[4] = {"zh", "en", "tw", "ja"};

// Something is shown: not one colour over the whole screen.
int colours(const QImage& img)
{
    const QImage small = img.scaled(96, 54).convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> seen;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            seen.insert(small.pixel(x, y));
    return seen.size();
}

// The language of the appliance's stored parameters (it is kept with the system parameters).
bool setLanguage(mmtest::Appliance& app, int language)
{
    bool ok = false;
    const int saved = gLan;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("screensParam"));
        db.setDatabaseName(app.path(QStringLiteral("PARAM.db")));
        ok = db.open();
        QSqlQuery q(db);
        WizardPara para;
        para.loadFrom(q);
        gLan = language;
        para.saveTo(q);
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("screensParam"));
    gLan = saved;
    return ok;
}

} // namespace

class ApplianceScreens : public testing::TestWithParam<int> {};

TEST_P(ApplianceScreens, CameraLayout)
{
    const int n = GetParam();
    mmtest::Appliance app;
    app.options.cameras = n;
    ASSERT_TRUE(app.start());
    QThread::msleep(2500);  // live frames reach every view
    ASSERT_TRUE(app.running()) << app.output().toStdString();
    const QString out = mmtest::galleryDir() + QStringLiteral("/appliance-%1-cameras.png").arg(n);
    ASSERT_TRUE(app.screenshot(out));
    const QImage img(out);
    ASSERT_EQ(img.size(), QSize(1920, 1080));
    EXPECT_GT(colours(img), 16) << "the screen is nearly uniform: " << out.toStdString();
    std::printf("screen: %s\n", qPrintable(out));
}

INSTANTIATE_TEST_SUITE_P(Cameras, ApplianceScreens, testing::Values(1, 2, 4, 8),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// The running appliance in each language: its ready row in the operation log is written in that
// language, and the main screen and the settings dialog (opened from the side menu) are grabbed.
class ApplianceLanguages : public testing::TestWithParam<int> {};

TEST_P(ApplianceLanguages, MainScreenAndSettings)
{
    const int language = GetParam();
    mmtest::Appliance app;
    app.options.cameras = 2;
    app.prepare();
    ASSERT_TRUE(setLanguage(app, language));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    const QString ready = mmtest::uiText(150, language).arg(2);
    EXPECT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(ready)), 10000))
        << "no ready row in language " << language;
    QThread::msleep(1500);  // live frames reach both views
    const QString dir = mmtest::galleryDir() + QStringLiteral("/appliance-%1-").arg(QLatin1String(kTags[language]));
    ASSERT_TRUE(app.screenshot(dir + QStringLiteral("main.png")));
    const QImage main(dir + QStringLiteral("main.png"));
    ASSERT_EQ(main.size(), QSize(1920, 1080));
    EXPECT_GT(colours(main), 16);
    // Idle, no NG: the shipped alarm output holds level 1 (switched off) and its lamp, the third
    // output lamp of the strip, is dark.
    const QColor alarmLamp = main.pixelColor(322 + 75 * 2 + 35, 900 + 95 + 40);
    EXPECT_LT(alarmLamp.green(), 150) << "the alarm lamp is lit at idle";

    // A tap on a view shows the side menu; its third button opens the settings (no password is set).
    ASSERT_TRUE(app.tap(1400, 500));
    QThread::msleep(1000);
    ASSERT_TRUE(app.screenshot(dir + QStringLiteral("menu.png")));
    ASSERT_TRUE(app.tap(1800, 286));
    QThread::msleep(1500);
    ASSERT_TRUE(app.running()) << app.output().toStdString();
    ASSERT_TRUE(app.screenshot(dir + QStringLiteral("settings.png")));
    const QImage menu(dir + QStringLiteral("menu.png"));
    const QImage settings(dir + QStringLiteral("settings.png"));
    EXPECT_NE(menu, main) << "the side menu did not show";
    EXPECT_NE(settings, menu) << "the settings did not open";
    std::printf("screen: %s{main,menu,settings}.png\n", qPrintable(dir));
}

INSTANTIATE_TEST_SUITE_P(Languages, ApplianceLanguages, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) { return std::string(kTags[info.param]); });

namespace {

// The part of `after` within `area` that differs from `before`.
QRect changed(const QImage& before, const QImage& after, const QRect& area)
{
    QRect r;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                r |= QRect(x, y, 1, 1);
    return r;
}

// From the highest to the lowest dark (text) pixel within `area`: how tall a row's text is drawn.
int textHeight(const QImage& img, const QRect& area)
{
    int top = area.bottom() + 1, bottom = area.top() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 96) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return bottom >= top ? bottom - top + 1 : 0;
}

} // namespace

// The parameter-group list opened on the advanced page of the running appliance: its popup shows
// one row for each of five groups, each row 60 pixels tall, the names in the 25-pixel font.
TEST_P(ApplianceLanguages, GroupListRowsFitAFinger)
{
    const int language = GetParam();
    const QStringList groups{"Mould A1", "Mould B2", "Mould C3", "Mould D4", "Mould E5"};
    mmtest::Appliance app;
    app.options.cameras = 1;
    app.prepare();
    ASSERT_TRUE(setLanguage(app, language));
    for (const QString& g : groups)
        mmtest::writeFile(app.path(QStringLiteral("paraGroup/%1/PARAM.db").arg(g)), "x");
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    // The main screen, not the splash, is what the first tap must change.
    const QString ready = mmtest::uiText(150, language).arg(1);
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(ready)), 30000))
        << "no ready row in language " << language;
    // The steps' screens are grabbed in the test's own folder (parallel copies of a case share
    // the gallery); the two read back are kept in the gallery. The dialog stands at (60, 65).
    const QString advanced = app.path(QStringLiteral("advanced.png"));
    QString why;
    ASSERT_TRUE(mmtest::openAdvancedPage(app, advanced, &why)) << why.toStdString();
    const QString tag = QStringLiteral("appliance-%1-").arg(QLatin1String(kTags[language]));
    mmtest::keepInGallery(advanced, tag + QStringLiteral("advanced.png"));
    // Left of the group buttons, below the name field: only the list's popup changes there. It
    // opens over a few frames, which a busy machine draws seconds apart: the picture is taken once
    // the popup stands still at the height of five rows of at least 50 pixels (a list that stays
    // lower is judged below as it stands).
    const QRect area(60 + 20, 65 + 100, 270, 700);
    const QString grouplist = app.path(QStringLiteral("grouplist.png"));
    const QImage before = QImage(advanced).convertToFormat(QImage::Format_RGB32);
    // The finger stays down until the list is measured: a lift that reaches the open list later
    // than a double click lasts (a loaded display server shows the list that late) is taken as
    // the choice of the row under it, and the list closes.
    const QPoint groupList(60 + 30 + 125, 65 + 180 + 30);
    ASSERT_TRUE(app.press(groupList.x(), groupList.y()));
    QImage open;
    QRect popup, last;
    mmtest::waitUntil([&] {
        if (!app.screenshot(grouplist))
            return false;
        open = QImage(grouplist).convertToFormat(QImage::Format_RGB32);
        if (open.size() != QSize(1920, 1080))
            return false;
        const QRect now = changed(before, open, area);
        const bool steady = now == last && now.height() >= 5 * 50;
        last = popup = now;
        return steady;
    }, 15000);
    app.release();
    mmtest::keepInGallery(grouplist, tag + QStringLiteral("grouplist.png"));
    ASSERT_EQ(open.size(), QSize(1920, 1080));
    std::printf("group list popup: %d,%d %dx%d\n", popup.x(), popup.y(), popup.width(), popup.height());
    ASSERT_GT(popup.height(), 0) << "the list did not open";
    const double row = popup.height() / double(groups.size());
    EXPECT_NEAR(row, 60.0, 2.0) << "rows of " << row << " px";
    // The text of the second row: the capital M of a 25-pixel font stands about 18 pixels.
    const QRect second(popup.left() + 4, popup.top() + int(row) + 4, popup.width() / 2, int(row) - 8);
    EXPECT_GE(textHeight(open, second), 15) << "the names are drawn in a small font";
    std::printf("screen: %s/%s{advanced,grouplist}.png\n", qPrintable(mmtest::galleryDir()), qPrintable(tag));
}

namespace {

bool reddishPixel(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

int countIn(const QImage& img, const QRect& area, bool (*test)(QRgb))
{
    return mmtest::countPixels(img, area, test);
}

} // namespace

// The camera view as the operator reads it, in English and Chinese: a stop by the operator says
// "Detection stopped" in large red letters beside the ROI, and an NG latched by the cycle shows
// its marked defect with no stopped line anywhere (<build>/gallery/appliance-<en|zh>-stopped.png,
// -ng-latch.png). Read by colour: red letters, the red marking.
class ApplianceNgScreens : public testing::TestWithParam<int> {};

TEST_P(ApplianceNgScreens, AStopSaysSoAndALatchShowsItsMarkedDefect)
{
    const int language = GetParam();
    mmtest::Appliance app;
    bool laid = false;
    cyclee2e::prepare(app, [](WizardPara& p) { p.pswStopDetect = 0; }, &laid);
    ASSERT_TRUE(laid);
    ASSERT_TRUE(setLanguage(app, language));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const QString dir = mmtest::galleryDir() + QStringLiteral("/appliance-%1-").arg(QLatin1String(kTags[language]));
    const QString shot = mmtest::programDir() + QStringLiteral("/shot.png");
    // The ROI on the screen (3 screen pixels per image pixel across, and 1670 / 640 while the
    // column stands beside the view; 1.875 down: the view ends at the status strip's top, 900),
    // with its value text above it; the result mark at the top left, the status lines, the column
    // and the strip.
    const QRect roiImage = cyclee2e::roiInImage();
    const auto roiOnScreen = [&](double across) {
        return QRect(QPoint(int(across * roiImage.left()), int(1.875 * roiImage.top())),
                     QPoint(int(across * roiImage.right()), int(1.875 * roiImage.bottom())));
    };
    const QRect roi = roiOnScreen(3), roiBesideColumn = roiOnScreen(1670.0 / 640);
    const QRect picture(300, 60, 1670 - 300, 900 - 60);
    const auto redOutsideRoi = [&](const QImage& s, const QRect& shown) {
        return countIn(s, picture, reddishPixel) - countIn(s, picture & shown.adjusted(-4, -40, 4, 4), reddishPixel);
    };
    const auto menuShown = [](const QImage& s) {
        return s.width() == 1920 && mmtest::colourShare(s, QRect(1690, 285, 220, 40), qRgb(50, 47, 47)) > 0.8;
    };

    // The operator stops detection: side menu, start/stop, YES once the question shows.
    ASSERT_TRUE(app.tap(400, 400));
    ASSERT_TRUE(app.waitForScreen(shot, menuShown)) << "the side menu";
    ASSERT_TRUE(app.tap(1800, 212));
    // The question's box (750 x 370, centred): its dark blue face between the question and the
    // buttons, where the picture (grey) and the ROI's outline (a light blue) never are.
    const auto boxFace = [](QRgb p) { return qBlue(p) > qRed(p) + 15 && qGray(p) < 90; };
    ASSERT_TRUE(app.waitForScreen(shot, [&](const QImage& s) { return mmtest::countPixels(s, QRect(600, 510, 720, 50), boxFace) > 0.9 * 720 * 50; }))
        << "the stop question";
    ASSERT_TRUE(app.tap(800, 640));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(141, language)))));
    ASSERT_TRUE(app.waitForScreen(dir + QStringLiteral("stopped.png"), [&](const QImage& s) {
        return redOutsideRoi(s.convertToFormat(QImage::Format_RGB32), roi) > 3000;
    })) << "the stopped line";
    std::printf("screen: %sstopped.png\n", qPrintable(dir));

    // Started again (no question), the part left behind, one trigger: the NG latches.
    ASSERT_TRUE(app.tap(400, 400));
    ASSERT_TRUE(app.waitForScreen(shot, menuShown)) << "the side menu";
    ASSERT_TRUE(app.tap(1800, 212));
    ASSERT_TRUE(app.waitForRecord(QRegularExpression(QRegularExpression::escape(mmtest::uiText(142, language)))));
    ASSERT_TRUE(app.selectFrame(1, 0));
    ASSERT_TRUE(app.triggerInput(0));
    ASSERT_TRUE(app.waitForScreen(dir + QStringLiteral("ng-latch.png"), [&](const QImage& s) {
        return countIn(s.convertToFormat(QImage::Format_RGB32), roiBesideColumn, reddishPixel) > 2000;
    })) << "the marked defect";
    const QImage latched = QImage(dir + QStringLiteral("ng-latch.png")).convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(redOutsideRoi(latched, roiBesideColumn), 300) << "red letters beside the marked defect: the stopped line?";
    std::printf("screen: %sng-latch.png\n", qPrintable(dir));
}

INSTANTIATE_TEST_SUITE_P(Languages, ApplianceNgScreens, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) { return std::string(kTags[info.param]); });
