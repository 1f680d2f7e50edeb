// The update download of the real appliance, reached by touch (settings, advanced page, Version),
// from Debian's nginx on 127.0.0.1:10440 (the test's own network namespace), while the simulated
// board triggers the inspection cycle: the backup of a program folder large enough to take
// several seconds runs beside the cycle, whose trigger-to-output latency at the board is set
// against an idle run with the same screens up.
#include "cyclefixture.h"
#include "nginxpeer.h"

#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/prctl.h>

namespace {

using nginxpeer::Nginx;

bool sh(const QString& line)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), line});
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

QStringList backups()
{
    return QDir(mmtest::sysRoot() + QStringLiteral("/root")).entryList({QStringLiteral("bin-ZAV-*.tar.gz")}, QDir::Files);
}

// The backup is written under a temporary name and takes its own once whole.
bool backupBegun()
{
    return QFileInfo::exists(mmtest::sysRoot() + QStringLiteral("/root/.bin-ZAV-backup.part")) || !backups().isEmpty();
}

struct Figures {
    double p50 = 0, p95 = 0, max = 0;
};

Figures figures(const std::vector<double>& l)
{
    Figures f;
    f.p50 = cyclee2e::percentile(l, 0.5);
    f.p95 = cyclee2e::percentile(l, 0.95);
    f.max = l.empty() ? 0 : *std::max_element(l.begin(), l.end());
    return f;
}

// Where the finger goes on the 1920 x 1080 screen.
constexpr QPoint kVersionButton{1765, 480};    // the advanced page's Version
constexpr QPoint kPackageButton{530, 262};     // the version dialog's first package
constexpr QPoint kYesButton{794, 624};         // the question panel's YES

