#pragma once
// How long the calling thread has run, and how long it has stood ready on the run queue while
// other threads had the cores, since it began (the kernel's schedstat for the thread). A gap in
// a thread's work less the time it stood ready is its own standstill: running, or asleep in a
// wait it entered.
#include <QByteArray>

struct ThreadSched {
    qint64 cpuNs = 0;
    qint64 queuedNs = 0;
};

// Both 0 where the kernel does not tell.
ThreadSched threadSchedNow();
// The same of any thread, from its schedstat file (/proc/<pid>/task/<tid>/schedstat).
ThreadSched threadSchedAt(const QByteArray& schedstatPath);

// A small file of /proc (up to 512 bytes) read whole with plain calls and trimmed, or an empty
// array.
QByteArray readProc(const QByteArray& path);
