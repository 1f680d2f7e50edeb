/*
 * Runs the simulator as a child process and talks to it in two ways: line commands over a local
 * socket, and a log file read back from disk. start() launches the program, waits for "ready" on
 * its standard output and only then connects the socket; stop() asks it to quit and kills it if it
 * lingers. state() goes through command() and picks the reply apart, while hostFrames() filters
 * what log() returns. The log and socket paths belong to the object, so a restart goes on with the
 * same log.
 */
#include "support/boardsim.h"

#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <csignal>
#include <sys/prctl.h>

namespace mmtest {

namespace {

// The simulator ends with the test process, even when that is killed.
class ChildProcess : public QProcess {
protected:
    // Runs in the child between fork and exec, and the setting survives the exec. The kernel sends
    // the signal when the thread that forked ends, so start() belongs on a thread that outlives
    // the simulator.
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

} // namespace

QString hexBytes(const QByteArray& bytes)
{
    QStringList parts;
    // Without the cast a byte such as F5 could be taken as a negative char and give more than two
    // digits.
    for (const char c : bytes)
        parts << QStringLiteral("%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

BoardSim::BoardSim(QStringList links)
    : m_links(links.isEmpty() ? QStringList{sysRoot() + QStringLiteral("/dev/ttyS0")} : links)
{
    static int serial = 0;
    const QString tag = QString::number(++serial);
    m_logPath = programDir() + QStringLiteral("/boardsim") + tag + QStringLiteral(".log");
    m_controlPath = programDir() + QStringLiteral("/boardsim") + tag + QStringLiteral(".sock");
}

BoardSim::~BoardSim()
{
    stop();
}

// After a false return the process may still be there; the next start(), stop() or the destructor
// clears it away.
bool BoardSim::start(int initialInputs)
{
    stop();
    QStringList args;
    for (const QString& l : m_links)
        args << QStringLiteral("--link") << l;
    args << QStringLiteral("--control") << m_controlPath << QStringLiteral("--log") << m_logPath
         << QStringLiteral("--inputs") << QString::number(initialInputs);
    m_proc = std::make_unique<ChildProcess>();
    // Errors go straight to the test's own stderr; standard output stays readable here for
    // "ready".
    m_proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc->start(binaryDir() + QStringLiteral("/bin/boardsim"), args);
    if (!m_proc->waitForStarted(10000))
        return false;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("ready") && t.elapsed() < 10000) {
        // A false wait means either 500 ms of silence or an ended process; only the second gives
        // up early. The output is collected in `out` because "ready" may arrive in pieces.
        if (!m_proc->waitForReadyRead(500) && m_proc->state() != QProcess::Running)
            return false;
        out += m_proc->readAllStandardOutput();
    }
    if (!out.contains("ready"))
        return false;
    m_ctl = std::make_unique<QLocalSocket>();
    m_ctl->connectToServer(m_controlPath);
    return m_ctl->waitForConnected(5000);
}

void BoardSim::stop()
{
    if (m_ctl) {
        if (m_ctl->state() == QLocalSocket::ConnectedState) {
            m_ctl->write("quit\n");
            m_ctl->waitForBytesWritten(1000);
        }
        m_ctl.reset();
    }
    if (m_proc) {
        // A simulator that got no "quit", as after a start() that failed before connecting, uses
        // up the 5 s if it keeps running and is then killed.
        if (!m_proc->waitForFinished(5000)) {
            m_proc->kill();
            m_proc->waitForFinished(2000);
        }
        m_proc.reset();
    }
}

qint64 BoardSim::pid() const
{
    return m_proc ? m_proc->processId() : 0;
}

bool BoardSim::running() const
{
    return m_proc && m_proc->state() == QProcess::Running;
}

QString BoardSim::command(const QString& line)
{
    if (!m_ctl || m_ctl->state() != QLocalSocket::ConnectedState)
        return QStringLiteral("error not connected");
    m_ctl->write(line.toUtf8() + '\n');
    m_ctl->waitForBytesWritten(5000);
    QElapsedTimer t;
    t.start();
    while (!m_ctl->canReadLine() && t.elapsed() < 10000)
        m_ctl->waitForReadyRead(200);
    // When no whole line came within the time, this is whatever did arrive; an empty answer makes
    // ok() false.
    return QString::fromUtf8(m_ctl->readLine()).trimmed();
}

// Words without "=" and unknown keys are skipped, and keys that are absent keep their defaults. An
// error reply such as "error not connected" therefore gives a State of zeros, which looks like an
// idle board.
BoardSim::State BoardSim::state()
{
    State s;
    const QString reply = command(QStringLiteral("state"));
    for (const QString& kv : reply.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int eq = kv.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString k = kv.left(eq);
        // Base 0 takes the base from the prefix: "0x10" gives 16, "16" gives 16, and "010" is
        // octal 8.
        const long v = kv.mid(eq + 1).toLong(nullptr, 0);
        if (k == QLatin1String("inputs")) s.inputs = int(v);
        else if (k == QLatin1String("outputs")) s.outputs = int(v);
        else if (k == QLatin1String("refuse")) s.refuse = v != 0;
        else if (k == QLatin1String("silent")) s.silent = v != 0;
        else if (k == QLatin1String("cmd1")) s.cmd1 = v;
        else if (k == QLatin1String("cmd2")) s.cmd2 = v;
        else if (k == QLatin1String("cmd3")) s.cmd3 = v;
        else if (k == QLatin1String("cmd4")) s.cmd4 = v;
        else if (k == QLatin1String("other")) s.other = v;
        else if (k == QLatin1String("noise")) s.noise = v;
    }
    return s;
}

namespace {

// One line of the simulator's log as an entry; false for a line that is no frame ("mark" text).
bool parseLogLine(const QByteArray& raw, BoardSim::Entry* e)
{
    // "12.5 host> 5F 02 00 00 00 00 61 F5" gives time 12.5, direction "host>" and eight bytes;
    // text after the bytes is dropped.
    static const QRegularExpression re(
        QStringLiteral("^([0-9.]+) (host>|board>|host\\?>) ([0-9A-F]{2}(?: [0-9A-F]{2})*)(?: .*)?$"));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(raw).trimmed());
    if (!m.hasMatch())
        return false;
    e->t = m.captured(1).toDouble();
    e->dir = m.captured(2);
    e->bytes = QByteArray::fromHex(m.captured(3).remove(QLatin1Char(' ')).toLatin1());
    return true;
}

} // namespace

QList<BoardSim::Entry> BoardSim::log() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    QFile f(m_logPath);
    if (!f.open(QIODevice::ReadOnly))
        return QList<Entry>();
    // The simulator only appends (a restart too); a shorter file is another one: read it anew.
    if (f.size() < m_logRead) {
        m_logEntries.clear();
        m_logRead = 0;
    }
    if (!f.seek(m_logRead))
        return QList<Entry>();
    const QByteArray fresh = f.readAll();
    // Without a newline lastIndexOf gives -1, so end is 0 and nothing is kept. With m_logRead at
    // 100 and 50 fresh bytes whose last newline is at index 39, end is 40: the next read begins at
    // 140 and the last 10 bytes are an unfinished line.
    const int end = fresh.lastIndexOf('\n') + 1;  // complete lines only are kept
    Entry e;
    for (const QByteArray& raw : fresh.left(end).split('\n'))
        if (parseLogLine(raw, &e))
            m_logEntries << e;
    m_logRead += end;
    // A line the simulator is still writing counts as it stands, but is read again next time.
    QList<Entry> entries = m_logEntries;
    // Goes into the copy only: in m_logEntries the frame would stand twice once its line is
    // complete.
    if (end < fresh.size() && parseLogLine(fresh.mid(end), &e))
        entries << e;
    return entries;
}

QList<QByteArray> BoardSim::hostFrames() const
{
    QList<QByteArray> frames;
    for (const Entry& e : log())
        if (e.dir == QLatin1String("host>"))
            frames << e.bytes;
    return frames;
}

QByteArray BoardSim::boardFrame(int cmd, int d0, int d1, int d2, int d3)
{
    QByteArray f(8, 0);
    f[0] = char(0x5F);
    f[1] = char(cmd);
    f[2] = char(d0);
    f[3] = char(d1);
    f[4] = char(d2);
    f[5] = char(d3);
    // The sum covers the first six bytes and wraps at 256: 5F + 02 with zero data gives 61, 5F +
    // FF gives 5E.
    uchar sum = 0;
    for (int i = 0; i < 6; ++i)
        sum = uchar(sum + uchar(f[i]));
    f[6] = char(sum);
    f[7] = char(0xF5);
    return f;
}

// The text is meant for command(); the frame 5F 02 00 00 00 00 61 F5 becomes "raw
// 5f020000000061f5".
QString BoardSim::rawCommand(const QByteArray& bytes)
{
    return QStringLiteral("raw ") + QString::fromLatin1(bytes.toHex());
}

}
