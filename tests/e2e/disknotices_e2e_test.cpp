// The running appliance and the image archive's disk: a USB disk plugged in is logged, one pulled
// is logged at once and, with the disk warning on, shown in a box the cycle does not wait for.
// The screen with the side menu and the status strip is kept in build/gallery.
#include "support/fakedisks.h"
#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// A row of the text table in any of the four languages.
QRegularExpression rowText(int row)
{
    QStringList alternatives;
    for (int lan = 0; lan < 4; ++lan) {
        // The table keeps its escapes; the appliance writes the characters.
        QString text = mmtest::uiText(row, lan);
        text.replace(QLatin1String("\\r"), QLatin1String("\r")).replace(QLatin1String("\\n"), QLatin1String("\n"));
        alternatives << QRegularExpression::escape(text);
    }
    return QRegularExpression(QStringLiteral("^(%1)$").arg(alternatives.join(QLatin1Char('|'))));
}

bool setParameters(mmtest::Appliance& app, bool lostDiskWarning)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("diskParam"));
        db.setDatabaseName(app.path(QStringLiteral("PARAM.db")));
        ok = db.open();
        QSqlQuery q(db);
        WizardPara para;
        para.loadFrom(q);
        para.useDiskSaveImage = 1;
        para.lostUpanAlarm = lostDiskWarning ? 1 : 0;
        para.isPswUsed = 1;
        para.useStatistics = 1;
        para.saveTo(q);
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("diskParam"));
    return ok;
}

class DiskNotices : public ::testing::TestWithParam<bool> {};

TEST_P(DiskNotices, PluggedAndPulledArchiveDiskIsLogged)
{
    const bool warning = GetParam();
    mmtest::Appliance app;
    app.prepare();
    ASSERT_TRUE(setParameters(app, warning));
    fakedisks::FakeDisks disks;  // in the sysroot the appliance gets
    disks.installStandIns();
    app.options.env.insert(QStringLiteral("MM_STANDIN_DIR"), mmtest::programDir() + QStringLiteral("/standins"));
    ASSERT_TRUE(app.start()) << app.output().toStdString();

    disks.addPartition(QStringLiteral("b8:17"), QStringLiteral("A1B2-C3D4"), QStringLiteral("sdb1"), "vfat", 1);
    mmtest::Appliance::Record inserted;
    ASSERT_TRUE(app.waitForRecord(rowText(724), 20000, &inserted)) << disks.calls().join('\n').toStdString();
    EXPECT_EQ(inserted.type, "info");
    EXPECT_TRUE(disks.mounts().join('\n').contains("/dev/sdb1"));

    const long pollsBefore = app.board().state().cmd2;
    disks.pull(QStringLiteral("b8:17"), QStringLiteral("A1B2-C3D4"));
    mmtest::Appliance::Record lost;
    ASSERT_TRUE(app.waitForRecord(rowText(726), 20000, &lost));
    EXPECT_EQ(lost.type, "info");
    // The appliance goes on talking to the board with the box on the screen.
    EXPECT_TRUE(mmtest::waitUntil([&] { return app.board().state().cmd2 > pollsBefore + 200; }, 10000))
        << "status polls stopped: " << app.board().state().cmd2 - pollsBefore;

    int insertedRows = 0, lostRows = 0;
    for (const mmtest::Appliance::Record& r : app.records()) {
        insertedRows += rowText(724).match(r.remarks).hasMatch();
        lostRows += rowText(726).match(r.remarks).hasMatch();
    }
    EXPECT_EQ(insertedRows, 1);
    EXPECT_EQ(lostRows, 1);

    // The screen with the side menu's place, the status strip and (with the warning) the box.
    const QString gallery = mmtest::galleryDir();
    QDir().mkpath(gallery);
    const QString shot = gallery + QStringLiteral("/appliance-disk-lost-%1.png").arg(warning ? "warning" : "quiet");
    ASSERT_TRUE(app.screenshot(shot));
    const QImage img(shot);
    ASSERT_EQ(img.size(), QSize(1920, 1080));
}

INSTANTIATE_TEST_SUITE_P(WarningOnAndOff, DiskNotices, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "WarningOn" : "WarningOff"; });

}  // namespace
