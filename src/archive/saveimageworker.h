#pragma once
// The result-image writer: stores the annotated result pictures of the inspection cycle as JPEG
// files in the alarm image folders, keeps each folder at its newest okMax (OK) or ngMax (NG)
// "*.jpg" files, and hands every stored picture on to the USB image archive and to the network
// service manager's period record. It works in a thread of its own, so that encoding and pruning
// never hold up the cycle.
//
// Alarm image folder: ./alarmimage/camera<c+1>/detect<d+1>/OK or NG, one file per job named
// <job time>.jpg, for example 2024-03-05_14.07.31.482.jpg (the main window makes the folders).
//
// Threads: the GUI thread calls enqueue and cleanup directly; init and processQueue run in the
// writer's thread. The mutex guards the queue only and is never held while a picture is written.
// A file is written under a temporary name and renamed when complete, so that the editor, the
// archive and the HTTP API never read half a picture.
#include "platform/sys/workthreads.h"
#include "archive/stru_saveimage.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <atomic>

class QTimer;

// Where a stored picture goes besides its folder (called in the writer's thread). The default
// hands it to the USB image archive and to the network service manager; tests record instead.
class SaveImageHandOff {
public:
    virtual ~SaveImageHandOff();
    // The archive's copy: the job's folder and name and the picture.
    virtual void archive(const QString& dir, const QString& name, const QImage& image);
    // The period record: the full path of a file that was written.
    virtual void record(int camera, int detect, bool ok, const QString& path);
};

class SaveImageWorker : public QObject {
    Q_OBJECT
public:
    // Limits of "*.jpg" files kept per OK and per NG folder; no timer until init.
    SaveImageWorker(int okMax, int ngMax, QObject* parent = nullptr);
    ~SaveImageWorker() override;

    // Writes the job's picture to its file: a temporary file in the folder, renamed to
    // <dir>/<name>.jpg once complete. False, with a warning naming the path, when no file was
    // written (missing folder, a file in its place, full disk); nothing of it is left then.
    static bool writeJpeg(const stru_saveImage& job);
    // Removes the oldest "*.jpg" files (any letter case; newest by modification time kept, equal
    // times ordered by suffix, then name) until at most `limit` remain. Other files are never
    // counted or touched; a file that cannot be removed stays.
    static void prune(const QString& dir, int limit);

    // The hand-off used from now on; null restores the default. Not owned.
    void setHandOff(SaveImageHandOff* handOff);
    // Jobs waiting (for tests and the flush).
    int queued();

public slots:
    // In the writer's thread: registers "stru_saveImage", creates the 200 ms timer, starts it.
    void init();
    // From the GUI thread: appends a copy of the job; with 50 waiting the oldest is dropped first
    // (one warning per drop).
    void enqueue(const stru_saveImage& item);
    // One tick: the 10 oldest jobs are written, each then handed on, its folder pruned, 10 ms
    // apart. Nothing while stopped.
    void processQueue();
    // From the GUI thread, before a restart or power-off: stops the ticks and writes every waiting
    // job in queue order (no pruning, no hand-off), then emits finished(). A batch the writer
    // thread already took is finished by it. Jobs enqueued afterwards are kept, never written.
    void cleanup();

signals:
    void finished();

public:
    QList<stru_saveImage> queue;  // oldest first
    QMutex mutex;                 // guards queue, nothing else
    QTimer* timer = nullptr;      // the 200 ms tick, a child living in the writer's thread
    int batchSize = 10;
    int maxQueue = 50;
    std::atomic<bool> stopped{false};
    int okMax;
    int ngMax;

private:
    friend class ImageWriterThread;
    void stopTimer();  // in the timer's own thread
    std::atomic<SaveImageHandOff*> handOff;
};

// The writer's thread as the main window keeps it. Deleting it (with its owner) stops a running
// writer without writing what waits, ends the thread and deletes the worker.
class ImageWriterThread : public BesideThread {
    Q_OBJECT
public:
    ImageWriterThread(SaveImageWorker* worker, QObject* parent);
    ~ImageWriterThread() override;
    SaveImageWorker* const worker;
};

// The result-image writer as the main window starts it: a SaveImageWorker(okMax, ngMax) without
// parent, moved into a new ImageWriterThread that is a child of `owner`; the thread's start runs
// init, the worker's finished() ends the thread once the timer has stopped, and the thread is
// started with the inherited priority. Neither object is deleted when the thread ends: the window
// keeps calling the worker (an enqueue after cleanup is kept and never written) until the window
// itself, and with it the thread and the worker, goes.
ImageWriterThread* startImageWriter(QObject* owner, int okMax, int ngMax);
