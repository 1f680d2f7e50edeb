#include "support/appliance.h"

#include "core/threadsched.h"
#include "support/sqlshell.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>

#include <net/if.h>
#include <sched.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace mmtest {

namespace {

const char kDevelopmentPluginPath[] = "/opt/Qt5.15.7/plugins/platforms";
constexpr int kReadyRow = 150;
// The info log's line when the start's hold ends (RiZuDovezo::endStartHold).
const QString kStartHoldEnds = QStringLiteral("the start's hold ends");

// The appliance, xvfb-run and its X server in a process group of their own, so that stopping
// it ends all three and nothing else. Should the test process die without stopping it (a ctest
// timeout), xvfb-run is killed with it, the appliance with xvfb-run (setpriv --pdeathsig) and
// the X server once its last client is gone (-terminate): nothing is left running.
class GroupProcess : public QProcess {
protected:
    void setupChildProcess() override
    {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    }
};

void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + src.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(dst);
        else if (!QFileInfo::exists(dst))
            QFile::copy(src, dst);
    }
}

// Row 150 in any of the four languages, its count of cameras as a number.
QRegularExpression readyPattern()
{
    QStringList alternatives;
    for (int lang = 0; lang < 4; ++lang) {
        QStringList parts = uiText(kReadyRow, lang).split(QStringLiteral("%1"));
        for (QString& p : parts)
            p = QRegularExpression::escape(p);
        alternatives << parts.join(QStringLiteral("\\d+"));
    }
    return QRegularExpression(QStringLiteral("^(?:") + alternatives.join(QLatin1Char('|')) + QStringLiteral(")$"));
}

// A free X server number: none of its lock or socket files exist. Numbers start at a random place
// among 30,000, so that parallel tests rarely even look at the same one (a process id would not
// do: tests in a PID namespace of their own all run with the same small ones).
int pickDisplay()
{
    const int start = int(QRandomGenerator::system()->bounded(30000));
    for (int i = 0; i < 1000; ++i) {
        const int n = 200 + (start + i) % 30000;
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
            && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return n;
    }
    return 200 + start;
}

QString unescapeLogText(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar c = s.at(++i);
            out += c == QLatin1Char('n') ? QLatin1Char('\n')
                : c == QLatin1Char('r') ? QLatin1Char('\r')
                : c == QLatin1Char('t') ? QLatin1Char('\t') : c;
        } else {
            out += s.at(i);
        }
    }
    return out;
}

template <typename Pred>
bool poll(Pred pred, int timeoutMs, int intervalMs = 150)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (pred())
            return true;
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(intervalMs);
    }
}

// Waits until list() holds an item that matches, which goes to *found.
template <typename List, typename Matches, typename Item>
bool waitForItem(List list, Matches matches, int timeoutMs, Item* found)
{
    return poll([&] {
        for (const Item& item : list()) {
            if (matches(item)) {
                if (found)
                    *found = item;
                return true;
            }
        }
        return false;
    }, timeoutMs);
}

} // namespace

bool enterPrivateNetwork(QString* error)
{
    static bool entered = false;
    static QString failure;
    if (!entered && failure.isEmpty()) {
        if (::unshare(CLONE_NEWNET) != 0) {
            failure = QStringLiteral("unshare(CLONE_NEWNET): ") + QString::fromLocal8Bit(std::strerror(errno));
        } else {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ifreq ifr{};
            std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
            if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
                failure = QStringLiteral("loopback flags: ") + QString::fromLocal8Bit(std::strerror(errno));
            } else {
                ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
                if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0)
                    failure = QStringLiteral("loopback up: ") + QString::fromLocal8Bit(std::strerror(errno));
                else
                    entered = true;
            }
            if (fd >= 0)
                ::close(fd);
        }
    }
    if (error)
        *error = failure;
    return entered;
}

double colourShare(const QImage& screen, const QRect& r, QRgb colour)
{
    if (r.isEmpty() || !screen.rect().contains(r))
        return 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += screen.pixel(x, y) == colour;
    return double(n) / (r.width() * r.height());
}

QString uiText(int row, int language)
{
    static QHash<int, QStringList> table;
    if (table.isEmpty()) {
        QFile f(sourceDir() + QStringLiteral("/data/uitext.tsv"));
        if (f.open(QIODevice::ReadOnly)) {
            while (!f.atEnd()) {
                QString line = QString::fromUtf8(f.readLine());
                if (line.endsWith(QLatin1Char('\n')))
                    line.chop(1);
                const QStringList cells = line.split(QLatin1Char('\t'));
                bool ok = false;
                const int r = cells.value(0).toInt(&ok);
                if (ok)
                    table.insert(r, cells.mid(1));
            }
        }
    }
    return table.value(row).value(language);
}

// The lines of one log file read so far: complete lines only, and whether the last of them
// belongs to a message (a line without a head then continues it).
struct Appliance::LogCache {
    struct File {
        quint64 inode = 0;
        qint64 read = 0;
        bool inBody = false;
        QList<LogLine> lines;
    };
    std::mutex mutex;
    std::map<QString, File> files;
};

