#pragma once
// A holder of no value or exactly one, shared by the GUI thread and the result-image writer's
// thread, guarded by its own std::mutex. The same operations as the transport's CVariant; the
// lock is a plain std::mutex so that the two threads' use of it can be checked by the thread
// sanitizer (Debian's Qt library hides what its own mutex does under contention).
#include <QList>
#include <mutex>
#include <utility>

template <typename T>
class SharedRecord {
public:
    QList<T> value_list;        // empty: no value; otherwise the value is the only element
    mutable std::mutex mutex;   // guards value_list

    SharedRecord() = default;
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;

    void setValue(T value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        value_list.clear();
        value_list.append(std::move(value));
    }
    // A copy of the held value taken under the mutex (a default T when nothing is held).
    T getValue() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return value_list.isEmpty() ? T() : value_list.first();
    }
    // Copies the held value into *out; false (and *out untouched) when nothing is held.
    bool copyValue(T* out) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (value_list.isEmpty())
            return false;
        *out = value_list.first();
        return true;
    }
    bool hasValue() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return !value_list.isEmpty();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        value_list.clear();
    }
    // Read-modify-write of the held value under the mutex; false (f not called) when empty.
    template <typename F>
    bool update(F f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (value_list.isEmpty())
            return false;
        f(value_list.first());
        return true;
    }
};
