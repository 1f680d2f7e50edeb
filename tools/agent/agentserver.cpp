/*
 * Takes reports through the HTTP base class and passes them all to one handler, which logs the
 * report, forwards it if the platform connection is open, and then answers. Construction reads the
 * settings and registers the paths; listening and connecting begin with start(). The two
 * connections are retried independently, so reports are accepted and logged while the platform is
 * unreachable, but those are not forwarded later. Control lines change the state that the handler
 * and the heartbeat result read, so they take effect from the next report.
 */
#include "agentserver.h"

#include "settings/netserviceconfig.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

// Every report the appliance sends its agent.
const char* const kPaths[] = {
    "/inline/bymain/heartbeat",     "/inline/bymain/working_time_record", "/inline/bymain/detectonceinfo",
    "/inline/bymain/alarm_starttiming", "/inline/bymain/alarm_finishtiming", "/inline/bymain/alarmpicture",
    "/inline/bymain/recordoperate", "/inline/bymain/synctemplist",        "/inline/bymain/offervideomem",
};
const QString kHeartbeat = QStringLiteral("/inline/bymain/heartbeat");

} // namespace

AgentServer::AgentServer(const QString& settingsFile, const QString& logFile)
    : HttpManager(DRQT_TCP_SERVER)
    , logFile_(logFile)
{
    QJsonObject settings;
    NetServiceConfig::readObject(&settings, settingsFile);
    const QJsonValue name = settings.value(QStringLiteral("devicename"));
    devicename_ = name.isString() ? name.toString() : QString();
    serveraddr_ = settings.value(QStringLiteral("serveraddr")).toString();
    const QJsonValue port = settings.value(QStringLiteral("serverport"));
    // The port may be a JSON string or a number: "8080" and 8080 give the same result. A missing
    // value or text that is no number gives 0, which tryPlatform() takes as no platform
    // configured.
    serverport_ = quint16(port.isString() ? port.toString().toUInt() : port.toInt());
    needokimg_ = settings.value(QStringLiteral("agent_needokimg")).toBool(false);
    needvideo_ = settings.value(QStringLiteral("agent_needvideo")).toBool(false);

    for (const char* path : kPaths)
        handlers.insert(QString::fromLatin1(path), [this](CTask_FormData form) { handle(form); });

    platformTimer_.setInterval(kRetryMs);
    connect(&platformTimer_, &QTimer::timeout, this, &AgentServer::tryPlatform);
    // Whatever the platform sends is read and dropped, so it does not pile up in the socket's
    // buffer.
    connect(&platform_, &QTcpSocket::readyRead, this, [this] { platform_.readAll(); });
}

void AgentServer::start()
{
    tryListen();
    tryPlatform();
    // The timer keeps running after a successful connection, because its next tick after a
    // disconnection is what connects again.
    platformTimer_.start();
}

void AgentServer::tryListen()
{
    listening_ = startReactor(QHostAddress::LocalHost, kPort, DISPATCH_QUEUED);
    if (!listening_)
        QTimer::singleShot(kRetryMs, this, &AgentServer::tryListen);
}

void AgentServer::tryPlatform()
{
    const QHostAddress addr(serveraddr_);
    // QHostAddress parses literal IP addresses and does no name lookup, so a host name counts as
    // null here. The state check leaves an open connection, or an attempt still under way,
    // undisturbed.
    if (addr.isNull() || serverport_ == 0 || platform_.state() != QAbstractSocket::UnconnectedState)
        return;
    platform_.connectToHost(addr, serverport_);
}

QJsonObject AgentServer::heartbeatResult() const
{
    const bool cntserver = platform_.state() == QAbstractSocket::ConnectedState;
    QJsonObject result;
    result.insert(QStringLiteral("cntserver"), cntserver);
    result.insert(QStringLiteral("register"), cntserver && !devicename_.isEmpty());
    result.insert(QStringLiteral("needokimg"), needokimg_);
    result.insert(QStringLiteral("needvideo"), needvideo_);
    // Inserted last, so a test's flag replaces the computed value of the same name: {"register":
    // 1} sends the number 1 while "cntserver" keeps its real value.
    for (auto it = flags_.constBegin(); it != flags_.constEnd(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

void AgentServer::handle(const CTask_FormData& form)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    entry.insert(QStringLiteral("path"), form.url);
    entry.insert(QStringLiteral("id"), form.uuid);
    entry.insert(QStringLiteral("body"), form.json);
    // Compact JSON has no line breaks of its own and escapes those inside strings, so the newline
    // added here is the only one in each record.
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    keep(line);
    if (platform_.state() == QAbstractSocket::ConnectedState)
        platform_.write(line);

    if (silent_)
        return;
    if (form.url != kHeartbeat) {
        callback_immediately(form, 200, QString());
        return;
    }
    CTask_FormData reply;
    // The request's uuid and session_index are carried over to tie this asynchronous reply to its
    // request.
    reply.uuid = form.uuid;
    reply.session_index = form.session_index;
    reply.json = heartbeatResult();
    sendAsync(reply);
}

void AgentServer::keep(const QByteArray& line)
{
    // The size is tested before writing: with 1,048,000 bytes kept, a 600-byte line would pass the
    // limit of 1,048,576, so the file moves aside and the line starts a new one. The older ".1"
    // must go first, since QFile::rename() does not overwrite.
    if (QFileInfo(logFile_).size() + line.size() > kLogMaxBytes) {
        QFile::remove(logFile_ + QStringLiteral(".1"));
        QFile::rename(logFile_, logFile_ + QStringLiteral(".1"));
    }
    QFile f(logFile_);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(line);
}

bool AgentServer::listenControl(const QString& path)
{
    QLocalServer::removeServer(path);  // left by an agent killed before this one
    auto* server = new QLocalServer(this);
    if (!server->listen(path))
        return false;
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // One readyRead may bring several lines or part of one; an unfinished line stays
                // buffered until its newline arrives.
                while (socket->canReadLine())
                    socket->write(control(socket->readLine().trimmed()) + '\n');
            });
        }
    });
    return true;
}

QByteArray AgentServer::control(const QByteArray& line)
{
    if (line == "silence on" || line == "silence off") {
        setSilent(line == "silence on");
        return "ok";
    }
    if (line.startsWith("flags")) {
        const QJsonDocument doc = QJsonDocument::fromJson(line.mid(5).trimmed());
        // Bare "flags" is accepted although it parses to no object: doc.object() is then empty,
        // which clears the overrides. "flags []" gives an error and leaves the current flags
        // unchanged.
        if (!doc.isObject() && !line.mid(5).trimmed().isEmpty())
            return "error";
        setFlags(doc.object());
        return "ok";
    }
    return "error";
}
