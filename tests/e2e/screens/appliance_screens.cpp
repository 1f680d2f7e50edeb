// The appliance's screen with 1, 2, 4 and 8 simulated cameras, grabbed from its X server into
// <build>/gallery/appliance-<n>-cameras.png, and its main screen and settings dialog in each of
// the four languages into <build>/gallery/appliance-<language>-main.png, -menu.png (the side
// menu shown) and -settings.png, for looking at (label screens; not compared).
#include "core/globals.h"
#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDir>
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
    const QString out = mmtest::binaryDir() + QStringLiteral("/gallery/appliance-%1-cameras.png").arg(n);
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
    const QString dir = mmtest::binaryDir() + QStringLiteral("/gallery/appliance-%1-").arg(QLatin1String(kTags[language]));
    ASSERT_TRUE(app.screenshot(dir + QStringLiteral("main.png")));
    const QImage main(dir + QStringLiteral("main.png"));
    ASSERT_EQ(main.size(), QSize(1920, 1080));
    EXPECT_GT(colours(main), 16);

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