Appliance::Appliance()
    : m_logCache(std::make_shared<LogCache>())
{
    keepProgramDirOnFailure();
}

Appliance::~Appliance()
{
    stop();
    if (m_board)
        m_board->stop();
}

QString Appliance::dir() const
{
    return programDir();
}

QString Appliance::path(const QString& relative) const
{
    return dir() + QLatin1Char('/') + relative;
}

QString Appliance::scenarioPath() const
{
    return path(QStringLiteral("scenario.json"));
}

void Appliance::prepare()
{
    if (m_prepared)
        return;
    m_prepared = true;
    const QString bin = binaryDir();
    copyTree(bin + QStringLiteral("/shipped"), dir());
    QFile::copy(path(QStringLiteral("paraGroup/default/PARAM.db")), path(QStringLiteral("PARAM.db")));
    QFile::copy(path(QStringLiteral("paraGroup/default/SN.db")), path(QStringLiteral("SN.db")));
    QFile::copy(path(QStringLiteral("RECORDNULL.db")), path(QStringLiteral("RECORD.db")));
    QDir().mkpath(path(QStringLiteral("cnt_net/pynet_monitor")));
    QFile::copy(bin + QStringLiteral("/bin/pynet_monitor"), path(QStringLiteral("cnt_net/pynet_monitor/pynet_monitor")));
    QDir().mkpath(path(QStringLiteral("cnt_net/export_result_statistics")));
    QFile::copy(bin + QStringLiteral("/bin/export_result_statistics"),
                path(QStringLiteral("cnt_net/export_result_statistics/export_result_statistics")));
    QFile::copy(sourceDir() + QStringLiteral("/data/cnt_net/kvomv20_upnetcard.py"),
                path(QStringLiteral("cnt_net/kvomv20_upnetcard.py")));
    QDir().mkpath(sysRoot() + QStringLiteral("/dev"));
    linkProgramFolder();

    QJsonArray cameras;
    for (int i = 0; i < options.cameras; ++i)
        cameras.append(QJsonObject{{QStringLiteral("serial"), QStringLiteral("SIMCAM%1").arg(i, 2, 10, QLatin1Char('0'))}});
    QJsonObject scenario{
        {QStringLiteral("pluginName"), QStringLiteral("SimCamera")},
        {QStringLiteral("typeFlags"), options.typeFlags},
        {QStringLiteral("control"), path(QStringLiteral("simcamera.sock"))},
        {QStringLiteral("cameras"), cameras},
    };
    if (options.scenario)
        options.scenario(scenario);
    writeFile(scenarioPath(), QJsonDocument(scenario).toJson());
}

QString Appliance::busyLoopsGo() const { return path(QStringLiteral("busyloops.go")); }

// The shell line that tells the binary's process id and becomes the binary; busy loops started
// first are the binary's children, in its session.
QString Appliance::startLine(int busyLoops) const
{
    if (busyLoops <= 0)
        return QStringLiteral("echo $$ > \"$0\"; exec \"$@\"");
    const QString loop = path(QStringLiteral("busyloop.sh"));
    writeFile(loop, "# $1: the appliance's process id; $2: the file that sets the loop spinning\n"
                    "while kill -0 \"$1\" 2>/dev/null; do\n"
                    "  if [ -e \"$2\" ]; then n=0; while [ $n -lt 20000 ]; do n=$((n+1)); done\n"
                    "  else sleep 0.2; fi\n"
                    "done\n");
    return QStringLiteral("echo $$ > \"$0\"; for i in $(seq %1); do sh '%2' $$ '%3' & done; exec \"$@\"")
        .arg(busyLoops).arg(loop, busyLoopsGo());
}

