// The harness itself against the binary: program folder, board, screen, namespace, stop.
#include "support/appliance.h"
#include "support/testsupport.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(Harness, LaysTheProgramFolderAndRunsTheBinaryOnItsOwnScreen)
{
    mmtest::Appliance app;
    app.options.cameras = 2;
    app.options.waitReady = false;
    ASSERT_TRUE(app.start());
    for (const char* f : {"PARAM.db", "SN.db", "RECORD.db", "paraGroup/default/PARAM.db", "RECORDNULL.db",
                          "images/background.png", "cnt_net/pynet_monitor/pynet_monitor", "scenario.json"})
        EXPECT_TRUE(QFileInfo(app.path(QString::fromLatin1(f))).isFile()) << f;
    EXPECT_GT(app.sql("PARAM.db", "SELECT count(*) FROM sysparam").value(0).value(0).toInt(), 0);
    EXPECT_TRUE(QFileInfo(mmtest::sysRoot() + "/dev/ttyS0").isSymLink());
    EXPECT_TRUE(app.board().running());

    // Only loopback in the test's network namespace.
    const QStringList netdev = QString::fromLatin1(mmtest::readFile("/proc/self/net/dev")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(netdev.size(), 3) << netdev.join('\n').toStdString();
    EXPECT_TRUE(netdev.at(2).trimmed().startsWith("lo:"));

    QThread::msleep(1500);
    ASSERT_TRUE(app.running()) << app.output().toStdString();
    const QString shot = app.path("screen.png");
    ASSERT_TRUE(app.screenshot(shot));
    const QImage img(shot);
    EXPECT_EQ(img.size(), QSize(1920, 1080));
    app.stop();
    EXPECT_FALSE(app.running());
    EXPECT_FALSE(QFileInfo::exists("/tmp/.X11-unix/X" + app.display().mid(1)));
}

// Peers the test starts share its network namespace: they reach the appliance's Modbus/TCP and
// HTTP ports on loopback, and two tests running at once never meet on them.
TEST(Harness, PeersReachTheApplianceInTheTestsOwnNetwork)
{
    mmtest::Appliance app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForCommand(QRegularExpression("^notify-send")));
    QProcess ss;
    ss.start("ss", {"-ltnp"});
    ASSERT_TRUE(ss.waitForFinished(10000));
    const QString listening = QString::fromUtf8(ss.readAllStandardOutput());
    for (const char* port : {":502 ", ":10100 "})
        EXPECT_TRUE(listening.contains(QRegularExpression(QString(port) + ".*mouldmonitor"))) << port << listening.toStdString();
    QProcess mb;
    mb.start("mbpoll", {"-m", "tcp", "-a", "1", "-r", "1", "-c", "4", "-1", "-0", "127.0.0.1"});
    ASSERT_TRUE(mb.waitForFinished(15000));
    EXPECT_EQ(mb.exitCode(), 0) << mb.readAll().toStdString();
    EXPECT_TRUE(mb.readAllStandardOutput().contains("[4]:"));
}
