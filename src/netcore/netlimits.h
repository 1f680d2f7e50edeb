#pragma once
// The bounds that keep one peer, or many, from exhausting the process through the TCP core:
// how long a message may stay incomplete, how far a peer may read ahead of its replies, how
// many body bytes all sessions may hold together and how many sessions a reactor keeps.
// Times are on the monotonic clock (Clock::monotonicMs), so tests can move them.
#include <QtGlobal>

struct NetLimits {
    int headTimeoutMs = 30000;             // a head incomplete this long, or a body that stalls as
                                           // long, closes its session
    int replyWaitMs = 60000;               // a request unanswered this long closes its session
    int maxPipelined = 64;                 // requests read ahead of their written replies
    qint64 maxUnsentBytes = 1024 * 1024;   // reply bytes the peer has not taken yet
    int smallBodyBytes = 64 * 1024;        // bodies up to this size need no share of the budget
    qint64 bodyBudgetBytes = 64 * 1024 * 1024;  // larger bodies being received, all sessions together
    int maxSessions = 128;                 // sessions of one reactor

    static NetLimits get();
    static void set(const NetLimits& limits);  // tests
};
