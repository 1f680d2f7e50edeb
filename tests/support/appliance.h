#pragma once
// mmtest::Appliance: the real appliance (build/bin/mouldmonitor) driven from an end-to-end test.
//
// What it sets up, in the test's program folder (mmtest::programDir(), fresh for each test):
//  - the shipped data as scripts/run lays it: the build's shipped/ tree (paraGroup/default/PARAM.db
//    and SN.db, RECORDNULL.db, ResStatisticsNULL.db, images/), the working copies ./PARAM.db,
//    ./SN.db and ./RECORD.db (from RECORDNULL.db), and cnt_net/ with the agent and the network
//    card script;
//  - the simulated I/O board (tools/boardsim through mmtest::BoardSim) linked as /dev/ttyS0 to
//    /dev/ttyS7 of the folder's system root (MM_SYSROOT = <folder>/sysroot, mmtest::sysRoot());
//    nothing else is in it, so no LED, backlight, USB disk or /mnt of the host is reached: a test
//    lays the stand-ins it needs there (dev/sdb1, sys/class/backlight/..., mnt...) before start();
//  - a simulated-camera scenario (scenario.json, MM_SIM_CAMERAS) with N cameras that report
//    themselves real (typeFlags 1, so no start-up question) and its control socket;
//  - the command log (MM_COMMAND_LOG = <folder>/commands.log); MM_UNDER_TEST is set, so reboot,
//    power-off, clock, mount and network commands are refused and logged, never run; with
//    MM_DESK=1 in options.env it runs as scripts/run runs it on a desk: a refused reboot starts the
//    program again (same process, same folder: readyRows() counts the starts), a refused power-off
//    ends it (exitStatus());
//  - the binary under xvfb-run on a screen of its own (1920x1080x24 by default), QT_QPA_PLATFORM
//    xcb, in the test process's own network namespace: the first start moves the test process
//    into a fresh one with only loopback, up. Peers the test starts afterwards (curl, mbpoll,
//    socat, ...) share it, so fixed ports (502, 10100, ...) never clash between parallel tests.
// start() returns once the operation log RECORD.db holds row 150 ("The system is ready, there is
// %1 cameras", any language), or false when the appliance ended or the time ran out; the board
// thread, the network services and the notification come just after that row (wait for the
// "notify-send" command to have the whole start-up behind). When the test fails, its program
// folder is kept and its path printed. Nothing is left running, even when the test process is
// killed. Times: BoardSim::Entry::t and startMonotonic() share the monotonic clock; log lines
// and startTime() are wall-clock times.
//
// Use:
//   mmtest::Appliance app;               // nothing started yet
//   app.options.cameras = 4;             // before start(); see Options
//   app.prepare();                       // optional: lay the folder, then change files in it
//   ASSERT_TRUE(app.start());            // board, cameras, binary; waits for row 150
//   app.board().ok("set 0 1");           // board inputs (BoardSim commands), or:
//   app.pulseInput(0, 300);
//   app.triggerInput(0, 300);            // held until the appliance has read it for 300 ms
//   app.board().hostFrames();            // frames the appliance sent to the board
//   app.waitForRecord(re);               // operation-log rows (RECORD.db, read-only)
//   app.sql("PARAM.db", "SELECT ...");   // any database of the folder, read-only
//   app.waitForLog(re);                  // lines of the info log files
//   app.commands(); app.waitForCommand(re); // the command log
//   app.countIni("...");                 // a key of ./cnt_net/workspace/count.ini
//   app.camera("next 0");                // the simulated cameras' control channel
//   app.screenshot(path);                // the screen as PNG (xwd and netpbm)
//   app.waitForScreen(path, shows);      // grabs until the screen shows what the test waits for
//   app.selectFrame(1, 0);               // camera 0 shows frame 1, and the appliance has taken it
//   app.tap(960, 640);                   // a touch on the screen (xdotool); press(), release()
//   app.stop();                          // kills the binary, a power cut (the board keeps running)
// A second start() after stop() runs the binary again on the same folder (a restart).
// MM_APPLIANCE_BIN names another build's binary to drive (its plug-ins come from beside it).
#include "support/boardsim.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QRgb>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QImage;
class QProcess;