bool Appliance::launch(QString* why)
{
    m_display = pickDisplay();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "MM_STANDIN_DIR", "QT_QPA_PLATFORM_PLUGIN_PATH"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("MM_UNDER_TEST"), QStringLiteral("1"));
    env.insert(QStringLiteral("MM_SYSROOT"), sysRoot());
    // The system root shows the appliance the machine's entries of the processes it started, as
    // a machine does: a command it bounds by its progress is read there.
    env.insert(QStringLiteral("MM_SYSROOT_OWN_PROCESSES"), QStringLiteral("1"));
    env.insert(QStringLiteral("MM_COMMAND_LOG"), path(QStringLiteral("commands.log")));
    env.insert(QStringLiteral("MM_SIM_CAMERAS"), scenarioPath());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The program draws nothing with OpenGL. Without this, Qt's xcb integration probes for GLX at
    // every start and loads the OpenGL library, its software driver and the driver's compiler
    // library (about 0.2 s of CPU a start, on a server that offers no GLX as well).
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    if (options.developmentProbe)
        env.insert(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), QString::fromLatin1(kDevelopmentPluginPath));
    for (const QString& key : options.env.keys())
        env.insert(key, options.env.value(key));

    m_proc = std::make_unique<GroupProcess>();
    m_proc->setProcessEnvironment(env);
    m_proc->setWorkingDirectory(dir());
    m_proc->setProcessChannelMode(QProcess::MergedChannels);
    m_proc->setStandardOutputFile(path(QStringLiteral("appliance.out")), QIODevice::Append);
    m_proc->setStandardInputFile(QProcess::nullDevice());
    const QStringList args{
        QStringLiteral("-n"), QString::number(m_display),
        QStringLiteral("-f"), path(QStringLiteral(".Xauthority")),
        QStringLiteral("-e"), path(QStringLiteral("xvfb.err")),
        // The program draws no OpenGL: a server without GLX loads no OpenGL driver (nor its
        // compiler library) at every start.
        QStringLiteral("-s"), QStringLiteral("-screen 0 %1x24 -nolisten tcp -terminate -extension GLX").arg(options.screen),
        // The binary through a shell that tells its process id first.
        QStringLiteral("setpriv"), QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("--"),
        QStringLiteral("/bin/sh"), QStringLiteral("-c"), startLine(options.busyLoopsInSession),
        path(QStringLiteral("appliance.pid")),
        qEnvironmentVariableIsEmpty("MM_APPLIANCE_BIN") ? binaryDir() + QStringLiteral("/bin/mouldmonitor")
                                                       : qEnvironmentVariable("MM_APPLIANCE_BIN"),
    };
    QFile::remove(path(QStringLiteral("appliance.pid")));
    m_startTime = QDateTime::currentDateTime();
    m_clock.start();
    m_proc->start(QStringLiteral("xvfb-run"), args);
    if (!m_proc->waitForStarted(10000)) {
        *why = QStringLiteral("xvfb-run did not start: ") + m_proc->errorString();
        return false;
    }
    // The program starts itself again in the same process where a restart is asked for (a desk's
    // restart, a set-up laid at the start, a group restored), dropping its display connection for a
    // moment; the X server ends with its last client (-terminate), and the program started again
    // then finds no display. A client of this test keeps the server there, from the moment the
    // binary starts (the server is up then) until stop(), or until this test process ends.
    {
        poll([&] { return QFileInfo(path(QStringLiteral("appliance.pid"))).size() > 0 || !running(); }, 30000, 20);
        m_keeper = std::make_unique<GroupProcess>();
        QProcessEnvironment keeperEnv = QProcessEnvironment::systemEnvironment();
        keeperEnv.insert(QStringLiteral("DISPLAY"), display());
        keeperEnv.insert(QStringLiteral("XAUTHORITY"), path(QStringLiteral(".Xauthority")));
        m_keeper->setProcessEnvironment(keeperEnv);
        m_keeper->setStandardInputFile(QProcess::nullDevice());
        m_keeper->setStandardOutputFile(QProcess::nullDevice());
        m_keeper->setStandardErrorFile(QProcess::nullDevice());
        m_keeper->start(QStringLiteral("xdotool"), {QStringLiteral("sleep"), QStringLiteral("2000000")});
        m_keeper->waitForStarted(10000);
    }
    return true;
}

bool Appliance::start()
{
    QString why;
    if (!enterPrivateNetwork(&why)) {
        ADD_FAILURE() << "no private network namespace: " << why.toStdString();
        return false;
    }
    prepare();
    if (options.startBoard && !m_board) {
        QStringList links;
        for (int n = 0; n < 8; ++n)
            links << sysRoot() + QStringLiteral("/dev/ttyS%1").arg(n);
        m_board = std::make_unique<BoardSim>(links);
        if (!m_board->start(options.boardInputs)) {
            ADD_FAILURE() << "the simulated I/O board did not start";
            return false;
        }
    }
    m_readyBefore = readyRows();  // a restart: rows of earlier runs
    const int holdsBefore = countLog(kStartHoldEnds);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!launch(&why)) {
            ADD_FAILURE() << why.toStdString();
            return false;
        }
        // xvfb-run gives up when another test took the same server number at the same moment.
        if (!m_proc->waitForFinished(300) || !output().contains(QLatin1String("Xvfb failed to start")))
            break;
        m_proc.reset();
    }
    if (!running()) {
        ADD_FAILURE() << "the appliance ended at once:\n" << output().toStdString();
        return false;
    }
    if (!options.waitReady)
        return true;
    if (!waitReady(options.readyTimeoutMs)) {
        ADD_FAILURE() << (running() ? "no row 150 in RECORD.db after " : "the appliance ended after ")
                      << msSinceStart() << " ms; its output:\n" << output().right(4000).toStdString();
        return false;
    }
    // The start holds what a cycle's start withholds until it has read the board's inputs; a test
    // begins once that is over, as the machine finds the appliance at rest. Not a failure: a board
    // that answers nothing keeps the hold.
    if (m_board)
        waitUntil([&] { return countLog(kStartHoldEnds) > holdsBefore; }, 10000);
    return true;
}

