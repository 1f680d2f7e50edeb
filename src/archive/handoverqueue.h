#pragma once
// A bounded first-in-first-out hand-over between the cycle's thread and a thread beside it,
// guarded by a std::mutex of its own that is held for one push or one take, never across other
// work. The inspection cycle hands its result pictures to the writer through one, and the writer
// hands what it stored back through another.
//
// The cycle's side never waits, not even for that mutex: a thread at the lowest priority can be
// kept off the cores for seconds at any instant, also inside a take. The cycle's side only ever
// tries the lock (pushFromCycle, takeFromCycle); what it cannot push at once waits in a list of
// its own and goes in with its next push or flush. The other side takes the lock as usual.
//
// A push into a full queue drops the oldest item first; the new item always enters. While the
// other side holds the lock the cycle's own list keeps the bound by itself (at most twice the
// bound wait then) and the oldest go at the next push that has the lock. The pusher is told, so that it can
// log what was lost, and every drop is counted. Items are moved in and out: an item is owned by
// one thread at a time. Header only: the record's thread-sanitizer test builds it without the
// rest of the archive.
#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

template <class T>
class HandOverQueue {
public:
    explicit HandOverQueue(int bound)
        : bound_(bound)
    {
    }

    // The cycle's side, one thread only: appends the item without waiting. True when an item was
    // dropped to keep the bound.
    bool pushFromCycle(T&& item)
    {
        pending_.push_back(std::move(item));
        return flushFromCycle();
    }

    // The cycle's side: what waits in its own list goes in, when the lock is free now. True when
    // an item was dropped to keep the bound.
    bool flushFromCycle()
    {
        std::deque<T> dropped;  // freed after the lock is let go
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            // Locked out: the own list keeps the bound by itself (the new item always enters);
            // the queue's oldest go once the lock is had.
            while (pending_.size() > limit()) {
                dropped.push_back(std::move(pending_.front()));
                pending_.pop_front();
            }
        } else {
            while (!pending_.empty()) {
                items_.push_back(std::move(pending_.front()));
                pending_.pop_front();
            }
            while (items_.size() > limit()) {
                dropped.push_back(std::move(items_.front()));
                items_.pop_front();
            }
            count_.store(int(items_.size()));
        }
        pendingCount_.store(int(pending_.size()));
        dropped_.fetch_add(int(dropped.size()));
        return !dropped.empty();
    }

    // The cycle's side: up to n of the oldest items into out when the lock is free now (false
    // and nothing taken when it is not).
    bool takeFromCycle(int n, std::vector<T>* out)
    {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        takeLocked(n, out);
        return true;
    }

    // The other side: appends the item, waiting for the lock. True when the oldest was dropped.
    bool push(T&& item)
    {
        T dropped;  // freed after the lock is let go
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (items_.size() >= limit()) {
                dropped = std::move(items_.front());
                items_.pop_front();
                full = true;
            }
            items_.push_back(std::move(item));
            count_.store(int(items_.size()));
        }
        if (full)
            dropped_.fetch_add(1);
        return full;
    }

    // The other side: the oldest n items (fewer when fewer wait), oldest first.
    std::vector<T> take(int n)
    {
        std::vector<T> out;
        std::lock_guard<std::mutex> lock(mutex_);
        takeLocked(n, &out);
        return out;
    }

    // Either side, for a flush at the end: everything, the cycle's own list included (only from
    // the cycle's thread, or once that thread pushes no more).
    std::vector<T> takeAll()
    {
        std::vector<T> out;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            takeLocked(int(items_.size()), &out);
        }
        for (T& item : pending_)
            out.push_back(std::move(item));
        pending_.clear();
        pendingCount_.store(0);
        return out;
    }

    // Items waiting, without waiting for the lock (the queue's last count and the cycle's list).
    int size() const { return count_.load() + pendingCount_.load(); }

    // Items dropped to keep the bound since construction.
    int dropped() const { return dropped_.load(); }

    // The queue's lock, held as a taker stopped inside a take holds it (tests).
    std::unique_lock<std::mutex> holdLock() { return std::unique_lock<std::mutex>(mutex_); }

    // A copy of what waits, oldest first (tests, from the cycle's thread).
    std::vector<T> snapshot() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<T> out(items_.begin(), items_.end());
        out.insert(out.end(), pending_.begin(), pending_.end());
        return out;
    }

private:
    size_t limit() const { return size_t(std::max(bound_, 1)); }

    void takeLocked(int n, std::vector<T>* out)
    {
        const size_t k = std::min(items_.size(), size_t(std::max(n, 0)));
        out->reserve(out->size() + k);
        for (size_t i = 0; i < k; ++i) {
            out->push_back(std::move(items_.front()));
            items_.pop_front();
        }
        count_.store(int(items_.size()));
    }

    mutable std::mutex mutex_;
    std::deque<T> items_;          // guarded by mutex_
    std::deque<T> pending_;        // the cycle's thread's own
    const int bound_;
    std::atomic<int> count_{0};    // items_.size() as last left by a holder of the lock
    std::atomic<int> pendingCount_{0};
    std::atomic<int> dropped_{0};
};
