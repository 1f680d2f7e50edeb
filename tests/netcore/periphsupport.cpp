/*
 * Gives network tests their fixtures: captured log lines, free ports and UDP sockets, bounded runs
 * of external programs, network namespaces, and a process with no descriptors left. Log captures
 * share one process-wide buffer behind a mutex. The namespace code is layered: sh goes through
 * run, PeerNamespace::exec enters the peer's namespace with nsenter through run, and addLink needs
 * the process id that the constructor stores. Waits are bounded by timeouts, and failures come
 * back as return values, a reason in why, or gtest failures.
 */
#include "periphsupport.h"

#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace periph {

// ---------------------------------------------------------------- log lines

namespace {
QMutex gLogMutex;
QStringList gLogLines;
QtMessageHandler gPreviousHandler = nullptr;
// Number of live LogCapture objects; the handler is swapped only on the way from 0 to 1 and back
// from 1 to 0.
int gCaptures = 0;

// Replaces the previous handler without calling it, so messages are stored and not printed while a
// capture lives. Messages can come from several threads, hence the lock.
void collect(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker lock(&gLogMutex);
    gLogLines << msg;
}
} // namespace

// Nested captures share the buffer: only the outermost clears it and installs the handler, so an
// inner capture also sees lines logged before it was created.
LogCapture::LogCapture()
{
    QMutexLocker lock(&gLogMutex);
    if (gCaptures++ == 0) {
        gLogLines.clear();
        gPreviousHandler = qInstallMessageHandler(collect);
    }
}

// The previous handler returns only when the last capture goes. The collected lines stay until the
// next outermost capture clears them.
LogCapture::~LogCapture()
{
    QMutexLocker lock(&gLogMutex);
    if (--gCaptures == 0)
        qInstallMessageHandler(gPreviousHandler);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&gLogMutex);
    return gLogLines;
}

// Counts lines containing the text, not occurrences, on the copy that lines() returns. It must not
// take gLogMutex itself, because lines() does and the mutex is not recursive.
int LogCapture::count(const QString& part) const
{
    int n = 0;
    for (const QString& l : lines())
        if (l.contains(part))
            ++n;
    return n;
}

bool LogCapture::waitFor(const QString& part, int timeoutMs) const
{
    return mmtest::waitUntil([&] { return count(part) > 0; }, timeoutMs);
}

// Empties the buffer for every live capture, not just this one. Call it before an action so that
// waitFor cannot match an older line.
void LogCapture::clear()
{
    QMutexLocker lock(&gLogMutex);
    gLogLines.clear();
}

// ---------------------------------------------------------------- ports and peers

quint16 freeUdpPort()
{
    // The socket closes on return, which lets the caller bind the port; the number is not reserved
    // in the meantime.
    UdpPeer p;
    return p.port();
}

quint16 freeTcpPort()
{
    QTcpServer s;
    // Port 0 makes the system choose a port, and serverPort() then reports it.
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Opens and binds the socket. If either step fails, fd_ is negative and port() returns 0, which is
// how a caller can notice.
UdpPeer::UdpPeer(const QString& ip, quint16 port, bool broadcast)
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0)
        return;
    const int on = 1;
    if (broadcast)
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Non-blocking, so that next() can alternate between reading and running the Qt event loop.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // inet_addr takes numeric IPv4 addresses only; host names are not resolved.
    a.sin_addr.s_addr = inet_addr(ip.toLatin1().constData());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