int Appliance::readyRows() const
{
    static const QRegularExpression ready = readyPattern();
    // Only the rows of the ready row's kind: a poll that read every row of a large operation log
    // (a busy day's 100,000) held its lock so long that the appliance's writer, which waits on it
    // for a moment only, told the operator it could not write.
    int n = 0;
    for (const QStringList& r : sql(QStringLiteral("RECORD.db"), QStringLiteral("SELECT remarks FROM RECORD WHERE recordtype = 'info'")))
        n += ready.match(r.value(0)).hasMatch() ? 1 : 0;
    return n;
}

bool Appliance::waitReady(int timeoutMs)
{
    bool found = false;
    poll([&] { return (found = readyRows() > m_readyBefore) || !running(); }, timeoutMs, 200);
    return found;
}

bool Appliance::running() const
{
    return m_proc && m_proc->state() == QProcess::Running;
}

int Appliance::exitStatus() const
{
    if (!m_proc || m_proc->state() != QProcess::NotRunning || m_proc->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_proc->exitCode();
}

bool Appliance::quit(int timeoutMs)
{
    const qint64 binary = pid();
    if (!m_proc || binary <= 0 || m_proc->state() != QProcess::Running)
        return false;
    ::kill(pid_t(binary), SIGTERM);
    // xvfb-run ends once the binary has ended, its X server after it.
    const bool ended = m_proc->waitForFinished(timeoutMs);
    stop();
    return ended;
}

void Appliance::stop()
{
    if (!m_proc)
        return;
    // With MM_STALL_LOG naming a file (and MM_STALL_WATCH set for the appliance), the stall lines
    // of this run are appended to it with the test's name: stall hunts over the e2e tests.
    if (!qEnvironmentVariableIsEmpty("MM_STALL_LOG")) {
        QFile out(qEnvironmentVariable("MM_STALL_LOG"));
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString name = test ? QStringLiteral("%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                               QString::fromUtf8(test->name()))
                                  : QStringLiteral("?");
        const QList<LogLine> lines = logLines();
        if (out.open(QIODevice::Append | QIODevice::Text))
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].text.contains(QLatin1String("GUI stall ")) && !lines[i].text.contains(QLatin1String("GUI stall at: "))) {
                    // The line and the two before it: what the GUI thread did just before; and the
                    // line after it naming where the thread was held, when the stack was sampled.
                    const int last = i + 1 < lines.size() && lines[i + 1].text.contains(QLatin1String("GUI stall at: ")) ? i + 1 : i;
                    for (int k = std::max(0, i - 2); k <= last; ++k)
                        out.write((name + QLatin1Char('\t') + lines[k].time.toString(QStringLiteral("hh:mm:ss.zzz")) +
                                   QLatin1Char('\t') + lines[k].text + QLatin1Char('\n')).toUtf8());
                    out.write("\n");
                }
    }
    const pid_t group = pid_t(m_proc->processId());
    if (m_proc->state() == QProcess::Running) {
        // The binary alone: xvfb-run then ends its X server, which removes its lock and socket.
        const pid_t pid = pid_t(QString::fromLatin1(readFile(path(QStringLiteral("appliance.pid")))).trimmed().toInt());
        if (pid > 0 && ::getpgid(pid) == group)
            ::kill(pid, SIGKILL);
        else
            ::kill(-group, SIGTERM);
        if (!m_proc->waitForFinished(10000))
            ::kill(-group, SIGKILL);
        m_proc->waitForFinished(5000);
    }
    if (group > 0 && !poll([&] { return ::kill(-group, 0) != 0; }, 5000, 20))
        ::kill(-group, SIGKILL);
    poll([&] { return ::kill(-group, 0) != 0; }, 2000, 20);
    m_proc.reset();
    if (m_keeper) {
        m_keeper->kill();
        m_keeper->waitForFinished(5000);
        m_keeper.reset();
    }
}

QString Appliance::display() const
{
    return QStringLiteral(":%1").arg(m_display);
}

QDateTime Appliance::startTime() const
{
    return m_startTime;
}

qint64 Appliance::msSinceStart() const
{
    return m_clock.isValid() ? m_clock.elapsed() : -1;
}

qint64 Appliance::pid() const
{
    const qint64 p = QString::fromLatin1(readFile(path(QStringLiteral("appliance.pid")))).trimmed().toLongLong();
    if (p <= 0 || readFile(QStringLiteral("/proc/%1/comm").arg(p)).trimmed() != "mouldmonitor")
        return -1;
    return p;
}

double Appliance::startMonotonic() const
{
    return m_clock.isValid() ? double(m_clock.msecsSinceReference()) / 1000.0 : 0.0;
}

QString Appliance::output() const
{
    return QString::fromUtf8(readFile(path(QStringLiteral("appliance.out"))))
        + QString::fromUtf8(readFile(path(QStringLiteral("xvfb.err"))));
}

BoardSim& Appliance::board()
{
    if (!m_board)
        m_board = std::make_unique<BoardSim>();  // not started: commands answer "error"
    return *m_board;
}

bool Appliance::setInput(int bit, bool on)
{
    return board().ok(QStringLiteral("set %1 %2").arg(bit).arg(on ? 1 : 0));
}

