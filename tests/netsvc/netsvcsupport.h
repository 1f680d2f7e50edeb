#pragma once
// Helpers of the network service tests: the agent laid into the program folder, HTTP requests
// through curl, processes by name, and a test re-run in private network and PID namespaces.
#include "engine/param_roi.h"
#include "periphsupport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace netsvctest {

// Copies the built agent to <folder>/cnt_net/pynet_monitor/pynet_monitor (default: the
// program folder).
QString layInAgent(const QString& folder = QString());
// Writes <program folder>/cnt_net/config.json.
void writeConfig(const QJsonObject& obj);

struct Reply {
    int exitCode = -1;
    QByteArray head;     // status line and header lines
    QJsonObject body;    // the parsed JSON body
};
// curl POST of a JSON body with the given User-Agent (the correlation id) to 127.0.0.1:port.
Reply post(quint16 port, const QString& path, const QJsonObject& body, const QString& id);

// A TCP connection to 127.0.0.1:port is accepted.
bool accepts(quint16 port);
// Pids of live (not zombie) processes named `name`, from /proc.
QList<qint64> processes(const QString& name);
QStringList commandLine(qint64 pid);

// Process 1 of a private PID namespace (the re-run of MM_IN_OWN_NET_AND_PID_NS).
bool pidNamespaceInit();

// One ROI result as the engine leaves it in the ROI result cache.
param_roi roi(int cam, int det, int index, int ok, int value = 10, int p1 = 20, int p2 = -1, int p3 = 0, int type = 0);

} // namespace netsvctest

// Re-runs the calling test in private network and PID namespaces with a /proc of their own,
// where the product's "killall -9" by name reaches only the test's processes.
#define MM_IN_OWN_NET_AND_PID_NS()                                                                    \
    do {                                                                                              \
        QString why_;                                                                                 \
        const periph::Netns where_ = periph::reRunInOwnNetns(                                         \
            &why_, {QStringLiteral("-n"), QStringLiteral("-p"), QStringLiteral("-f"), QStringLiteral("--mount-proc")}); \
        if (where_ == periph::Netns::Skipped)                                                         \
            GTEST_SKIP() << why_.toStdString();                                                       \
        if (where_ == periph::Netns::Done)                                                            \
            return;                                                                                   \
        ASSERT_TRUE(netsvctest::pidNamespaceInit());                                                  \
    } while (0)