UdpPeer::~UdpPeer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Asks the kernel instead of remembering the constructor's argument, since binding to port 0 gets
// a number only at bind time.
quint16 UdpPeer::port() const
{
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

int UdpPeer::sendTo(const QByteArray& bytes, const QString& ip, quint16 port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(ip.toLatin1().constData());
    return int(::sendto(fd_, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a));
}

// Tries to receive, then runs Qt events and polls, about 5 ms each, until a datagram arrives or
// the time is up. At least one attempt is made even with a timeout of 0, and out is left untouched
// on false.
bool UdpPeer::next(Datagram* out, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut.
        QByteArray buf(70000, '\0');
        sockaddr_in from;
        socklen_t len = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buf.data(), size_t(buf.size()), 0, reinterpret_cast<sockaddr*>(&from), &len);
        // Zero is a valid result here: an empty datagram counts as received.
        if (got >= 0) {
            buf.truncate(int(got));
            out->bytes = buf;
            out->fromIp = QString::fromLatin1(inet_ntoa(from.sin_addr));
            out->fromPort = ntohs(from.sin_port);
            return true;
        }
        if (t.elapsed() > timeoutMs)
            return false;
        // Lets objects living in this thread handle their own sockets and timers; without it, code
        // under test in the same thread could not answer while we wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 5);
    }
}

// Waits out the whole window even after datagrams have arrived. With ms = 100 and one received at
// 30, the next wait gets at most 70.
QList<UdpPeer::Datagram> UdpPeer::collect(int ms)
{
    QList<Datagram> all;
    QElapsedTimer t;
    t.start();
    Datagram d;
    while (t.elapsed() < ms) {
        // The clock may pass ms between the loop test and this line, so the remainder is kept at 1
        // or more.
        if (next(&d, int(qMax<qint64>(1, ms - t.elapsed()))))
            all << d;
    }
    return all;
}

// ---------------------------------------------------------------- programs

int run(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs)
{
    // Returns the exit code, or -1 when the program did not start, ran out of time or crashed.
    // Standard error is merged into out, which is not written if the start fails.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        // The killed program is reaped first, so that out also holds what it printed before the
        // timeout.
        p.kill();
        p.waitForFinished(2000);
        if (out)
            *out = p.readAll();
        return -1;
    }
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int sh(const QString& command, QByteArray* out, int timeoutMs)
{
    return run(QStringLiteral("sh"), {QStringLiteral("-c"), command}, out, timeoutMs);
}

// ---------------------------------------------------------------- namespaces

namespace {
QString netnsOf(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/ns/net").arg(pid)).symLinkTarget();
}
} // namespace

// Runs twice per test. The outer call starts this same executable under unshare with only the
// current test selected, and returns Done or Skipped; the inner call, recognised by MM_IN_NETNS,
// returns Inside, and the test body should go on only then.
Netns reRunInOwnNetns(QString* why, const QStringList& unshareArgs, int timeoutMs)
{
    if (!qEnvironmentVariableIsEmpty("MM_IN_NETNS")) {
        QByteArray out;
        if (sh(QStringLiteral("ip link set lo up"), &out) != 0) {
            // The outer process searches the child's output for this marker, so both spellings
            // must stay the same.
            printf("NETNS-UNAVAILABLE\n");
            *why = QStringLiteral("cannot bring up lo in a private namespace: ") + QString::fromLocal8Bit(out);
            return Netns::Skipped;
        }
        // The interface query reads the routing table of this namespace.
        QFile::link(QStringLiteral("/proc"), mmtest::sysRoot() + QStringLiteral("/proc"));
        return Netns::Inside;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) {
        *why = QStringLiteral("unshare not available: network namespace tests skipped");
        return Netns::Skipped;
    }
    // Non-null only while a test is running, so this function must be called from within a test.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                                     QString::fromLatin1(info->name()));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MM_IN_NETNS"), QStringLiteral("1"));
    // The host's namespace: the command runner lets network commands run only elsewhere.
    if (!env.contains(QStringLiteral("MM_HOST_NETNS"))) {
        char buf[128];
        // readlink does not terminate the buffer, so the string is built from the length it
        // returns.
        const ssize_t n = ::readlink("/proc/self/ns/net", buf, sizeof buf - 1);
        if (n > 0)
            env.insert(QStringLiteral("MM_HOST_NETNS"), QString::fromLatin1(buf, int(n)));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                unshareArgs + QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + filter});