bool Appliance::pulseInput(int bit, int ms)
{
    return board().ok(QStringLiteral("pulse %1 %2").arg(bit).arg(ms));
}

bool Appliance::triggerInput(int bit, int ms, int timeoutMs)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double from = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    if (!setInput(bit, true))
        return false;
    // Status answers (command 2) sent since the input went active that carry it.
    auto answeredSince = [&](double since) {
        for (const BoardSim::Entry& e : board().log()) {
            if (e.t >= since && e.dir == QLatin1String("board>") && e.bytes.size() >= 4 && uchar(e.bytes[1]) == 2) {
                const int in = uchar(e.bytes[2]) | ((uchar(e.bytes[3]) & 3) << 8);
                if (in & (1 << bit))
                    return e.t;
            }
        }
        return -1.0;
    };
    double first = -1;
    const bool seen = poll([&] { return (first = answeredSince(from)) >= 0; }, timeoutMs, 10)
        && poll([&] { return answeredSince(first + ms / 1000.0) >= 0; }, timeoutMs, 10);
    return setInput(bit, false) && seen;
}

QString Appliance::camera(const QString& line)
{
    QLocalSocket s;
    s.connectToServer(path(QStringLiteral("simcamera.sock")));
    if (!s.waitForConnected(3000))
        return QStringLiteral("error no camera control: ") + s.errorString();
    s.write(line.toUtf8() + '\n');
    s.waitForBytesWritten(3000);
    QElapsedTimer t;
    t.start();
    while (!s.canReadLine() && t.elapsed() < 10000)
        s.waitForReadyRead(200);
    return QString::fromUtf8(s.readLine()).trimmed();
}

bool Appliance::selectFrame(int frame, int cam, int timeoutMs)
{
    const QString which = cam < 0 ? QString() : QStringLiteral(" %1").arg(cam);
    if (!camera(QStringLiteral("select %1").arg(frame) + which).startsWith(QLatin1String("ok")))
        return false;
    // The frames made so far (the selection's among them), per camera addressed.
    auto status = [&] {
        const QString answer = camera(QStringLiteral("cameras"));
        QList<QJsonObject> out;
        if (!answer.startsWith(QLatin1String("ok ")))
            return out;
        for (const QJsonValue& v : QJsonDocument::fromJson(answer.mid(3).toUtf8()).array()) {
            const QJsonObject c = v.toObject();
            if ((cam < 0 || c.value(QStringLiteral("camera")).toInt() == cam) && c.value(QStringLiteral("opened")).toBool())
                out << c;
        }
        return out;
    };
    QHash<int, double> made;
    for (const QJsonObject& c : status())
        made.insert(c.value(QStringLiteral("camera")).toInt(), c.value(QStringLiteral("made")).toDouble());
    if (made.isEmpty())
        return false;
    return poll([&] {
        for (const QJsonObject& c : status())
            if (c.value(QStringLiteral("delivered")).toDouble() < made.value(c.value(QStringLiteral("camera")).toInt()))
                return false;
        return true;
    }, timeoutMs, 20);
}

QList<QStringList> Appliance::sql(const QString& database, const QString& query) const
{
    // Read in this process, read-only, as the sqlite3 shell reads with -readonly and ".timeout
    // 5000": a shell started for every look cost the polling test more than the appliance's work.
    const QString file = QFileInfo(database).isAbsolute() ? database : path(database);
    SqlShellOptions options;
    options.readOnly = true;
    options.busyMs = 5000;
    QList<QStringList> rows;
    for (const QStringList& row : sqlShellRows(file, query, options))
        // As the shell's rows were read: a row of one empty column is no row.
        if (row.size() > 1 || !row.value(0).isEmpty())
            rows << row;
    return rows;
}

QList<Appliance::Record> Appliance::records() const
{
    QList<Record> out;
    for (const QStringList& r : sql(QStringLiteral("RECORD.db"),
             QStringLiteral("SELECT recordtime, recordpassword, remarks, recordtype FROM RECORD ORDER BY rowid")))
        out << Record{r.value(0), r.value(1), r.value(2), r.value(3)};
    return out;
}

bool Appliance::waitForRecord(const QRegularExpression& remarks, int timeoutMs, Record* found) const
{
    return waitForItem([&] { return records(); }, [&](const Record& r) { return remarks.match(r.remarks).hasMatch(); },
                       timeoutMs, found);
}

namespace {

// One line of an info log into lines: a message's head starts a line, any other line continues
// the message before it.
void takeLogLine(const QString& l, QList<Appliance::LogLine>* lines, bool* inBody)
{
    static const QRegularExpression head(
        QStringLiteral("^([IWEF])(\\d{8}) (\\d\\d:\\d\\d:\\d\\d\\.\\d{6}) +\\d+ [^\\]]*\\] ?(.*)$"));
    const QRegularExpressionMatch m = head.match(l);
    if (m.hasMatch()) {
        Appliance::LogLine line;
        line.severity = m.captured(1).at(0);
        line.time = QDateTime::fromString(m.captured(2) + QLatin1Char(' ') + m.captured(3).left(12),
                                          QStringLiteral("yyyyMMdd hh:mm:ss.zzz"));
        line.text = m.captured(4);
        *lines << line;
        *inBody = true;
    } else if (*inBody && !l.isEmpty()) {
        lines->last().text += QLatin1Char('\n') + l;  // a message of several lines
    }
}

} // namespace