namespace mmtest {

// Moves the calling thread (the test's main thread) and everything it starts later into a network
// namespace of its own with loopback up; once per process. False when that is not possible.
bool enterPrivateNetwork(QString* error = nullptr);

// The share (0 to 1) of the pixels of one colour in a rectangle of a screenshot; 0 when the
// rectangle does not lie on the picture.
double colourShare(const QImage& screen, const QRect& r, QRgb colour);

// A cell of the UI text table (data/uitext.tsv): language 0 zh_CN, 1 en, 2 zh_TW, 3 ja; escapes
// such as \r\n are kept as written in the table.
QString uiText(int row, int language);

class Appliance {
public:
    struct Options {
        int cameras = 1;              // simulated cameras in the scenario (0 to 8)
        int typeFlags = 1;            // 1: they report themselves real; 0: simulated
        // Changes to the scenario before it is written (camera entries are in "cameras").
        std::function<void(QJsonObject&)> scenario;
        // The start-up probe finds the development set-up (no network script, no 15 s waits).
        bool developmentProbe = true;
        QString screen = QStringLiteral("1920x1080");
        int boardInputs = 0;          // the simulated board's input word at start
        bool startBoard = true;
        bool waitReady = true;        // start() waits for row 150
        int readyTimeoutMs = 90000;
        QProcessEnvironment env;      // added to the appliance's environment
        // Busy loops started in the appliance's own session before its binary, so that the
        // scheduler groups them with it as it groups the appliance's own threads: each spins while
        // busyLoopsGo() exists, idles otherwise, and ends when the appliance's process is gone.
        int busyLoopsInSession = 0;
    };

    // A row of the operation log.
    struct Record {
        QString time, password, remarks, type;
    };
    // A line of the command log.
    struct Command {
        QDateTime time;   // invalid when the log holds no time
        QString how;      // "ran", "recorded", "refused"
        bool detached = false;
        QString outcome;  // exit code, or how it did not finish ("timeout", ...), "-" when detached or refused
        QString text;
    };
    // A line of the info log files.
    struct LogLine {
        QDateTime time;
        QChar severity;   // 'I', 'W', 'E', 'F'
        QString text;     // the message
    };

    Appliance();
    ~Appliance();
    Appliance(const Appliance&) = delete;
    Appliance& operator=(const Appliance&) = delete;

    Options options;

    // Lays the program folder (once; start() does it when it was not done).
    void prepare();
    bool start();
    // True once RECORD.db holds a row 150 more than before this start; false when the appliance
    // ended or timeoutMs passed.
    bool waitReady(int timeoutMs);
    // Rows 150 in RECORD.db so far: one for every start of the program in this folder, its own
    // restarts on a desk (MM_DESK) included.
    int readyRows() const;
    bool running() const;
    // Once the binary has ended by itself: its exit status as xvfb-run hands it on; -1 while it
    // runs, when it was never started or when it ended by a signal.
    int exitStatus() const;
    // Ends the binary at once (SIGKILL: a power cut, as far as the program can tell) and its X
    // server after it. The board keeps running; start() runs the binary again.
    void stop();
    // Ends the binary as the system's stop does (SIGTERM): the program ends through its own stop,
    // which writes what it keeps and clears the mark of its run. True when it ended so within
    // timeoutMs; else it is killed as stop() does. Its X server ends after it.
    bool quit(int timeoutMs = 30000);

    QString dir() const;            // the program folder
    QString path(const QString& relative) const;
    // The file whose presence sets the session's busy loops spinning (Options::busyLoopsInSession).
    QString busyLoopsGo() const;
    QString display() const;        // ":N" of its X server
    QDateTime startTime() const;    // wall clock when the binary was started
    qint64 msSinceStart() const;
    // The running binary's process (as its launch wrote it to appliance.pid), -1 when none runs.
    qint64 pid() const;
    // The start on the monotonic clock, in seconds: the clock of the board's log (BoardSim::Entry::t).
    double startMonotonic() const;
    QString output() const;         // what the binary and xvfb-run printed

    BoardSim& board();
    bool setInput(int bit, bool on);
    bool pulseInput(int bit, int ms);
    // A trigger of ms as the appliance reads it: input `bit` goes active and stays so until the
    // board has answered the appliance's status requests with it for ms (from the first answer
    // that carried it), then goes inactive. A pulse of fixed length (pulseInput) can fall into a
    // moment when a loaded machine keeps the appliance's board thread from polling, and the
    // appliance never hears of it; a machine's signal lasts until its stage is over. False when
    // the appliance did not read the input within timeoutMs.
    bool triggerInput(int bit, int ms = 300, int timeoutMs = 10000);

