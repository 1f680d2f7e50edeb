#include "archive/saveimageworker.h"

#include "archive/copy2movedisk.h"
#include "netsvc/drq_netmn.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>

namespace {

SaveImageHandOff& defaultHandOff()
{
    static SaveImageHandOff handOff;
    return handOff;
}

} // namespace

// ---- hand-off ----

SaveImageHandOff::~SaveImageHandOff() = default;

void SaveImageHandOff::archive(const QString& dir, const QString& name, const QImage& image)
{
    Copy2MoveDisk::getInstance()->add_map_actqueue(dir, name, image);
}

void SaveImageHandOff::record(int camera, int detect, bool ok, const QString& path)
{
    DRQ_NETMN::getInstance()->add_PeriodRecord_Picture(camera, detect, ok, path);
}

// ---- writer ----

SaveImageWorker::SaveImageWorker(int okMax, int ngMax, QObject* parent)
    : QObject(parent), okMax(okMax), ngMax(ngMax), handOff(&defaultHandOff())
{
    qInfo() << "OK result image max count:" << okMax;
    qInfo() << "NG result image max count:" << ngMax;
}

SaveImageWorker::~SaveImageWorker() = default;

void SaveImageWorker::setHandOff(SaveImageHandOff* h)
{
    handOff = h ? h : &defaultHandOff();
}

int SaveImageWorker::queued()
{
    QMutexLocker lock(&mutex);
    return queue.size();
}

void SaveImageWorker::init()
{
    qRegisterMetaType<stru_saveImage>("stru_saveImage");
    timer = new QTimer(this);
    timer->setInterval(200);
    timer->setSingleShot(false);
    timer->setTimerType(Qt::CoarseTimer);
    connect(timer, &QTimer::timeout, this, &SaveImageWorker::processQueue);
    stopped = false;
    timer->start();
}

void SaveImageWorker::enqueue(const stru_saveImage& item)
{
    QMutexLocker lock(&mutex);
    if (queue.size() >= maxQueue) {
        qWarning("DBWriter queue full, dropping oldest record to keep memory bounded");
        queue.removeFirst();
    }
    queue.append(item);
}

void SaveImageWorker::processQueue()
{
    if (stopped)
        return;
    QList<stru_saveImage> batch;
    {
        QMutexLocker lock(&mutex);
        const int n = std::min(batchSize, int(queue.size()));
        batch = queue.mid(0, n);
        queue.erase(queue.begin(), queue.begin() + n);
    }
    SaveImageHandOff* out = handOff;
    for (const stru_saveImage& job : batch) {
        const bool written = writeJpeg(job);
        // The archive keeps its own copy of the picture, written or not; the network record only
        // names files that exist.
        out->archive(job.dir, job.name, job.image);
        if (written)
            out->record(job.camera, job.detect, job.isOk, job.filePath());
        prune(job.dir, job.isOk ? okMax : ngMax);
        QThread::msleep(10);
    }
}

void SaveImageWorker::cleanup()
{
    stopped = true;
    // The timer belongs to the writer's thread: it is stopped there.
    if (thread() == QThread::currentThread())
        stopTimer();
    else
        QMetaObject::invokeMethod(this, [this] { stopTimer(); }, Qt::QueuedConnection);

    for (;;) {
        stru_saveImage job;
        {
            QMutexLocker lock(&mutex);
            if (queue.isEmpty())
                break;
            job = queue.takeFirst();
        }
        qInfo().noquote() << job.filePath();
        writeJpeg(job);
    }
    qInfo("SaveImageWorker::cleanup");
    emit finished();
}

void SaveImageWorker::stopTimer()
{
    if (timer)
        timer->stop();
}

bool SaveImageWorker::writeJpeg(const stru_saveImage& job)
{
    const QString path = job.filePath();
    QSaveFile file(path);  // a temporary "<name>.jpg.XXXXXX" beside it until commit
    const bool ok = file.open(QIODevice::WriteOnly) && job.image.save(&file, "JPG") && file.commit();
    if (!ok)
        qWarning().noquote() << "result image not written:" << path;
    return ok;
}

void SaveImageWorker::prune(const QString& dir, int limit)
{
    QDir folder(dir);
    QFileInfoList files = folder.entryInfoList(QStringList{QStringLiteral("*.jpg")}, QDir::Files, QDir::NoSort);
    if (files.size() <= std::max(limit, 0))
        return;
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        if (ta != tb)
            return ta > tb;  // newest first
        const int bySuffix = a.suffix().compare(b.suffix());
        if (bySuffix != 0)
            return bySuffix < 0;
        return a.fileName() < b.fileName();
    });
    while (files.size() > std::max(limit, 0)) {
        folder.remove(files.takeLast().fileName());
    }
}

// ---- the writer's thread ----

ImageWriterThread::ImageWriterThread(SaveImageWorker* w, QObject* parent)
    : BesideThread(parent), worker(w)
{
}

ImageWriterThread::~ImageWriterThread()
{
    if (isRunning()) {
        worker->stopped = true;
        // Runs unless the thread's loop has already ended, which ends the thread as well.
        QMetaObject::invokeMethod(worker, [w = worker] {
            w->stopTimer();
            QThread::currentThread()->quit();
        }, Qt::QueuedConnection);
        wait();
    }
    delete worker;
}

ImageWriterThread* startImageWriter(QObject* owner, int okMax, int ngMax)
{
    auto* worker = new SaveImageWorker(okMax, ngMax);
    auto* thread = new ImageWriterThread(worker, owner);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &SaveImageWorker::init);
    // Queued to the worker: the thread ends after the timer stop that cleanup queued before.
    QObject::connect(worker, &SaveImageWorker::finished, worker, [thread] { thread->quit(); },
                     Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
    return thread;
}
