#pragma once
// What one peer of the network may make the appliance write, bounded per minute: log lines about
// its connections and requests, operation-log rows of its commands. A peer (an address) gets at
// most `perPeer` in a minute and all peers together at most `all`; what is left out is counted
// and told in one summary line per peer and minute, so a flood grows the disk by a few lines a
// minute however fast it comes, and nothing of it goes unmentioned.
//
// Any thread may ask. The table holds at most kPeersTracked addresses; further ones share one
// entry ("other peers").
#include <QHash>
#include <QMutex>
#include <QString>

class PeerQuota {
public:
    static constexpr qint64 kWindowMs = 60000;
    static constexpr int kPeersTracked = 256;

    // `what` names the things counted in the summary ("log line(s)").
    PeerQuota(const char* what, int perPeer, int all);

    // True when one more may be written for `peer` now; otherwise it is counted for the summary.
    bool admit(const QString& peer);
    // Writes the summaries of the minutes that have ended (admit does it too, at most once a
    // second); the reactors call it every second so that a peer that went quiet is told as well.
    void flush();

    // Log lines about a peer's connections and requests: 60 a minute per peer, 600 for all.
    static PeerQuota& logLines();

    // Tests: forgets every count and summary (the limits stay).
    void reset();

private:
    struct Window {
        qint64 start = 0;
        int admitted = 0;
        int dropped = 0;
    };
    void flushLocked(qint64 now);

    const QString what_;
    const int perPeer_;
    const int all_;
    QMutex mutex_;
    QHash<QString, Window> peers_;
    Window all_window_;
    qint64 last_flush_ = -1;
};

// A line about a peer, written only while the peer's log quota lasts:
//   if (peerLogAdmits(ip)) qInfo() << ...;
inline bool peerLogAdmits(const QString& peer)
{
    return PeerQuota::logLines().admit(peer);
}
