#pragma once
// Keeps a listening server accepting after an accept has failed (the process out of descriptors).
// Qt's server then stops accepting, and its socket keeps that first error for good: resumed, it
// would stop again at the end of every later batch of connections. So the server listens anew on
// its address and port a second later, on a fresh socket (connections waiting in the old one's
// queue are reset; their peers connect again); a listen that fails is tried again a second later.
#include <QHostAddress>

class QTcpServer;

// Call once the server listens; address and port as it was asked to listen on them (the port it
// got, when it was asked for 0). who names the server in the log.
void relistenAfterAcceptErrors(QTcpServer* server, const QHostAddress& address, quint16 port, const char* who);
