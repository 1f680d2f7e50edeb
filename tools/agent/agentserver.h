#pragma once
// The remote-platform agent's service: takes the appliance's reports on 127.0.0.1:10431
// (HTTP/1.1 POSTs with JSON bodies under "/inline/bymain/"), answers each with the reply
// envelope and the heartbeat with the four link flags, keeps every report in a bounded file of
// JSON lines and forwards each, as the same line, to the platform server while a TCP connection
// to it is open.
//
// The settings come from the network service settings file named on the command line:
// "devicename", "serveraddr" and "serverport" (the platform server), and the agent's own
// "agent_needokimg" and "agent_needvideo" (booleans) for the heartbeat flags of those names.
// "cntserver" is true while the connection to the platform server is open, "register" while
// that holds and the device name is not empty.
//
// Tests steer the flags and make the agent fall silent through a control socket (a local socket
// named by the environment variable MM_AGENT_CONTROL, which the agent inherits from the
// appliance that starts it).
#include "netcore/httpmanager.h"

#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

class AgentServer : public HttpManager {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 10431;
    static constexpr int kRetryMs = 1000;          // listen and platform connection retries
    static constexpr qint64 kLogMaxBytes = 1 << 20;  // then the file moves to <file>.1

    AgentServer(const QString& settingsFile, const QString& logFile);
    // Starts listening (again every second until it succeeds: the agent killed before this one
    // may still hold the port) and connecting to the platform server.
    void start();

    QJsonObject heartbeatResult() const;
    bool listening() const { return listening_; }

    // Test control. Keys of `flags` replace those of the heartbeat's "result" (any JSON type,
    // so that a test can send a wrong one); an empty object ends that. While silent, reports are
    // kept but not answered.
    void setFlags(const QJsonObject& flags) { flags_ = flags; }
    QJsonObject flags() const { return flags_; }
    void setSilent(bool silent) { silent_ = silent; }
    // Listens on the local socket `path` for control lines: "flags <JSON object>", "silence on",
    // "silence off"; each is answered "ok" or "error".
    bool listenControl(const QString& path);
    QByteArray control(const QByteArray& line);

private:
    void handle(const CTask_FormData& form);
    void keep(const QByteArray& line);
    void tryListen();
    void tryPlatform();

    QString devicename_;
    QString serveraddr_;
    quint16 serverport_ = 0;
    bool needokimg_ = false;
    bool needvideo_ = false;
    QString logFile_;
    QTcpSocket platform_;
    QTimer platformTimer_;
    bool listening_ = false;
    QJsonObject flags_;
    bool silent_ = false;
};
