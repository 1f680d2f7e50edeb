#pragma once
// Helpers of the datagram, discovery and WebSocket tests: a log catcher, free ports, plain
// datagram peers, and private network namespaces (a test that re-runs itself inside one, and
// a second namespace joined to it by veth pairs).
#include "support/loglines.h"
#include "support/qstringprint.h"
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace periph {

// Collects every log line (any level, any thread) while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    int count(const QString& part) const;  // lines that contain part
    // Waits (processing events) until a line contains part.
    bool waitFor(const QString& part, int timeoutMs = 5000) const;
    void clear();
};

quint16 freeUdpPort();
quint16 freeTcpPort();

// A plain datagram socket for the test thread.
class UdpPeer {
public:
    explicit UdpPeer(const QString& ip = QStringLiteral("127.0.0.1"), quint16 port = 0, bool broadcast = false);
    ~UdpPeer();
    bool ok() const { return fd_ >= 0; }
    quint16 port() const;
    int sendTo(const QByteArray& bytes, const QString& ip, quint16 port);
    struct Datagram {
        QByteArray bytes;
        QString fromIp;
        quint16 fromPort = 0;
    };
    // Waits for the next datagram (events are processed meanwhile).
    bool next(Datagram* out, int timeoutMs = 3000);
    // All datagrams that arrive within ms.
    QList<Datagram> collect(int ms);

private:
    int fd_ = -1;
};

// Runs a program and returns its exit code (-1 when it could not run); out gets stdout+stderr.
int run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 20000);
int sh(const QString& command, QByteArray* out = nullptr, int timeoutMs = 20000);

// Where the current test runs with respect to its private network namespace.
enum class Netns { Inside, Done, Skipped };

// Outside a namespace: runs the current test again in a private network namespace
// (unshare -n) and reports the child's outcome as failures of this test (Done), or Skipped
// with a reason where namespaces are not allowed. Inside (the re-run): brings up lo, makes
// system paths under /proc reach the real /proc of the namespace, and returns Inside.
// unshareArgs: the namespaces to make (a private PID namespace as well, for instance).
Netns reRunInOwnNetns(QString* why, const QStringList& unshareArgs = {QStringLiteral("-n")}, int timeoutMs = 170000);

// A second network namespace, held by a sleeping process, joined to the current namespace
// by veth pairs. Everything it made goes when it is destroyed.
class PeerNamespace {
public:
    PeerNamespace();
    ~PeerNamespace();
    bool ok() const { return pid_ > 0; }
    qint64 pid() const { return pid_; }
    // Adds a veth pair: `local` here with localMac and localCidr, `remote` in the peer
    // namespace with remoteMac and remoteCidr; both up.
    bool addLink(const QString& local, const QString& localMac, const QString& localCidr, const QString& remote,
                 const QString& remoteMac, const QString& remoteCidr);
    // Runs a shell command inside the peer namespace.
    int exec(const QString& command, QByteArray* out = nullptr);
    // Starts a program inside the peer namespace.
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& args,
                                    const QProcessEnvironment& env);

private:
    qint64 pid_ = -1;
    QProcess holder_;
    QStringList links_;
};

// Takes every descriptor number free below the highest one in use and lowers the process's soft
// limit just above it: nothing more can be opened (a server's accept fails) until release(). For a
// test that runs in a child process of its own (MM_IN_OWN_NETNS).
class DescriptorsExhausted {
public:
    DescriptorsExhausted();
    ~DescriptorsExhausted();
    bool ok() const { return ok_; }
    void release();

private:
    QList<int> fillers_;
    long long savedLimit_ = -1;
    bool ok_ = false;
};

// A host connects 40 times to 127.0.0.1:port while this process can open no descriptor, until
// the server listening there has logged that its accept failed; then descriptors are free again,
// the host goes, and the server has logged that it listens anew. False, with why, when one of
// these did not come. Log lines are read through log.
bool connectWhileExhausted(quint16 port, const mmtest::LogLines& log, QString* why);

} // namespace periph

// Re-runs the calling test in a private network namespace and returns, unless already inside.
#define MM_IN_OWN_NETNS()                                                  \
    do {                                                                   \
        QString why_;                                                      \
        const periph::Netns where_ = periph::reRunInOwnNetns(&why_);       \
        if (where_ == periph::Netns::Skipped)                              \
            GTEST_SKIP() << why_.toStdString();                            \
        if (where_ == periph::Netns::Done)                                 \
            return;                                                        \
    } while (0)

