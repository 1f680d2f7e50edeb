// The program's entry point: brings the appliance from power-on to the running main window.
//
// The program folder is the working directory; the program reads no options of its own. What it
// reads from the environment:
//   QT_QPA_PLATFORM_PLUGIN_PATH  as the shell reports it: "/opt/Qt5.15.7/plugins/platforms" is the
//                                development set-up (no network card script, no 15 s of waits);
//                                anything else is the appliance
//   MM_SYSROOT                   puts every absolute system path (/dev/ttyS<n> of the I/O board,
//                                /dev/led, /sys/class/backlight, /etc, /proc/cpuinfo, /mnt*, ...)
//                                under this folder
//   MM_UNDER_TEST                (non-empty) commands that would reboot, power off, set the clock,
//                                mount or unmount, or change the network (the network card script
//                                included) are refused and logged instead of run, unless they
//                                resolve to a stand-in in MM_STANDIN_DIR
//   MM_STANDIN_DIR               folder of stand-in programs that may run under test
//   MM_DESK                      (non-empty) a desk run (scripts/run sets it): the commands above
//                                are refused as under test, and in place of the machine's restart
//                                ("reboot") the program starts again, in place of its power-off
//                                ("init 0") it ends (platform/sys/deskstandin.h)
//   MM_COMMAND_LOG               file every command is appended to, one line each:
//                                <ran|recorded|refused> TAB <waited|detached> TAB <exit code, or
//                                "-" when detached or refused> TAB <command text>
//   MM_STALL_WATCH               (non-empty) GUI-thread lateness above 50 ms is logged as
//                                "GUI stall <ms> ms" (core/stallwatch.h)
//   MM_SIM_CAMERAS               the simulated cameras' scenario (plugins/cameras/sim/simscenario.h)
//   TZ                           when unset it is set to ":/etc/localtime" (the same zone), so
//                                that the logging does not look at the zone file for every line;
//                                the zone is read once (platform/sys/localzone.h), again only when
//                                TZ changes
//
// Ready: when the main window is built, the operation log (RECORD.db, table RECORD) gets the
// row "The system is ready, there is <n> cameras" (its text in the language of the settings)
// of kind "info", and the log gets the line "ready: " followed by that text.
#include "app/startup.h"
#include "app/termination.h"
#include "archive/copy2movedisk.h"
#include "archive/diskmanager.h"
#include "archive/upaninfo.h"
#include "core/controlport.h"
#include "core/globals.h"
#include "core/logmanager.h"
#include "core/publictools.h"
#include "core/runmark.h"
#include "core/startupnotices.h"
#include "core/stallwatch.h"
#include "core/uitext.h"
#include "core/version.h"
#include "engine/cvworkers.h"
#include "mainwin/mapplication.h"
#include "mainwin/rizudovezo.h"
#include "netsvc/drq_netmn.h"
#include "params/setupstandin.h"
#include "params/wizardpara.h"
#include "platform/sys/allocator.h"
#include "platform/sys/commandrunner.h"
#include "platform/sys/deskstandin.h"
#include "platform/sys/localzone.h"
#include "platform/sys/residentmemory.h"
#include "platform/sys/syspath.h"
#include "settings/netserviceconfig.h"
#include "stats/countgroup.h"
#include "widgets/keypads.h"
#include "widgets/splashframe.h"
#include "widgets/warnbox.h"

#include <QDebug>
#include <QImage>
#include <QMutex>
#include <QPair>
#include <QPixmap>
#include <QTextCodec>

#include <fcntl.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace {

void loadPixmaps()
{
    gpPixmapBG = new QPixmap(QStringLiteral("./images/background.png"));
    gpPixmapTitle = new QPixmap(QStringLiteral("./images/title.png"));
    gpPixmapLine = new QPixmap(QStringLiteral("./images/line.png"));
    gpPixmapEdit = new QPixmap(QStringLiteral("./images/edit.png"));
    gpPixmapSlideru = new QPixmap(QStringLiteral("./images/slideru.png"));
    gpPixmapSliderd = new QPixmap(QStringLiteral("./images/sliderd.png"));
    gpPixmapSlidert = new QPixmap(QStringLiteral("./images/slidert.png"));
    gpPixmapOUT[0] = new QPixmap(QStringLiteral("./images/OUT1.png"));
    gpPixmapOUT[1] = new QPixmap(QStringLiteral("./images/OUT0.png"));
}

// What the start-up did about the operator's data: a row each in the operation log, and one
// message for the operator (which the cycle does not wait for).
void showStartupNotices()
{
    QStringList texts;
    for (const StartupNotice& n : takeStartupNotices()) {
        const QString t = n.text();
        qWarning().noquote() << "start-up notice:" << t;
        gpWin->InsertRecord(t, QStringLiteral("info"));
        texts << t;
    }
    if (texts.isEmpty() || !gpWarnBox)
        return;
    gpWarnBox->setText(texts.join(QStringLiteral("\n")));
    gpWarnBox->show();
}

}  // namespace