TEST(UpdateDownloadE2E, TheCycleKeepsItsLatencyWhileTheBackupRuns)
{
    mmtest::Appliance app;
    bool ok = false;
    const int inverted = cyclee2e::prepareLatencyRun(app, &ok);
    ASSERT_TRUE(ok);
    // On the appliance the program folder is /root/bin-ZAV (the appliance's system root links it
    // there) and its backups go to /root. 200 MB that do not compress keep tar (gzip) busy for
    // more than 5 s.
    app.prepare();
    ASSERT_TRUE(mmtest::linkProgramFolder());
    ASSERT_TRUE(sh(QStringLiteral("head -c 200M /dev/urandom > '%1'").arg(app.path(QStringLiteral("bulk.bin")))));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(app.camera(QStringLiteral("select 0 0")).startsWith(QLatin1String("ok")));
    Nginx nginx;
    QByteArray package(256 * 1024, Qt::Uninitialized);
    for (int i = 0; i < package.size(); ++i)
        package[i] = char((i * 131) ^ (i >> 7));
    nginx.put(QStringLiteral("V17.5.tar.gz"), package);
    ASSERT_TRUE(nginx.start());

    auto tap = [&](QPoint p) {
        const bool done = app.tap(p.x(), p.y());
        QThread::msleep(700);
        return done;
    };
    QString why;
    ASSERT_TRUE(mmtest::openAdvancedPage(app, app.path(QStringLiteral("screen.png")), &why)) << why.toStdString();
    ASSERT_TRUE(tap(kVersionButton));
    QThread::msleep(1500);  // the listing is fetched and the dialog shown

    // 150 ms pulses: a loaded test machine's stray stall does not swallow one.
    auto pulse = [&] {
        EXPECT_TRUE(app.pulseInput(0, 150));
        QThread::msleep(330);
    };
    const int idlePulses = 30;
    // The time the GUI thread stood ready for a core, per trigger of a run: what the machine's
    // load (the tests beside this one, and the backup) added to the cycle, not the cycle's own work.
    const qint64 pid = app.pid();
    ASSERT_GT(pid, 0);
    auto idleRun = [&](double* queuedPerTrigger) {
        const double since = cyclee2e::boardNow(app);
        const double q0 = app.guiThreadQueuedMs();
        for (int k = 0; k < idlePulses; ++k)
            pulse();
        QThread::msleep(300);
        *queuedPerTrigger = (app.guiThreadQueuedMs() - q0) / idlePulses;
        const std::vector<double> l = cyclee2e::latencies(app, inverted, since);
        EXPECT_GE(int(l.size()), idlePulses - 1);
        return l;
    };

    // Idle: the version dialog up, nothing downloading.
    double queuedBefore = 0, queuedDuring = 0, queuedAfter = 0;
    const std::vector<double> before = idleRun(&queuedBefore);

    // The download, its backup beside the pulses: from the backup's first byte to the package
    // taking its name.
    ASSERT_TRUE(tap(kPackageButton));
    ASSERT_TRUE(app.tap(kYesButton.x(), kYesButton.y()));
    const QString target = app.path(QStringLiteral("newupdate.tar.gz"));
    double backupStart = -1, backupEnd = -1;
    double queuedAtStart = 0;
    int pulsesInBackup = 0;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 180000) {
        const double now = cyclee2e::boardNow(app);
        if (backupStart < 0 && backupBegun()) {
            backupStart = now;
            queuedAtStart = app.guiThreadQueuedMs();
        }
        if (QFileInfo::exists(target)) {
            backupEnd = now;
            queuedDuring = (app.guiThreadQueuedMs() - queuedAtStart) / std::max(1, pulsesInBackup);
            break;
        }
        if (backupStart >= 0)
            ++pulsesInBackup;
        pulse();
    }
    ASSERT_GE(backupStart, 0) << "no backup was made";
    ASSERT_GE(backupEnd, 0) << "the package never took its name";
    QThread::msleep(1000);
    const std::vector<double> fromStart = cyclee2e::latencies(app, inverted, backupStart);
    const std::vector<double> afterEnd = cyclee2e::latencies(app, inverted, backupEnd);
    const std::vector<double> during(fromStart.begin(), fromStart.end() - std::ptrdiff_t(afterEnd.size()));

    // Idle again (the result panel up): the machine's load drifts, the backup is set against
    // the worse of the two idle runs.
    const std::vector<double> after = idleRun(&queuedAfter);

    const Figures b = figures(before), d = figures(during), a = figures(after);
    std::printf("idle, version dialog up:  %zu of %d judged: p50 %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", before.size(),
                idlePulses, b.p50, b.p95, b.max);
    std::printf("during a %4.1f s backup:   %zu of %d judged: p50 %6.2f ms  p95 %6.2f ms  max %6.2f ms\n",
                backupEnd - backupStart, during.size(), pulsesInBackup, d.p50, d.p95, d.max);
    std::printf("idle, result panel up:    %zu of %d judged: p50 %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", after.size(),
                idlePulses, a.p50, a.p95, a.max);
    EXPECT_GT(backupEnd - backupStart, 5.0) << "the backup must take over 5 s to show anything";
    // The last trigger before the package took its name may have been judged just after.
    EXPECT_GE(int(during.size()), pulsesInBackup - 1) << "every trigger during the backup gives its result";
    // The backup runs niced beside the cycle: a trigger may wait longer for a core than in the idle
    // runs, by what the GUI thread stood ready for one (on a loaded test machine); beyond that the
    // cycle must not slow down.
    const double moreQueued = std::max(0.0, queuedDuring - std::min(queuedBefore, queuedAfter));
    std::printf("GUI thread ready for a core, per trigger: idle %.2f ms, during the backup %.2f ms, idle %.2f ms\n",
                queuedBefore, queuedDuring, queuedAfter);
    EXPECT_LE(d.p50, std::max(b.p50, a.p50) + 5.0 + moreQueued) << "the backup slows the cycle";

    // The backup leaves the processor and the disk to the cycle: it runs at the lowest priority of
    // both (which the allowance for the GUI thread's wait above takes for granted).
    QStringList tars;
    for (const mmtest::Appliance::Command& c : app.commands())
        if (c.text.contains(QLatin1String("tar -zcvf")))
            tars << c.text;
    ASSERT_EQ(tars.size(), 1) << tars.join('\n').toStdString();
    EXPECT_TRUE(tars.first().contains(QLatin1String("nice -n 19 ionice -c3 tar -zcvf"))) << tars.first().toStdString();

    // The download itself: the served bytes under the package's name, one backup of the folder.
    EXPECT_EQ(mmtest::readFile(target), package);
    EXPECT_EQ(backups().size(), 1);
}

} // namespace
