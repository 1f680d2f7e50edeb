/*
 * Runs a test beside the real agent and looks at it from outside. The namespaces are entered
 * first, then the environment is filled in before the appliance starts, so that the agent's
 * control socket has the path that control() connects to. Reports come from the agent's record
 * file, and the HTTP API is asked through curl.
 */
#include "agente2e.h"

#include "netsvcsupport.h"
#include "periphsupport.h"
#include "support/testsupport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>

namespace agente2e {

Where enterNamespaces(QString* why, int timeoutMs)
{
    // A new PID namespace holds only children, hence the fork (-f), and /proc is mounted anew so
    // that process lookups see just this namespace.
    const periph::Netns where = periph::reRunInOwnNetns(
        why, {QStringLiteral("-p"), QStringLiteral("-f"), QStringLiteral("--mount-proc"), QStringLiteral("-n"), QStringLiteral("-i")}, timeoutMs);
    if (where == periph::Netns::Skipped)
        return Where::Skipped;
    if (where == periph::Netns::Done)
        return Where::Done;
    // Without a private PID namespace, a killall by name would reach processes outside the test.
    if (!netsvctest::pidNamespaceInit()) {
        *why = QStringLiteral("not process 1 of a private PID namespace");
        return Where::Skipped;
    }
    return Where::Inside;
}

void useRealAgent(mmtest::Appliance& app)
{
    // The absolute path keeps the script from finding itself through PATH.
    const QString dir = QFileInfo(mmtest::installStandIn(QStringLiteral("killall"), "#!/bin/sh\nexec /usr/bin/killall \"$@\"\n")).path();
    mmtest::installStandIn(QStringLiteral("ipcrm"), "#!/bin/sh\nexec /usr/bin/ipcrm \"$@\"\n");
    app.options.env.insert(QStringLiteral("MM_STANDIN_DIR"), dir);
    app.options.env.insert(QStringLiteral("PATH"), dir + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    app.options.env.insert(QStringLiteral("MM_AGENT_CONTROL"), controlSocket(app));
}

QString controlSocket(const mmtest::Appliance& app)
{
    return app.path(QStringLiteral("agent.ctl"));
}

QByteArray control(const mmtest::Appliance& app, const QByteArray& line)
{
    QLocalSocket s;
    s.connectToServer(controlSocket(app));
    if (!s.waitForConnected(2000))
        return "not connected";
    s.write(line + '\n');
    s.flush();
    // Ends at a full line or after 2 s without new data; with no answer the result is empty.
    while (!s.canReadLine() && s.waitForReadyRead(2000)) {
    }
    return s.readLine().trimmed();
}

QList<Report> reports(const mmtest::Appliance& app, const QString& path)
{
    QList<Report> out;
    for (const QByteArray& line : mmtest::readFile(app.path(QStringLiteral("cnt_net/pynet_monitor/received.jsonl"))).split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Lines that do not parse, and the empty piece after the last newline, give an empty
        // object and are dropped.
        if (o.isEmpty() || (!path.isEmpty() && o.value(QStringLiteral("path")).toString() != path))
            continue;
        out << Report{QDateTime::fromString(o.value(QStringLiteral("time")).toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                      o.value(QStringLiteral("path")).toString(), o.value(QStringLiteral("id")).toString(),
                      o.value(QStringLiteral("body")).toObject()};
    }
    return out;
}

int api(const QString& route, QJsonObject* body)
{
    QByteArray out;
    periph::run(QStringLiteral("curl"),
                {QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), QStringLiteral("--max-time"),
                 QStringLiteral("10"), QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("-d"),
                 QStringLiteral("{}"), QStringLiteral("http://127.0.0.1:10100/v18/http/") + route},
                &out, 15000);
    // curl's -w puts the status on a line of its own after the body: {"result":1}, newline, 200
    // splits at 12 into the JSON and 200. No output at all gives status 0.
    const int split = out.lastIndexOf('\n');
    if (body)
        *body = QJsonDocument::fromJson(out.left(split)).object();
    return out.mid(split + 1).toInt();
}

} // namespace agente2e
