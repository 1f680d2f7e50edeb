// bench_operatorsteps: the GUI thread's CPU time for the operator's steps on the settings' advanced
// page while the camera's live view runs under it (the thread that paints is the one that runs the
// cycle's passes):
//   chooser   Export touched (a USB disk in place): the export chooser opens and stands still; its
//             Exit touched, it is gone
//   keypad    the group name field touched: the character keypad opens and stands still; its
//             Confirm touched, it is gone
// Each step's CPU is printed as its difference against a window of the same length right after it
// in which nothing is touched (the live view's and the passes' own work), with the median and the
// least and most of all the step's tries at the end.
//   MM_OPERATOR_STEPS_TIMES  tries of each step (default 8)
//   MM_OPERATOR_STEPS_APART  seconds between the chooser's tries (default 0). The toolkit's pixmap
//                            cache lets go of a picture not used for about a minute, and an export
//                            takes minutes: with 75 every opening finds the cache as the operator's
//                            next export finds it.
//   MM_APPLIANCE_BIN         the binary of another build, to compare with
#include "cyclefixture.h"

#include "params/wizardpara.h"
#include "support/appliance.h"
#include "support/busyloops.h"
#include "support/fakedisks.h"
#include "support/screenstates.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

// The appliance's main thread's CPU time so far, in ms (the kernel's schedstat).
double guiCpuMs(const mmtest::Appliance& app)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/schedstat").arg(app.pid()));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(0).toDouble() / 1e6;
}

constexpr int kDialogX = 60, kDialogY = 65;  // the settings dialog's corner
const QRect kDialog(kDialogX, kDialogY, 1800, 950);
const QPoint kExportButton(kDialogX + 564 + 75, kDialogY + 111 + 30);
const QPoint kGroupNameEdit(kDialogX + 155, kDialogY + 145);

// One step: its CPU less that of a window of the same length right after it; false when the
// screen did not show what the step waits for.
bool measure(mmtest::Appliance& app, const std::function<bool()>& step, std::vector<double>* differences)
{
    QElapsedTimer clock;
    const double before = guiCpuMs(app);
    clock.start();
    if (!step()) {
        std::printf("  lost: the screen did not show the step\n");
        return false;
    }
    const double stepCpu = guiCpuMs(app) - before;
    const qint64 length = clock.elapsed();
    const double idleFrom = guiCpuMs(app);
    QThread::msleep(static_cast<unsigned long>(length));
    const double idleCpu = guiCpuMs(app) - idleFrom;
    differences->push_back(stepCpu - idleCpu);
    std::printf("  %.1f ms in %lld ms, idle window %.1f ms: %+.1f\n", stepCpu, length, idleCpu, stepCpu - idleCpu);
    return true;
}

void summary(const char* name, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("%-8s no data\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-8s GUI thread CPU less an idle window of the same length, ms: median %+.1f (%+.1f .. %+.1f), %zu tries\n",
                name, v[v.size() / 2], v.front(), v.back(), v.size());
}

} // namespace

TEST(OperatorSteps, GuiThreadCpuOfTheChooserAndTheKeypadOverTheLiveView)
{
    const int times = std::max(1, envInt("MM_OPERATOR_STEPS_TIMES", 8));
    const int apartS = std::max(0, envInt("MM_OPERATOR_STEPS_APART", 0));
    const cpu_set_t cores = mmtest::cycleCores();
    mmtest::Appliance app;
    bool ok = false;
    cyclee2e::prepare(app, [](WizardPara& p) { cyclee2e::latencyRunParameters(p); }, &ok);
    ASSERT_TRUE(ok);
    // A USB disk in place: without one, Export asks for a disk instead of opening the chooser.
    fakedisks::FakeDisks disks;
    disks.installStandIns();
    disks.addSystemDisk();
    disks.addPartition("b8:17", "1111-AAAA", "sdb1", "vfat", 100, "EXPORT");
    app.options.env.insert(QStringLiteral("MM_STANDIN_DIR"), mmtest::programDir() + QStringLiteral("/standins"));
    ASSERT_TRUE(app.start()) << app.output().toStdString();
    ASSERT_TRUE(app.waitForCommand(QRegularExpression(QStringLiteral("^notify-send"))));
    ASSERT_TRUE(app.camera(QStringLiteral("select 0 0")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(mmtest::pinTo(app.pid(), cores));
    ASSERT_TRUE(mmtest::waitUntil([&] { return !disks.mounts().filter(QStringLiteral("/dev/sdb1 ")).isEmpty(); }, 10000));
    const QString shot = app.path(QStringLiteral("steps.png"));
    QString why;
    ASSERT_TRUE(mmtest::openAdvancedPage(app, shot, &why)) << why.toStdString();
    QThread::msleep(1000);

    // A touch lost on a busy machine loses its try (the next one starts from the screen as it is).
    int lost = 0;
    std::vector<double> chooser, keypad;
    setvbuf(stdout, nullptr, _IOLBF, 0);  // each try's line as it comes
    std::printf("chooser\n");
    for (int i = 0; i < times; ++i) {
        if (i > 0)
            QThread::sleep(static_cast<unsigned long>(apartS));
        ASSERT_TRUE(app.screenshot(shot));
        const QImage page(shot);
        QRect at;
        lost += !measure(app, [&] {
            if (!app.tap(kExportButton.x(), kExportButton.y()))
                return false;
            at = mmtest::waitForStillChange(app, shot, page, kDialog, QSize(200, 150));
            if (i == 0)
                std::printf("  the chooser stands at %d,%d %dx%d\n", at.x(), at.y(), at.width(), at.height());
            if (at.width() <= 200 || at.height() <= 150)
                return false;
            app.tap(at.left() + at.width() * 3 / 4, at.bottom() - 35);  // Exit
            return app.waitForScreen(shot, [&](const QImage& s) { return mmtest::changedArea(page, s, at).isEmpty(); });
        }, &chooser);
    }
    std::printf("keypad\n");
    for (int i = 0; i < times; ++i) {
        lost += !measure(app, [&] {
            QPoint at(-1, -1);
            if (!app.tap(kGroupNameEdit.x(), kGroupNameEdit.y())
                || !app.waitForScreen(shot, [&](const QImage& s) {
                       const QPoint now = mmtest::characterKeypadOrigin(s);
                       const bool same = now.x() >= 0 && now == at;
                       at = now;
                       return same;
                   }))
                return false;
            app.tap(at.x() + 785 - 90 + 40, at.y() + 220 + 32);  // Confirm
            return app.waitForScreen(shot, [&](const QImage& s) { return mmtest::characterKeypadOrigin(s).x() < 0; });
        }, &keypad);
    }
    summary("chooser", chooser);
    summary("keypad", keypad);
    EXPECT_LE(lost, times / 4) << lost << " tries lost of " << 2 * times;
}
