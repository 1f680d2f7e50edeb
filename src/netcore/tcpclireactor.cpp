#include "netcore/session.h"
#include "netcore/tcpreactor.h"

namespace DRQC {

TcpCliReactor::TcpCliReactor() = default;

TcpCliReactor::~TcpCliReactor()
{
    stopWorker();
    remove_ClientSession(-1);
}

bool TcpCliReactor::isRunning() const
{
    return workerActive();
}

bool TcpCliReactor::onStart()
{
    CQTcpSocket* socket;
    {
        QMutexLocker lock(&session_mutex);
        socket = new CQTcpSocket();
    }
    socket->connectToHost(address, port, QIODevice::ReadWrite);
    if (!socket->waitForConnected(kConnectWaitMs)) {
        // Deleted at once: the worker ends now and runs no event loop that could delete later.
        delete socket;
        return false;
    }
    adoptSocket(socket);
    return true;
}

void TcpCliReactor::onFinish()
{
    remove_ClientSession(-1);
}

bool TcpCliReactor::hasSession()
{
    QMutexLocker lock(&session_mutex);
    for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it)
        if (!it->isNull())
            return true;
    return false;
}

QList<int> TcpCliReactor::getAliveSession()
{
    bool stale = false;
    {
        QMutexLocker lock(&session_mutex);
        for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it)
            if (!it->isNull() && !(*it)->isWorking())
                stale = true;
    }
    // A connection that is no longer working is made again, outside the lock (the restart
    // stops the worker, whose finish takes it); the new session's index is reported. Not
    // from the worker itself, which cannot wait for its own end.
    if (stale && !inWorkerThread())
        reAction(address, port);
    return TcpReactor::getAliveSession();
}

} // namespace DRQC
