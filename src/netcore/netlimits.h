#pragma once
// The bounds that keep one peer, or many, from exhausting the process through the TCP core:
// how long a message may stay incomplete, how far a peer may read ahead of its replies, how long
// and how many reply bytes it may leave untaken, how many body bytes all sessions may hold
// together, how many sessions a reactor keeps and how many of them one address may hold.
// Times are on the monotonic clock (Clock::monotonicMs), so tests can move them.
#include <QString>
#include <QtGlobal>

class QHostAddress;

struct NetLimits {
    int headTimeoutMs = 30000;             // a head incomplete this long, or a body that stalls as
                                           // long, closes its session
    int replyWaitMs = 60000;               // a request unanswered this long closes its session
    int writeWaitMs = 30000;               // a peer that takes none of its reply bytes this long
                                           // loses its session; one that reads, however slowly, keeps it
    int idleSessionMs = 300000;            // an accepted connection with nothing asked, nothing to
                                           // write and no traffic this long is closed
    int maxPipelined = 64;                 // requests read ahead of their written replies
    qint64 maxUnsentBytes = 1024 * 1024;   // reply bytes the peer has not taken yet: no further
                                           // request of it is read until it takes them
    qint64 maxSessionQueuedBytes = 32 * 1024 * 1024;  // more than this untaken closes the session
    qint64 maxQueuedBytes = 64 * 1024 * 1024;  // untaken reply bytes of all sessions of a reactor:
                                           // beyond it the session whose peer has kept its replies
                                           // waiting longest is closed
    int smallBodyBytes = 64 * 1024;        // bodies up to this size need no share of the budget
    qint64 bodyBudgetBytes = 64 * 1024 * 1024;  // larger bodies being received, all sessions together
    int maxSessions = 128;                 // sessions of one reactor
    int readerReserve = 8;                 // of them, places only an address known to take its
                                           // replies may take (TcpReactor::tookRepliesLately)
    int maxSessionsPerAddress = 16;        // sessions one peer address may hold in one reactor
    int newConnectionsPerSecond = 20;      // connections an address holding two sessions or more
    int newConnectionBurst = 40;           // may open further, on average and at once; beyond
                                           // them they are closed as soon as accepted
    int stalledMs = 1000;                  // output that waited this long without the peer taking
                                           // any of it marks a session the first to go for a newcomer
    int newcomerWaitMs = 3000;             // a newcomer finding every session taken and none to
                                           // spare waits this long for a place before it is refused

    static NetLimits get();
    static void set(const NetLimits& limits);  // tests
};

// The peer a share is counted for: an IPv4 address (also when mapped into IPv6), or the /64
// network of an IPv6 address, which one host may fill with addresses of its own at will.
QString peerShareKey(const QHostAddress& address);
