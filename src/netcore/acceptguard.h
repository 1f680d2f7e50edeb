#pragma once
// Keeps a listening server accepting after an accept has failed (the process out of descriptors).
// Qt's server then stops accepting, and its socket keeps that first error for good: resumed, it
// would stop again at the end of every later batch of connections. So the server listens anew on
// its address and port a second later, on a fresh socket (connections waiting in the old one's
// queue are reset; their peers connect again); a listen that fails is tried again a second later.
#include <QHostAddress>

class QTcpServer;

// How many connections the kernel keeps waiting for an accept. Qt's listen asks for 50: while
// the GUI thread serves a burst of sessions, the 128 peers a reactor holds reconnecting at once
// overflowed it, and the kernel dropped the SYNs beyond it, so a plant client's new connection
// waited a second or three for its SYN to be sent again. Room for all of them twice over; a deeper
// queue would only keep a client waiting behind more of a flooding host's connections.
inline constexpr int kListenBacklog = 256;

// QTcpServer::listen with a queue of kListenBacklog waiting connections (the kernel may cut it to
// net.core.somaxconn). Falls back to Qt's own listen where the socket cannot be made here.
bool listenDeep(QTcpServer* server, const QHostAddress& address, quint16 port);

// Call once the server listens; address and port as it was asked to listen on them (the port it
// got, when it was asked for 0). who names the server in the log.
void relistenAfterAcceptErrors(QTcpServer* server, const QHostAddress& address, quint16 port, const char* who);