    // A line to the simulated cameras' control channel; the answer line ("ok ..." or "error ...").
    QString camera(const QString& line);
    // Selects frame `frame` of the simulated cameras (every camera, or camera `cam` only) and
    // waits until the appliance has taken it in (the camera's "delivered" count reached the frame
    // made by the selection): a trigger after this judges that frame, however late the appliance's
    // passes come on a loaded machine. False when the selection failed or timeoutMs passed.
    bool selectFrame(int frame, int cam = -1, int timeoutMs = 10000);

    // sqlite3 (read-only) on a database of the program folder: rows of columns.
    QList<QStringList> sql(const QString& database, const QString& query) const;
    QList<Record> records() const;
    // The first row whose remarks match; waits up to timeoutMs.
    bool waitForRecord(const QRegularExpression& remarks, int timeoutMs = 10000, Record* found = nullptr) const;

    // The info log of every run in the folder, oldest first (earlier runs' files are archived).
    QList<LogLine> logLines() const;
    int countLog(const QString& text) const;   // lines containing text
    // The longest GUI-thread stall the stall watch logged (MM_STALL_WATCH), in ms; 0 for none.
    int longestStallMs() const;
    // The stall lines the stall watch logged (not counting the "GUI stall at:" lines after them).
    int stallCount() const;
    // The lateness of every stall line, in the order logged.
    QList<int> stallsMs() const;
    // A stall line: its lateness, of it the time the GUI thread stood ready for a core (0 where
    // the line does not say), and the line itself.
    struct Stall {
        int ms = 0;
        int queuedMs = 0;
        int cpuMs = 0;    // the GUI thread's CPU time in it
        int lockedMs = 0; // the time it was found waiting on a lock another thread held
        int displayMs = 0; // the time it was found waiting for the X server's answer
        QString text;
        QDateTime time;   // when the line was logged: the stall's end
        QString at;       // the "GUI stall at: ..." line logged after it, empty for none
        // Every sample found the GUI thread beneath the event loop with no handler of ours on its
        // stack, and not held in the kernel on a file: the toolkit waiting for the display server
        // (a reply, room in its socket), which takes its time from the machine's load.
        bool inToolkitOnly() const;
    };
    QList<Stall> stalls() const;
    // The time the GUI thread stood ready for a core in the stalls (lines logged) that overlap
    // [from, to], in ms: how much a loaded machine added to what the GUI thread timed in that
    // window. Only stalls the stall watch logged count (MM_STALL_WATCH in options.env; above
    // 50 ms); a test that bounds a delay of the GUI thread adds this to its bound.
    int queuedMsBetween(const QDateTime& from, const QDateTime& to) const;
    // How long the running appliance's thread of that name (its comm, e.g. "IOThread") has stood
    // ready for a core while other threads had the cores, in ms (the kernel's schedstat); 0 where
    // it cannot be read. Taken before and after a window, the difference is what a loaded machine
    // added to that thread's timing in it.
    double threadQueuedMs(const QString& threadName) const;
    // The same of the GUI thread (the main thread).
    double guiThreadQueuedMs() const;
    // The wall-clock time of a moment of the board's clock (BoardSim::Entry::t).
    QDateTime wallTimeOf(double boardT) const;
    // The longest stall less the time the thread stood ready for a core in it: the GUI thread's
    // own standstill, which a loaded machine does not explain; 0 for none.
    int longestOwnStallMs() const;
    // The same over the stalls of our own code: those spent wholly in the toolkit left out.
    int longestOwnStallOfOurCodeMs() const;
    // The most CPU time the GUI thread ran in one stall, in ms.
    int longestStallCpuMs() const;
    // The longest the GUI thread was found waiting on a lock another thread held in one stall, in
    // ms (the stall lines' "locked", logged with stack sampling on).
    int longestStallLockedMs() const;
    // The stall lines, one per line, each with the sampler's line after it, for a failure message.
    QString stallLines() const;
    // The stall watch's firm figures over the stalls that ended in [from, to] (an invalid end
    // leaves that side open): what the appliance's code controls, which a loaded machine does
    // not stretch. The longest in one stall of each.
    struct StallFigures {
        int stalls = 0;
        int cpuMs = 0;      // the GUI thread's own work
        int lockedMs = 0;   // waiting on a lock another thread held
        int displayMs = 0;  // waiting for the X server's answer
        int blockedMs = 0;  // neither running nor ready for a core (lateness less queued and cpu)
    };
    StallFigures stallFigures(const QDateTime& from = {}, const QDateTime& to = {}) const;
    bool waitForLog(const QRegularExpression& re, int timeoutMs = 10000, LogLine* found = nullptr) const;