QList<Appliance::LogLine> Appliance::logLines() const
{
    QList<LogLine> lines;
    QDir logDir(path(QStringLiteral("cnt_net/workspace/log")));
    // Earlier runs' files, archived as "<n>_LOG_<date>_<time>.txt", or "<n>_ERROR_<date>_<time>.txt"
    // for a run that logged an error (by number), then this run's.
    QStringList names = logDir.entryList({QStringLiteral("*_LOG_*"), QStringLiteral("*_ERROR_*")}, QDir::Files, QDir::Name);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.section(QLatin1Char('_'), 0, 0).toInt() < b.section(QLatin1Char('_'), 0, 0).toInt();
    });
    names += logDir.entryList({QStringLiteral("LOG_*")}, QDir::Files, QDir::Name);
    std::lock_guard<std::mutex> lock(m_logCache->mutex);
    std::map<QString, LogCache::File> seen;
    for (const QString& name : names) {
        const QString file = logDir.filePath(name);
        LogCache::File cached;
        const auto was = m_logCache->files.find(file);
        if (was != m_logCache->files.end())
            cached = was->second;
        struct stat st {};
        QFile f(file);
        if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !f.open(QIODevice::ReadOnly))
            continue;
        // Log files only grow; another file under the name, or a shorter one, is read anew.
        if (cached.inode != quint64(st.st_ino) || qint64(st.st_size) < cached.read)
            cached = LogCache::File{quint64(st.st_ino), 0, false, {}};
        f.seek(cached.read);
        const QByteArray fresh = f.readAll();
        const int end = fresh.lastIndexOf('\n') + 1;
        if (end > 0) {
            for (const QString& l : QString::fromUtf8(fresh.left(end - 1)).split(QLatin1Char('\n')))
                takeLogLine(l, &cached.lines, &cached.inBody);
            cached.read += end;
        }
        if (end < fresh.size()) {
            // The line being written counts as it stands, and is read again next time.
            QList<LogLine> withTail = cached.lines;
            bool inBody = cached.inBody;
            takeLogLine(QString::fromUtf8(fresh.mid(end)), &withTail, &inBody);
            lines += withTail;
        } else {
            lines += cached.lines;
        }
        seen[file] = cached;
    }
    m_logCache->files.swap(seen);
    return lines;
}

int Appliance::countLog(const QString& text) const
{
    int n = 0;
    for (const LogLine& l : logLines())
        n += l.text.contains(text) ? 1 : 0;
    return n;
}

int Appliance::stallCount() const
{
    return stallsMs().size();
}

QList<int> Appliance::stallsMs() const
{
    QList<int> ms;
    for (const Stall& s : stalls())
        ms << s.ms;
    return ms;
}

QList<Appliance::Stall> Appliance::stalls() const
{
    static const QRegularExpression stall(
        QStringLiteral("GUI stall (\\d+) ms(?: \\(cpu (\\d+) ms, queued (\\d+) ms(?:, \\d+ waits, \\d+ preempted, locked (\\d+) ms"
                       "(?:, display (\\d+) ms)?)?)?"));
    QList<Stall> found;
    for (const LogLine& l : logLines()) {
        const QRegularExpressionMatch m = stall.match(l.text);
        if (m.hasMatch())
            found << Stall{m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt(),
                           m.captured(5).toInt(), l.text, l.time, {}};
        else if (!found.isEmpty() && found.last().at.isEmpty() && l.text.contains(QLatin1String("GUI stall at: ")))
            found.last().at = l.text;
    }
    return found;
}

bool Appliance::Stall::inToolkitOnly() const
{
    // "GUI stall at: main [in <frame>, n of n samples]", nothing after the bracket.
    static const QRegularExpression toolkit(QStringLiteral("GUI stall at: main \\[in [^,\\]]+, (\\d+) of (\\d+) samples\\]$"));
    const QRegularExpressionMatch m = toolkit.match(at.trimmed());
    return m.hasMatch() && m.captured(1) == m.captured(2);
}

int Appliance::queuedMsBetween(const QDateTime& from, const QDateTime& to) const
{
    int queued = 0;
    for (const Stall& s : stalls())
        if (s.time >= from && s.time.addMSecs(-s.ms) <= to)
            queued += s.queuedMs;
    return queued;
}

double Appliance::threadQueuedMs(const QString& threadName) const
{
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(pid());
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (readProc(QFile::encodeName(tasks + tid + QStringLiteral("/comm"))) == threadName.toLatin1())
            return double(threadSchedAt(QFile::encodeName(tasks + tid + QStringLiteral("/schedstat"))).queuedNs) / 1e6;
    }
    return 0;
}

