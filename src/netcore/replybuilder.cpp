#include "netcore/replybuilder.h"
#include "platform/sys/workthreads.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>

namespace {

// Takes the JSON text of the value off `left` (strings and keys by their length, other values
// by a few bytes), no further than down to 0; nesting deeper than anything a service builds
// counts as all.
void spend(const QJsonValue& v, qint64& left, int depth)
{
    if (left <= 0)
        return;
    if (depth > 64) {
        left = 0;
        return;
    }
    switch (v.type()) {
    case QJsonValue::String:
        left -= v.toString().size() + 3;
        break;
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        left -= 2;
        for (auto it = o.constBegin(); it != o.constEnd() && left > 0; ++it) {
            left -= it.key().size() + 4;
            spend(it.value(), left, depth + 1);
        }
        break;
    }
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        left -= 2;
        for (auto it = a.constBegin(); it != a.constEnd() && left > 0; ++it)
            spend(*it, left, depth + 1);
        break;
    }
    default:
        left -= 6;
        break;
    }
}

} // namespace

ReplyBuilder::ReplyBuilder(std::function<void(const SCI_ExecObj_Send&)> deliver)
    : deliver_(std::move(deliver))
    , pool_(std::make_unique<BesidePool>())
{
    pool_->setMaxThreadCount(kBuilders);
    pool_->setExpiryTimeout(30000);
}

ReplyBuilder::~ReplyBuilder()
{
    stop();
}

bool ReplyBuilder::isLarge(const CTask_FormData& form)
{
    if (form.getTaskPkgType() != 1)
        return false;
    qint64 left = kLargeBytes;
    spend(QJsonValue(form.json), left, 0);
    return left <= 0;
}

bool ReplyBuilder::take(const SCI_ExecObj_Send& send, bool large, int session, const QString& key,
                        const QString& peerHost)
{
    QMutexLocker lock(&mutex_);
    if (stopped_ || (!large && !held_.contains(session)))
        return false;
    Peer& peer = peers_[key];
    peer.items.append(Item{send, session, peerHost});
    ++held_[session];
    // A peer whose record is being built takes its next turn once that one is delivered.
    if (peer.items.size() == 1 && !peer.building)
        turns_.append(key);
    if (running_ < kBuilders && !turns_.isEmpty()) {
        ++running_;
        pool_->start([this] { run(); });
    }
    return true;
}

void ReplyBuilder::run()
{
    QMutexLocker lock(&mutex_);
    while (!stopped_ && !turns_.isEmpty()) {
        const QString key = turns_.takeFirst();
        Item item;
        {
            Peer& peer = peers_[key];
            item = peer.items.takeFirst();
            peer.building = true;
        }
        lock.unlock();
        if (item.send.form.getTaskPkgType() <= 1)
            item.send.buildWhole(item.peerHost);
        // Delivered before the session's count goes down: what is sent to it meanwhile comes
        // here and leaves after this one.
        const int session = item.session;
        deliver_(item.send);
        item = Item();  // the built bytes go with the last copy, outside the lock
        lock.relock();
        auto held = held_.find(session);
        if (held != held_.end() && --*held <= 0)
            held_.erase(held);
        auto peer = peers_.find(key);
        if (peer == peers_.end())
            continue;
        peer->building = false;
        if (peer->items.isEmpty())
            peers_.erase(peer);
        else
            turns_.append(key);
    }
    --running_;
}

void ReplyBuilder::stop()
{
    {
        QMutexLocker lock(&mutex_);
        stopped_ = true;
        turns_.clear();
        for (auto it = peers_.begin(); it != peers_.end();) {
            if (it->building) {
                it->items.clear();
                ++it;
            } else {
                it = peers_.erase(it);
            }
        }
    }
    pool_->waitForDone();
}
