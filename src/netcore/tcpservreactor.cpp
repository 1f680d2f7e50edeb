#include "core/publictools.h"
#include "netcore/acceptguard.h"
#include "netcore/session.h"
#include "netcore/tcpreactor.h"

#include <QThreadPool>

#include <unistd.h>

namespace DRQC {

TcpServReactor::TcpServReactor() = default;

TcpServReactor::~TcpServReactor()
{
    stopWorker();
    QMutexLocker lock(&session_mutex);
    server.reset();
}

bool TcpServReactor::isRunning() const
{
    {
        QMutexLocker lock(&session_mutex);
        if (!server)
            return false;
    }
    return curtime_qint64_2_int() - alive_tick.load() < 200;
}

bool TcpServReactor::onStart()
{
    CQTcpServer* srv;
    {
        QMutexLocker lock(&session_mutex);
        server = std::make_shared<CQTcpServer>();
        srv = server.get();
    }
    if (!listenDeep(srv, address, port)) {
        qWarning() << "TcpServReactor: listen on" << address.toString() << port << "failed:" << srv->errorString();
        QMutexLocker lock(&session_mutex);
        server.reset();
        return false;
    }
    port = srv->serverPort();
    relistenAfterAcceptErrors(srv, address, port, "TcpServReactor");
    acceptInRounds(srv, kAcceptRound, [this](int fd) { takeAccepted(fd); });
    return true;
}

void TcpServReactor::takeAccepted(int fd)
{
    // A host over its rate goes on at a queue of its own, where its SYNs, not others', are dropped.
    QString key;
    if (refusedOverRate(fd, &key)) {
        setAside(server.get(), key);
        return;
    }
    // Owned by the server until a session takes it, as a socket Qt's accept made would be.
    auto* socket = new QTcpSocket(server.get());
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return;
    }
    adoptSocket(socket, true);
}

void TcpServReactor::onFinish()
{
    remove_ClientSession(-1);
    std::shared_ptr<CQTcpServer> gone;
    {
        QMutexLocker lock(&session_mutex);
        gone.swap(server);
    }
    gone.reset();
}

} // namespace DRQC
