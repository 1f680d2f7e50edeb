/*
 * Counts what peers are let write, each in a window of its own and all together in another, under
 * one mutex. A request either raises both admitted counts or the peer's dropped count, and
 * flushLocked reports the drops when it removes an ended window.
 */
#include "netcore/peerquota.h"

#include "platform/sys/clock.h"

#include <QDebug>

namespace {
const QString kOtherPeers = QStringLiteral("other peers");
}

PeerQuota::PeerQuota(const char* what, int perPeer, int all)
    : what_(QString::fromUtf8(what))
    , perPeer_(perPeer)
    , all_(all)
{
}

PeerQuota& PeerQuota::logLines()
{
    static PeerQuota quota("log line(s)", 60, 600);
    return quota;
}

bool PeerQuota::admit(const QString& peer)
{
    const qint64 now = Clock::monotonicMs();
    QMutexLocker lock(&mutex_);
    // Ended windows go before the lookup, since admit itself never checks a peer window's age; one
    // may therefore serve up to a second beyond its minute.
    if (last_flush_ < 0 || now - last_flush_ >= 1000)
        flushLocked(now);
    auto it = peers_.find(peer);
    if (it == peers_.end()) {
        // The shared entry comes on top of the 256 tracked ones, and its peers share a single
        // perPeer_ allowance.
        const QString key = peers_.size() < kPeersTracked ? peer : kOtherPeers;
        it = peers_.find(key);
        if (it == peers_.end())
            it = peers_.insert(key, Window{now, 0, 0});
    }
    if (now - all_window_.start >= kWindowMs)
        all_window_ = Window{now, 0, 0};
    // A refusal by the common limit is also charged to the asking peer, even if it has used
    // nothing itself.
    if (it->admitted >= perPeer_ || all_window_.admitted >= all_) {
        ++it->dropped;
        return false;
    }
    ++it->admitted;
    ++all_window_.admitted;
    return true;
}

void PeerQuota::flush()
{
    QMutexLocker lock(&mutex_);
    flushLocked(Clock::monotonicMs());
}

void PeerQuota::flushLocked(qint64 now)
{
    last_flush_ = now;
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (now - it->start < kWindowMs) {
            ++it;
            continue;
        }
        if (it->dropped > 0)
            qInfo().noquote() << QStringLiteral("[net] %1: %2 %3 left out in the last %4 s (at most %5 a minute for one peer, %6 for all)")
                                     .arg(it.key())
                                     .arg(it->dropped)
                                     .arg(what_)
                                     .arg((now - it->start) / 1000)
                                     .arg(perPeer_)
                                     .arg(all_);
        it = peers_.erase(it);
    }
}

void PeerQuota::reset()
{
    QMutexLocker lock(&mutex_);
    peers_.clear();
    all_window_ = Window{};
    last_flush_ = -1;
}
