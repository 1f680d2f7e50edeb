#pragma once
// Keeps a listening server accepting after an accept has failed (the process out of descriptors).
// Qt's server then stops accepting, and its socket keeps that first error for good: resumed, it
// would stop again at the end of every later batch of connections. So the server listens anew on
// its address and port a second later, on a fresh socket (connections waiting in the old one's
// queue are reset; their peers connect again); a listen that fails is tried again a second later.
#include <QHostAddress>

#include <functional>

class QTcpServer;

// How many connections the kernel keeps waiting for an accept: as many as it allows
// (net.core.somaxconn, read, never written; kListenBacklog where it cannot be read). Qt's listen
// asks for 50: while the GUI thread serves a burst of sessions, the 128 peers a reactor holds
// reconnecting at once overflowed it, and a host opening connections as fast as it can kept it
// full; the kernel dropped the SYNs beyond it, so a plant client's new connection waited a second
// or three for its SYN to be sent again. A connection of a flooding host waiting in the queue
// costs an accept and a close (acceptInRounds), so a deep queue keeps nobody waiting long.
inline constexpr int kListenBacklog = 4096;
int listenBacklog();

// QTcpServer::listen with a queue of listenBacklog() waiting connections. Falls back to Qt's own
// listen where the socket cannot be made here.
bool listenDeep(QTcpServer* server, const QHostAddress& address, quint16 port);

// The server's connections are accepted here, not by Qt, at most perRound of them each time the
// listening socket is ready, so that a host opening connections as fast as it can never keeps the
// thread from the sessions it serves: their requests are read between two rounds. take gets each
// accepted descriptor (non-blocking, close-on-exec) and owns it. Set once the server listens; a
// failed accept takes the server's acceptError path (relistenAfterAcceptErrors), and the rounds
// go on on the socket listening anew.
void acceptInRounds(QTcpServer* server, int perRound, std::function<void(int fd)> take);

// The SYNs of a host (peerShareKey) go to a listening socket of their own on the server's port
// from now on, until kAsideMs have passed since it was last set aside: a host opening connections
// faster than it may fills that socket's queue (kAsideBacklog), of which kAsideRound are taken
// each round, and the server's queue stays free for everybody else. Of at most kAsideHosts hosts,
// the ones set aside last (acceptInRounds must have been set).
inline constexpr int kAsideMs = 10000;
inline constexpr int kAsideBacklog = 64;
inline constexpr int kAsideRound = 16;
inline constexpr int kAsideHosts = 32;
void setAside(QTcpServer* server, const QString& key);

// Call once the server listens; address and port as it was asked to listen on them (the port it
// got, when it was asked for 0). who names the server in the log.
void relistenAfterAcceptErrors(QTcpServer* server, const QHostAddress& address, quint16 port, const char* who);