    QList<Command> commands() const;
    bool waitForCommand(const QRegularExpression& text, int timeoutMs = 10000, Command* found = nullptr) const;

    QVariant countIni(const QString& key) const;

    // The whole screen as PNG; false when the grab failed.
    bool screenshot(const QString& pngPath) const;
    // Grabs the screen into pngPath until `shows` holds for it; false when timeoutMs passed first
    // (the last grab stays at pngPath, for the failure's message and for looking at). What a tap
    // asks for is drawn when the appliance gets to it, later on a loaded machine: a test waits for
    // the screen it needs rather than a fixed time.
    bool waitForScreen(const QString& pngPath, const std::function<bool(const QImage&)>& shows,
                       int timeoutMs = 15000) const;
    // A finger on the screen, in screen pixels: put down at (x, y), lifted, or both with holdMs
    // between them.
    bool press(int x, int y) const;
    bool release() const;
    bool tap(int x, int y, int holdMs = 100) const;
    // A finger put down at `from`, moved in ten steps to `to` and lifted there.
    bool drag(int fromX, int fromY, int toX, int toY) const;
    // Keys typed on the screen's keyboard (xdotool names: "Down", "Return"), to what has the focus.
    bool keys(const QStringList& names) const;

private:
    QString scenarioPath() const;
    bool launch(QString* why);
    QString startLine(int busyLoops) const;
    // screenshot(), and the picture it wrote when picture is given.
    bool grabScreen(const QString& pngPath, QImage* picture) const;
    struct LogCache;

    bool m_prepared = false;
    std::unique_ptr<BoardSim> m_board;
    std::unique_ptr<QProcess> m_proc;
    std::unique_ptr<QProcess> m_keeper;  // an X client holding the display across desk restarts
    int m_display = -1;
    int m_readyBefore = 0;
    QDateTime m_startTime;
    QElapsedTimer m_clock;
    // The info logs' lines parsed so far, per file: a test that polls the log reads only what came
    // since (logLines()).
    std::shared_ptr<LogCache> m_logCache;
};

// Bounds of the stall watch's firm figures (MM_STALL_WATCH in options.env), for cases that run
// background work beside the cycle. The GUI thread's own work in one stall: quiet (other builds
// and tests beside), the hostile peers' cases ran 49 ms in one stall; with four busy loops per core
// beside them 12 ms, with two writers flushing 200 MB each as well 29 ms; earlier runs at a load
// of about 80 saw up to 118 ms, the event loop's late ticks gathering more requests into one
// stall. A handler working 300 ms on the GUI thread fails, under load as when quiet.
inline constexpr int kStallCpuBoundMs = 200;
// Nor was it held by a lock that work beside it kept: the time it was found waiting on one in a
// stall. A lock the GUI thread shares with work beside it (the allocator's, while replies of
// megabytes were built and freed) held it 300 ms and more with busy loops on its cores, of which
// it ran 6 to 13 ms; the locks it does take are held for microseconds, and a holder a loaded
// machine keeps off its core for a time slice or two costs tens of milliseconds. A wait for the X
// server's answer is no lock of ours and is printed, not bounded: the server is another process
// that a loaded machine keeps off the cores like any other.
inline constexpr int kStallLockBoundMs = 100;

// Prints the firm figures of the stalls that ended in [from, to] under the heading `what`, and
// checks them against the bounds above; the stall lines go with a failure. The time a stall stood
// blocked is printed, not bounded: beside writers flushing to disk the rows the GUI thread writes
// (each flushed) held it 186 to 257 ms in one stall, which no bound that a loaded machine meets
// could tell from a call of ours that sleeps. Returns the figures.
Appliance::StallFigures expectGuiThreadNeverHeld(const Appliance& app, const char* what, const QDateTime& from = {},
                                                 const QDateTime& to = {});

} // namespace mmtest
