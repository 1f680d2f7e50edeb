#include "archive/saveimageworker.h"

#include "archive/copy2movedisk.h"
#include "netsvc/drq_netmn.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <sys/stat.h>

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
    return jobs.size();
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
    stru_saveImage own;
    own.camera = item.camera;
    own.detect = item.detect;
    own.isOk = item.isOk;
    own.name = QString(item.name.constData(), item.name.size());
    own.dir = QString(item.dir.constData(), item.dir.size());
    own.image = item.image.copy();
    enqueue(std::move(own));
}

void SaveImageWorker::enqueue(stru_saveImage&& item)
{
    if (jobs.pushFromCycle(std::move(item)))
        warnDropped();
}

void SaveImageWorker::warnDropped()
{
    qWarning("DBWriter queue full, dropping oldest record to keep memory bounded (%d result pictures "
             "dropped unwritten since the start)",
             jobs.dropped());
}

void SaveImageWorker::processQueue()
{
    if (stopped)
        return;
    std::vector<stru_saveImage> batch = jobs.take(batchSize);
    SaveImageHandOff* out = handOff;
    for (const stru_saveImage& job : batch) {
        const bool written = writeJpeg(job, false);
        // The archive keeps its own copy of the picture, written or not; the network record only
        // names files that exist, and it is the GUI thread's (deliverStored).
        out->archive(job.dir, job.name, job.image);
        StoredPicture back;
        back.camera = job.camera;
        back.detect = job.detect;
        back.isOk = job.isOk;
        back.written = written;
        back.path = job.filePath();
        stored.push(std::move(back));  // a note dropped here is only a push not sent, never a false one
        prune(job.dir, job.isOk ? okMax : ngMax);
        QThread::msleep(pauseMs);
    }
}

void SaveImageWorker::deliverStored()
{
    // Jobs the last push could not hand over (the writer held the queue) go in now.
    if (jobs.flushFromCycle())
        warnDropped();
    SaveImageHandOff* out = handOff;
    std::vector<StoredPicture> back;
    if (!stored.takeFromCycle(kMaxStored, &back))
        return;  // the writer holds the queue: next time
    const int lost = stored.dropped();
    if (lost != storedDroppedTold) {
        storedDroppedTold = lost;
        qWarning("result pictures stored but never handed to the network record: %d since the start", lost);
    }
    for (const StoredPicture& s : back) {
        if (s.written)
            out->record(s.camera, s.detect, s.isOk, s.path);
        else
            qWarning().noquote() << "result image not written:" << s.path;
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

    for (const stru_saveImage& job : jobs.takeAll()) {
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

bool SaveImageWorker::writeJpeg(const stru_saveImage& job, bool logFailure)
{
    const QString path = job.filePath();
    QSaveFile file(path);  // a temporary "<name>.jpg.XXXXXX" beside it until commit
    const bool ok = file.open(QIODevice::WriteOnly) && job.image.save(&file, "JPG") && file.commit();
    if (!ok && logFailure)
        qWarning().noquote() << "result image not written:" << path;
    return ok;
}

namespace {

// A file's modification time in milliseconds, read by stat: QFileInfo's local date and time
// would take the time-zone locks the GUI thread takes too.
qint64 modifiedMs(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

} // namespace

void SaveImageWorker::prune(const QString& dir, int limit)
{
    QDir folder(dir);
    const QFileInfoList found = folder.entryInfoList(QStringList{QStringLiteral("*.jpg")}, QDir::Files, QDir::NoSort);
    if (found.size() <= std::max(limit, 0))
        return;
    struct Entry {
        qint64 modified;
        QString suffix, name;
    };
    std::vector<Entry> files;
    files.reserve(size_t(found.size()));
    for (const QFileInfo& f : found)
        files.push_back({modifiedMs(f.filePath()), f.suffix(), f.fileName()});
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
        if (a.modified != b.modified)
            return a.modified > b.modified;  // newest first
        const int bySuffix = a.suffix.compare(b.suffix);
        if (bySuffix != 0)
            return bySuffix < 0;
        return a.name < b.name;
    });
    while (files.size() > size_t(std::max(limit, 0))) {
        folder.remove(files.back().name);
        files.pop_back();
    }
}

// ---- the writer's thread ----

ImageWriterThread::ImageWriterThread(SaveImageWorker* w, QObject* parent)
    : BesideThread(parent), worker(w), deliver(new QTimer(this))
{
    deliver->setInterval(200);
    deliver->setTimerType(Qt::CoarseTimer);
    connect(deliver, &QTimer::timeout, this, [w] { w->deliverStored(); });
    // What the writer stored last is delivered once its thread has ended, too.
    connect(this, &QThread::finished, this, [w] { w->deliverStored(); });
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
    thread->deliver->start();
    return thread;
}