double Appliance::guiThreadQueuedMs() const
{
    return double(threadSchedAt(QFile::encodeName(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid()))).queuedNs) / 1e6;
}

QDateTime Appliance::wallTimeOf(double boardT) const
{
    return m_startTime.addMSecs(qint64((boardT - startMonotonic()) * 1000.0));
}

int Appliance::longestOwnStallMs() const
{
    int longest = 0;
    for (const Stall& s : stalls())
        longest = std::max(longest, s.ms - s.queuedMs);
    return longest;
}

int Appliance::longestOwnStallOfOurCodeMs() const
{
    int longest = 0;
    for (const Stall& s : stalls())
        if (!s.inToolkitOnly())
            longest = std::max(longest, s.ms - s.queuedMs);
    return longest;
}

int Appliance::longestStallCpuMs() const
{
    int longest = 0;
    for (const Stall& s : stalls())
        longest = std::max(longest, s.cpuMs);
    return longest;
}

int Appliance::longestStallLockedMs() const
{
    int longest = 0;
    for (const Stall& s : stalls())
        longest = std::max(longest, s.lockedMs);
    return longest;
}

Appliance::StallFigures Appliance::stallFigures(const QDateTime& from, const QDateTime& to) const
{
    StallFigures f;
    for (const Stall& s : stalls()) {
        if ((from.isValid() && s.time < from) || (to.isValid() && s.time > to))
            continue;
        ++f.stalls;
        f.cpuMs = std::max(f.cpuMs, s.cpuMs);
        f.lockedMs = std::max(f.lockedMs, s.lockedMs);
        f.displayMs = std::max(f.displayMs, s.displayMs);
        f.blockedMs = std::max(f.blockedMs, s.ms - s.queuedMs - s.cpuMs);
    }
    return f;
}

Appliance::StallFigures expectGuiThreadNeverHeld(const Appliance& app, const char* what, const QDateTime& from, const QDateTime& to)
{
    const Appliance::StallFigures f = app.stallFigures(from, to);
    std::printf("GUI thread %s: %d stalls; of one stall at most %d ms running, %d ms blocked, %d ms waiting on a lock, "
                "%d ms waiting for the X server\n",
                what, f.stalls, f.cpuMs, f.blockedMs, f.lockedMs, f.displayMs);
    EXPECT_LT(f.cpuMs, kStallCpuBoundMs) << what << '\n' << app.stallLines().toStdString();
    EXPECT_LT(f.lockedMs, kStallLockBoundMs) << what << '\n' << app.stallLines().toStdString();
    return f;
}

QString Appliance::stallLines() const
{
    QStringList lines;
    for (const Stall& s : stalls()) {
        lines << s.text;
        if (!s.at.isEmpty())
            lines << QStringLiteral("  ") + s.at;
    }
    return lines.join(QLatin1Char('\n'));
}

int Appliance::longestStallMs() const
{
    const QList<int> ms = stallsMs();
    return ms.isEmpty() ? 0 : *std::max_element(ms.begin(), ms.end());
}

bool Appliance::waitForLog(const QRegularExpression& re, int timeoutMs, LogLine* found) const
{
    return waitForItem([&] { return logLines(); }, [&](const LogLine& l) { return re.match(l.text).hasMatch(); },
                       timeoutMs, found);
}

QList<Appliance::Command> Appliance::commands() const
{
    // <ran|recorded|refused> TAB <waited|detached> TAB <outcome> TAB <text>, optionally after a
    // time column; the text is the rest of the line.
    static const QStringList hows{QStringLiteral("ran"), QStringLiteral("recorded"), QStringLiteral("refused")};
    QList<Command> out;
    for (const QByteArray& raw : readFile(path(QStringLiteral("commands.log"))).split('\n')) {
        QStringList cols = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        Command c;
        if (cols.size() >= 5 && !hows.contains(cols.at(0)) && hows.contains(cols.at(1))) {
            c.time = QDateTime::fromString(cols.at(0), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
            cols.removeFirst();
        }
        if (cols.size() < 4 || !hows.contains(cols.at(0)))
            continue;
        c.how = cols.at(0);
        c.detached = cols.at(1) == QLatin1String("detached");
        c.outcome = cols.at(2);
        c.text = unescapeLogText(cols.mid(3).join(QLatin1Char('\t')));
        out << c;
    }
    return out;
}

bool Appliance::waitForCommand(const QRegularExpression& text, int timeoutMs, Command* found) const
{
    return waitForItem([&] { return commands(); }, [&](const Command& c) { return text.match(c.text).hasMatch(); },
                       timeoutMs, found);
}

QVariant Appliance::countIni(const QString& key) const
{
    return mmtest::iniValue(path(QStringLiteral("cnt_net/workspace/count.ini")), key);
}

namespace {

// A program against the appliance's X server; true when it ended with 0.
bool runOnDisplay(const QString& xauthority, const QString& program, const QStringList& args,
                  const QString& display = QString(), QByteArray* output = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XAUTHORITY"), xauthority);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    if (!output)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = p.readAllStandardOutput();
    return ok;
}

// The picture of a window dump as xwd writes it, when it is laid out as a true-colour screen is
// (ZPixmap, 32 bits a pixel, 8 bits a colour); a null image for any other layout.
QImage fromXwd(const QByteArray& dump)
{
    const auto* bytes = reinterpret_cast<const uchar*>(dump.constData());
    auto field = [&](int i) {  // the header's 32-bit fields, most significant byte first
        const uchar* p = bytes + 4 * i;
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    };
    if (dump.size() < 100)
        return QImage();
    const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5), byteOrder = field(7),
                  bitsPerPixel = field(11), bytesPerLine = field(12), ncolours = field(19);
    if (format != 2 || bitsPerPixel != 32 || field(14) != 0xff0000 || field(15) != 0xff00 || field(16) != 0xff
        || width == 0 || height == 0 || width > 16384 || height > 16384 || bytesPerLine < 4 * width)
        return QImage();
    const qint64 start = qint64(headerSize) + 12 * qint64(ncolours);  // then the colour map's entries
    if (dump.size() < start + qint64(bytesPerLine) * height)
        return QImage();
    QImage picture(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const uchar* s = bytes + start + qint64(bytesPerLine) * y;
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x, s += 4) {
            const quint32 v = byteOrder == 0 ? quint32(s[0]) | quint32(s[1]) << 8 | quint32(s[2]) << 16
                                             : quint32(s[1]) << 16 | quint32(s[2]) << 8 | quint32(s[3]);
            line[x] = 0xff000000u | v;
        }
    }
    return picture;
}

} // namespace