#ifdef MM_TEST_TIME_FACTOR
    timeoutMs *= MM_TEST_TIME_FACTOR;  // a sanitizer build's test runs several times longer
#endif
    const bool finished = child.waitForStarted(10000) && child.waitForFinished(timeoutMs);
    if (!finished) {
        child.kill();
        child.waitForFinished(3000);
    }
    const QByteArray out = child.readAll();
    // Tells a refused namespace from a failing test: either the inner run printed its marker, or
    // unshare itself complained before the test could start.
    if (out.contains("NETNS-UNAVAILABLE") || (child.exitCode() != 0 && out.startsWith("unshare:"))) {
        *why = QStringLiteral("network namespaces are not allowed here: ") + QString::fromLocal8Bit(out.right(300));
        return Netns::Skipped;
    }
    // A skipped gtest exits with 0 like a passed one, so only the output shows it. The inner
    // reason is handed on, so that the outer test can skip with the same text.
    if (finished && child.exitCode() == 0 && out.contains("[  SKIPPED ] 1 test")) {
        const int at = out.indexOf("Skipped\n");
        *why = QString::fromLocal8Bit(at >= 0 ? out.mid(at, 300) : out.right(300));
        return Netns::Skipped;
    }
    // Failures are recorded against the outer test with the child's output. Done is returned even
    // then, and means the body must not run again here.
    EXPECT_TRUE(finished) << "the test did not end in its namespace:\n" << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    return Netns::Done;
}

PeerNamespace::PeerNamespace()
{
    // The sleep does no work; its process keeps the namespace alive for up to 300 seconds. unshare
    // replaces itself with it, so processId() names a process inside.
    holder_.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sleep"), QStringLiteral("300")});
    if (!holder_.waitForStarted(5000))
        return;
    const qint64 pid = holder_.processId();
    const QString own = netnsOf(QCoreApplication::applicationPid());
    if (!mmtest::waitUntil([&] { const QString ns = netnsOf(pid); return !ns.isEmpty() && ns != own; }, 5000))
        return;
    // Assigned only after the waits above succeed; exec and addLink depend on it, so it has to
    // precede the next line.
    pid_ = pid;
    exec(QStringLiteral("ip link set lo up"));
}

PeerNamespace::~PeerNamespace()
{
    // Deleting the local end of a veth pair removes the other end too.
    for (const QString& l : qAsConst(links_))
        sh(QStringLiteral("ip link del %1 2>/dev/null").arg(l));
    if (holder_.state() != QProcess::NotRunning) {
        holder_.kill();
        holder_.waitForFinished(3000);
    }
}

bool PeerNamespace::addLink(const QString& local, const QString& localMac, const QString& localCidr,
                            const QString& remote, const QString& remoteMac, const QString& remoteCidr)
{
    if (pid_ <= 0)
        return false;
    QByteArray out;
    // The first arg call fills %1 to %4 at once, then %5 takes the pid and %6 the local address.
    // Naming the pid after netns creates the remote end directly in the peer's namespace.
    if (sh(QStringLiteral("ip link add %1 address %2 type veth peer name %3 address %4 netns %5 && "
                          "ip addr add %6 dev %1 && ip link set %1 up")
               .arg(local, localMac, remote, remoteMac)
               .arg(pid_)
               .arg(localCidr),
           &out)
        != 0) {
        ADD_FAILURE() << "veth pair: " << out.toStdString();
        return false;
    }
    // Noted before the peer side is set up, so the destructor removes the pair even if that step
    // fails.
    links_ << local;
    if (exec(QStringLiteral("ip addr add %1 dev %2 && ip link set %2 up").arg(remoteCidr, remote), &out) != 0) {
        ADD_FAILURE() << "peer side of the veth pair: " << out.toStdString();
        return false;
    }
    return true;
}

// Enters only the network namespace of the holder; files and process ids are still those of the
// host.
int PeerNamespace::exec(const QString& command, QByteArray* out)
{
    return run(QStringLiteral("nsenter"),
               {QStringLiteral("-t"), QString::number(pid_), QStringLiteral("-n"), QStringLiteral("sh"),
                QStringLiteral("-c"), command},
               out);
}

