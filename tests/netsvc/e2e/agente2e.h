#pragma once
// Helpers of the agent link's end-to-end tests: the test re-run in private PID, network and IPC
// namespaces, the appliance's stand-ins and agent control socket, the reports our agent kept, and
// POSTs to the HTTP API.
#include "support/appliance.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace agente2e {

// Where the calling test runs: re-run in the namespaces (Done: the child's outcome has been
// reported), Inside them, or Skipped (why says why). The re-run may take timeoutMs.
enum class Where { Done, Inside, Skipped };
Where enterNamespaces(QString* why, int timeoutMs = 170000);

// The real killall and ipcrm through stand-ins (the command runner refuses them otherwise under
// test), and the agent's control socket (MM_AGENT_CONTROL), set in the appliance's environment.
void useRealAgent(mmtest::Appliance& app);
QString controlSocket(const mmtest::Appliance& app);
// A line to the agent's control socket; its answer ("ok", "error") or "not connected".
QByteArray control(const mmtest::Appliance& app, const QByteArray& line);

struct Report {
    QDateTime time;    // when the agent received it
    QString path;
    QString id;        // the request's User-Agent
    QJsonObject body;
};
// The reports our agent kept (all, or those of one path), oldest first.
QList<Report> reports(const mmtest::Appliance& app, const QString& path = QString());

// POST of an empty JSON object to /v18/http/<route> on port 10100: status and JSON body.
int api(const QString& route, QJsonObject* body = nullptr);

} // namespace agente2e

#define MM_AGENT_E2E_NAMESPACES()                                           \
    do {                                                                    \
        QString why_;                                                       \
        const agente2e::Where where_ = agente2e::enterNamespaces(&why_);    \
        if (where_ == agente2e::Where::Skipped)                             \
            GTEST_SKIP() << why_.toStdString();                             \
        if (where_ == agente2e::Where::Done)                                \
            return;                                                         \
    } while (0)