bool Appliance::screenshot(const QString& pngPath) const
{
    return grabScreen(pngPath, nullptr);
}

bool Appliance::grabScreen(const QString& pngPath, QImage* picture) const
{
    if (!running())
        return false;
    QDir().mkpath(QFileInfo(pngPath).absolutePath());
    // The dump read here, the picture written through a temporary file of its own: a test and its
    // program's whole run may write the same picture at the same moment. (Converted by two more
    // programs and read back from the file, each look at the screen cost three times the CPU.)
    QByteArray dump;
    if (!runOnDisplay(path(QStringLiteral(".Xauthority")), QStringLiteral("xwd"),
                      {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-display"), display()},
                      display(), &dump))
        return false;
    QImage shown = fromXwd(dump);
    if (shown.isNull()) {
        // A screen of another layout: netpbm reads every kind of dump.
        if (!runOnDisplay(path(QStringLiteral(".Xauthority")), QStringLiteral("bash"),
                          {QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"),
                           QStringLiteral("t=$(mktemp \"$2.XXXXXX\") || exit 1; xwd -root -silent -display \"$1\" | xwdtopnm 2>/dev/null | pnmtopng > \"$t\" && mv -f \"$t\" \"$2\" || { rm -f \"$t\"; exit 1; }"),
                           QStringLiteral("screenshot"), display(), pngPath})
            || QFileInfo(pngPath).size() == 0)
            return false;
        if (picture)
            *picture = QImage(pngPath);
        return true;
    }
    QSaveFile file(pngPath);
    // Quality 80: zlib's fastest level; the pixels are the same at every level.
    if (!file.open(QIODevice::WriteOnly) || !shown.save(&file, "PNG", 80) || !file.commit())
        return false;
    if (picture)
        *picture = shown;
    return true;
}

bool Appliance::waitForScreen(const QString& pngPath, const std::function<bool(const QImage&)>& shows,
                              int timeoutMs) const
{
    QImage shown;
    return poll([&] { return grabScreen(pngPath, &shown) && shows(shown); }, timeoutMs, 100);
}

bool Appliance::press(int x, int y) const
{
    return running()
        && runOnDisplay(path(QStringLiteral(".Xauthority")), QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                         QStringLiteral("mousedown"), QStringLiteral("1")}, display());
}

bool Appliance::release() const
{
    return running()
        && runOnDisplay(path(QStringLiteral(".Xauthority")), QStringLiteral("xdotool"),
                        {QStringLiteral("mouseup"), QStringLiteral("1")}, display());
}

bool Appliance::keys(const QStringList& names) const
{
    return running()
        && runOnDisplay(path(QStringLiteral(".Xauthority")), QStringLiteral("xdotool"),
                        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} + names,
                        display());
}

bool Appliance::drag(int fromX, int fromY, int toX, int toY) const
{
    if (!press(fromX, fromY))
        return false;
    for (int k = 1; k <= 10; ++k) {
        const int x = fromX + (toX - fromX) * k / 10, y = fromY + (toY - fromY) * k / 10;
        if (!runOnDisplay(path(QStringLiteral(".Xauthority")), QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(x), QString::number(y)}, display()))
            return false;
        QThread::msleep(30);
    }
    return release();
}

bool Appliance::tap(int x, int y, int holdMs) const
{
    if (!press(x, y))
        return false;
    QThread::msleep(holdMs);
    return release();
}

} // namespace mmtest
