/*
 * Keeps a list of database writers and has a copy made by the first whose `writes` accepts the
 * path. One non-recursive mutex covers the list and the callbacks, so a callback that calls back
 * into these functions would deadlock.
 */
#include "core/livedatabases.h"

#include <QMutex>
#include <QVector>

namespace livedatabases {

namespace {

struct Writer {
    const void* owner;
    Writes writes;
    Copy copy;
};

// Held while a copy runs, so that its writer cannot go meanwhile.
QMutex gLiveMutex;
QVector<Writer> gLiveWriters;

}  // namespace

void add(const void* owner, Writes writes, Copy copy)
{
    QMutexLocker lock(&gLiveMutex);
    gLiveWriters.append({owner, std::move(writes), std::move(copy)});
}

void drop(const void* owner)
{
    QMutexLocker lock(&gLiveMutex);
    // Going backwards, a removal does not shift the entries still to be checked.
    for (int i = gLiveWriters.size() - 1; i >= 0; --i)
        if (gLiveWriters.at(i).owner == owner)
            gLiveWriters.remove(i);
}

bool copyByWriter(const QString& path, const QString& to, QString* why, bool* handled)
{
    QMutexLocker lock(&gLiveMutex);
    for (const Writer& w : qAsConst(gLiveWriters)) {
        if (w.writes(path)) {
            *handled = true;
            return w.copy(to, why);
        }
    }
    *handled = false;
    return false;
}

}  // namespace livedatabases