int main(int argc, char* argv[])
{
    // Before any thread: each thread its own arena of the allocator, large blocks kept.
    allocator::setUp();
    // What the program touches stays in memory: a page the system took away while idle (code of
    // a path run now and then) is otherwise read back while the GUI thread waits.
    const QString memory = residentmemory::keep();

    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // Local time from a table of the zone's offsets, for every thread and library: no conversion
    // waits on the C library's time-zone lock, which a thread at the lowest priority may hold.
    localzone::setUp();

    // 1. Types that travel through queued signals.
    qRegisterMetaType<UPanInfo>("UPanInfo");
    qRegisterMetaType<QVector<UPanInfo>>("QVector<UPanInfo>");
    registerStatisticsTypes();  // "CountGroup"
    qRegisterMetaType<QPair<QString, QString>>("QPair<QString, QString>");
    // 2. Raw port access; the result does not matter.
#if defined(__x86_64__) || defined(__i386__)
    (void)iopl(3);
#endif
    // 3. The LED device (missing on a desk: the LED functions then do nothing).
    gfLED = ::open(sysPathLocal8(QStringLiteral("/dev/led")).constData(), O_RDWR);

    // The image library's workers, made by this thread before any work beside the cycle starts.
    startCvWorkersAtCyclePriority();

    // 4. - 7.
    if (!MApplication::_instance)
        MApplication::_instance = new MApplication(argc, argv);
    g_splashframe = new SplashFrame;
    g_splashframe->flushstep(0, QStringLiteral("启动..."));
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    if (!LogManager::__instance)
        LogManager::__instance = new LogManager(nullptr);
    // Ctrl-C and SIGTERM end the program quietly; once the main window is built, after its flush.
    static bool windowBuilt = false;
    // Each of the program's own stops clears the mark of the run once the kept writes are on the
    // disk (core/runmark.h); a kill or a power cut leaves it for the next start.
    endQuietlyOnTermination([] {
        if (windowBuilt && gpWin)
            gpWin->FLushAll();
        runmark::endRun();
    });
    deskstandin::setBeforeEnd(&runmark::endRun);

    // 8., 9. The network card script and the cameras are given time on the appliance.
    StartUpContext context;
    waitForEnvironment(context, g_splashframe);

    // 10.
    qInfo().noquote() << "*********************** application" << kVersionText << "***********************";
    qInfo().noquote() << memory;

    // 11. - 14.
    pMutexIO = new QMutex;
    pMutexSaveFail = new QMutex;
    fillLanguageTable();
    relabelKeypads();
    loadPixmaps();
    g_splashframe->flushstep(60, QStringLiteral("加载应用程序..."));

    // A change of the operator's data that a power cut interrupted (a group restored, backed up
    // or deleted, an update package placed) is finished or undone before anything reads the
    // set-up; what was done is said once the window is up.
    // A restore left half done leaves no set-up the operator taught in place: nothing is judged
    // in this run, and nothing is laid over what the journal names.
    for (const ChangeRecovery& r : recoverInterruptedChanges()) {
        addRecoveryNotice(r);
        if (r.result == ChangeRecovery::Stuck && r.kind == QLatin1String("restore"))
            setupstandin::holdForStuckChange(r.kind, r.subjectText(), r.why);
    }

    // 15. The main window builds the rest of the system.
    gpWin = new RiZuDovezo(nullptr);
    gpWin->construct();
    windowBuilt = true;

    // 16. - 19.
    g_splashframe->flushstep(90, langTextClamped(651));
    gDeviceID = getlocal_deviceid();
    writeVersionToJson();
    if (!DRQ_NETMN::__instance)
        DRQ_NETMN::__instance = new DRQ_NETMN;
    DRQ_NETMN::__instance->initStart();

    // 20. The USB image archive.
    Copy2MoveDisk* archive = Copy2MoveDisk::getInstance();
    archive->days = gpWPara->days;
    if (gpWPara->useDiskSaveImage != 0)
        archive->start();
    // 21. The USB disk watcher (the main window created it and relays its lists to the archive).
    if (!DiskManager::_instance)
        DiskManager::_instance = new DiskManager(nullptr);
    DiskManager::_instance->start();

    // 22. The I/O board thread.
    gpControlIO->InitIOThread();

    // 23. - 26.
    gpWin->showFullScreen();
    showStartupNotices();
    g_splashframe->flushstep(100, langTextClamped(652));
    g_splashframe->finish(gpWin);
    g_splashframe->deleteLater();
    g_splashframe = nullptr;
    CommandRunner::instance().shellDetached(QStringLiteral("notify-send \"监视器已开启\""));

    // The window painted within the start-up: the first painting loads the fonts' glyphs and fits
    // every text to its room (60 ms and more), and the first pictures of the window's size touch
    // memory never used before; the shared video's first grabs would otherwise do both once the
    // loop serves the cycle. Two pictures at once, as the video holds them, then dropped.
    {
        const QImage first = gpWin->grab().toImage();
        const QImage second = gpWin->grab().toImage();
    }

    // 27. With MM_STALL_WATCH set, GUI-thread waits above 50 ms are logged ("GUI stall <n> ms").
    StallWatch::startFromEnvironment(MApplication::_instance);
    return MApplication::_instance->exec();
}
