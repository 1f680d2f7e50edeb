#include "core/besideeventloop.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

bool runBesideEventLoop(const std::function<bool()>& work)
{
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [work] { return work(); }));
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}
