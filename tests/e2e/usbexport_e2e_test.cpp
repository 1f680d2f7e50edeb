// A large data export to a USB disk in the real appliance, reached by touch (settings, advanced
// page behind the factory code, "Export DT", all files): the copy runs beside the main window,
// which keeps asking the simulated board for its state all along, and the disk ends up holding
// the program folder.
#include "support/appliance.h"
#include "support/fakedisks.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

using fakedisks::FakeDisks;

namespace {

bool sh(const QString& line)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), line});
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

int syncs(const mmtest::Appliance& app)
{
    int n = 0;
    for (const mmtest::Appliance::Command& c : app.commands())
        n += c.text == QLatin1String("sync") ? 1 : 0;
    return n;
}

// Where the finger goes on the 1920 x 1080 screen (the settings dialog's corner is at 60, 65).
constexpr QRect kDialog{60, 65, 1800, 950};       // the settings dialog, over the camera views
constexpr QPoint kExportButton{60 + 564 + 75, 65 + 111 + 30};
constexpr QPoint kYesButton{794, 624};        // the question panel's YES

constexpr int kBulkFiles = 8;  // of 100 MB each: an export of well over a second on a fast disk

} // namespace

TEST(UsbExportE2E, TheBoardIsPolledAllAlongALargeExportThatEndsWithTheDataOnTheDisk)
{
    FakeDisks disks;
    disks.installStandIns();
    disks.addSystemDisk();
    disks.addPartition("b8:17", "1111-AAAA", "sdb1", "vfat", 100, "EXPORT");

    mmtest::Appliance app;
    app.options.env.insert("MM_STANDIN_DIR", mmtest::programDir() + "/standins");
    app.prepare();
    for (int i = 0; i < kBulkFiles; ++i)
        ASSERT_TRUE(sh(QStringLiteral("head -c 100M /dev/urandom > '%1'").arg(app.path(QStringLiteral("bulk%1.bin").arg(i)))));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    const QString mnt = disks.path(QStringLiteral("/mnt"));
    ASSERT_TRUE(mmtest::waitUntil([&] { return disks.mounts().contains("/dev/sdb1 " + mnt + " vfat rw 0 0"); }, 10000))
        << disks.calls().join('\n').toStdString();

    auto tap = [&](QPoint p) {
        const bool done = app.tap(p.x(), p.y());
        QThread::msleep(700);
        return done;
    };
    const QString shot = mmtest::programDir() + QStringLiteral("/screen.png");
    QString why;
    ASSERT_TRUE(mmtest::openAdvancedPage(app, shot, &why)) << why.toStdString();
    const QImage advanced(shot);

    // The chooser comes up over the dialog: "all files" is its first row, "导出" the left one of
    // its two buttons at the bottom.
    ASSERT_TRUE(app.tap(kExportButton.x(), kExportButton.y()));
    // It opens over a few frames: its place once it stands still.
    QRect chooser, shown;
    app.waitForScreen(shot, [&](const QImage& s) {
        const QRect now = mmtest::changedArea(advanced, s, kDialog);
        const bool still = now == shown && now.width() > 200 && now.height() > 150;
        shown = chooser = now;
        return still;
    });
    ASSERT_TRUE(chooser.width() > 200 && chooser.height() > 150) << "no export chooser";
    ASSERT_TRUE(tap(chooser.topLeft() + QPoint(40, 35)));
    ASSERT_TRUE(app.tap(chooser.left() + chooser.width() / 4, chooser.bottom() - 35));
    ASSERT_TRUE(app.waitForScreen(shot, mmtest::questionShown)) << "no question after the chooser";

    const int syncsBefore = syncs(app);
    const double from = app.board().log().last().t;
    const double boardThreadQueuedFrom = app.threadQueuedMs(QStringLiteral("IOThread"));
    ASSERT_TRUE(app.tap(kYesButton.x(), kYesButton.y()));
    // The export ends with its sync.
    QElapsedTimer waited;
    waited.start();
    while (syncs(app) == syncsBefore && waited.elapsed() < 180000 && app.running())
        QThread::msleep(50);
    ASSERT_GT(syncs(app), syncsBefore) << "the export never ended";
    const double until = app.board().log().last().t;
    // What a loaded machine kept the board thread waiting for a core over the export: a gap between
    // its requests may be that much longer than its bound; the export itself must not hold it up.
    const double boardThreadQueued = app.threadQueuedMs(QStringLiteral("IOThread")) - boardThreadQueuedFrom;

    // The board was asked for its state all along.
    double last = from, longest = 0;
    int requests = 0;
    for (const mmtest::BoardSim::Entry& e : app.board().log()) {
        if (e.t < from || e.t > until || e.dir != QLatin1String("host>") || e.bytes.size() < 2 || uchar(e.bytes[1]) != 2)
            continue;
        ++requests;
        longest = std::max(longest, e.t - last);
        last = e.t;
    }
    longest = std::max(longest, until - last);
    std::printf("export window %.2f s, %d status requests, longest gap between them %.0f ms\n", until - from,
                requests, longest * 1000);
    EXPECT_GT(until - from, 1.0) << "the export must take a while to show anything";
    std::printf("the board thread stood ready for a core %.0f ms in all over the export\n", boardThreadQueued);
    EXPECT_LT(longest * 1000, 200 + std::max(0.0, boardThreadQueued));

    // The disk holds the program folder under the export's time stamp.
    const QStringList stamps = QDir(mnt).entryList({QStringLiteral("????-??-??_??.??.??")}, QDir::Dirs);
    ASSERT_EQ(stamps.size(), 1) << FakeDisks::filesBelow(mnt).mid(0, 20).join('\n').toStdString();
    const QString exported = mnt + QLatin1Char('/') + stamps.first();
    for (int i = 0; i < kBulkFiles; ++i) {
        const QString name = QStringLiteral("bulk%1.bin").arg(i);
        EXPECT_TRUE(sh(QStringLiteral("cmp -s '%1' '%2/%3'").arg(app.path(name), exported, name))) << name.toStdString();
    }
    for (const char* name : {"PARAM.db", "RECORD.db", "SN.db"})
        EXPECT_TRUE(QFileInfo::exists(exported + QLatin1Char('/') + QLatin1String(name))) << name;
    EXPECT_TRUE(app.running());
}