// Returns without waiting for the start, and the caller owns the process. The program and its
// arguments bypass the shell and need no quoting; env replaces the whole environment.
std::unique_ptr<QProcess> PeerNamespace::start(const QString& program, const QStringList& args,
                                               const QProcessEnvironment& env)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->start(QStringLiteral("nsenter"),
             QStringList{QStringLiteral("-t"), QString::number(pid_), QStringLiteral("-n"), program} + args);
    return p;
}

} // namespace periph

namespace periph {

// Uses up the descriptors by filling the gaps and then lowering the soft limit to just above the
// highest one. With 0 to 4 and 7 open, it fills 5 and 6, gets 8, closes it and sets the limit to
// 8, so the next open fails.
DescriptorsExhausted::DescriptorsExhausted()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    savedLimit_ = static_cast<long long>(limit.rlim_cur);
    int highest = -1;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        highest = qMax(highest, name.toInt());
    // Every hole below the highest descriptor, filled.
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        // open returns the lowest free number, so a result above highest proves that no gap is
        // left.
        if (fd > highest) {
            ::close(fd);
            break;
        }
        fillers_ << fd;
    }
    limit.rlim_cur = rlim_t(highest + 1);
    ok_ = setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

DescriptorsExhausted::~DescriptorsExhausted()
{
    release();
}

// May be called early and again from the destructor: savedLimit_ = -1 and the emptied list make
// the second call do nothing.
void DescriptorsExhausted::release()
{
    if (savedLimit_ >= 0) {
        struct rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        // Only the soft limit was lowered, so raising it back to the old value needs no
        // privileges.
        limit.rlim_cur = rlim_t(savedLimit_);
        setrlimit(RLIMIT_NOFILE, &limit);
        savedLimit_ = -1;
    }
    for (int fd : qAsConst(fillers_))
        ::close(fd);
    fillers_.clear();
}

// Makes accept fail in this process, then checks through the log that the server recovers. The
// order matters: start the host, exhaust, connect, see the failure, release, see the new listening
// socket.
bool connectWhileExhausted(quint16 port, const mmtest::LogLines& log, QString* why)
{
    // The host's pipes are open before the descriptors run out; it connects when told to.
    QProcess host;
    // The shell waits for a line on standard input and then becomes the Python script; the path
    // after the command is its $0.
    host.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("read go; exec /usr/bin/python3 \"$0\" %1 40").arg(port),
                                      mmtest::sourceDir() + QStringLiteral("/tests/netsvc/modbus/holdmasters.py")});
    if (!host.waitForStarted(5000)) {
        *why = QStringLiteral("the host did not start");
        return false;
    }
    // Declared after host, so on an early return the limit is restored before the QProcess is
    // destroyed.
    DescriptorsExhausted full;
    if (!full.ok()) {
        *why = QStringLiteral("the descriptors could not be exhausted");
        return false;
    }
    host.write("go\n");
    // The kernel completes connections from the listen queue without accept, so the host can
    // connect while the server has no descriptor to give.
    if (!host.waitForReadyRead(20000) || host.readLine().trimmed() != "held 40") {
        *why = QStringLiteral("the host did not connect 40 times");
        return false;
    }
    if (!mmtest::waitUntil([&] { return log.count(QStringLiteral("accepting a connection failed")) > 0; }, 10000)) {
        *why = QStringLiteral("no accept failed");
        return false;
    }
    // The server needs a free descriptor to open its new socket, so this has to come before the
    // last wait.
    full.release();
    host.closeWriteChannel();
    host.waitForFinished(20000);
    // A second after the failure the server listens on a fresh socket.
    if (!mmtest::waitUntil([&] { return log.count(QStringLiteral("listening anew on")) > 0; }, 10000)) {
        *why = QStringLiteral("the server did not listen anew");
        return false;
    }
    return true;
}

} // namespace periph
