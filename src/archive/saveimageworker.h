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
// Threads: the GUI thread calls enqueue, deliverStored and cleanup; init and processQueue run
// in the writer's thread, at the lowest priority, which busy cores can keep off them for
// seconds at any instant. So the writer takes no lock the cycle's thread needs but the two
// hand-over queues' own, each held for one push or take: the cycle's side hands over a job that
// owns its picture and names (a deep copy, moved in), and the writer hands back what it stored
// through the second queue, which the GUI thread empties into the network record (whose locks the
// cycle's start takes) and the log. A file is written under a temporary name and renamed when
// complete, so that the editor, the archive and the HTTP API never read half a picture.
#include "platform/sys/workthreads.h"
#include "archive/handoverqueue.h"
#include "archive/stru_saveimage.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <vector>

class QTimer;

// Where a stored picture goes besides its folder. The default hands it to the USB image archive
// and to the network service manager; tests record instead.
class SaveImageHandOff {
public:
    virtual ~SaveImageHandOff();
    // The archive's copy (writer's thread): the job's folder and name and the picture.
    virtual void archive(const QString& dir, const QString& name, const QImage& image);
    // The period record (GUI thread, from deliverStored): the full path of a file that was written.
    virtual void record(int camera, int detect, bool ok, const QString& path);
};

// What the writer hands back for each job it took: where the file went and whether it was written.
struct StoredPicture {
    int camera = 0;
    int detect = 0;
    bool isOk = false;
    bool written = false;
    QString path;
};

class SaveImageWorker : public QObject {
    Q_OBJECT
public:
    // Limits of "*.jpg" files kept per OK and per NG folder; no timer until init.
    SaveImageWorker(int okMax, int ngMax, QObject* parent = nullptr);
    ~SaveImageWorker() override;

    // Writes the job's picture to its file: a temporary file in the folder, renamed to
    // <dir>/<name>.jpg once complete. False, with a warning naming the path, when no file was
    // written (missing folder, a file in its place, full disk); nothing of it is left then. The
    // writer's thread logs nothing (the log's lock is the GUI thread's too): deliverStored does.
    static bool writeJpeg(const stru_saveImage& job, bool logFailure = true);
    // Removes the oldest "*.jpg" files (any letter case; newest by modification time kept, equal
    // times ordered by suffix, then name) until at most `limit` remain. Other files are never
    // counted or touched; a file that cannot be removed stays.
    static void prune(const QString& dir, int limit);

    // The hand-off used from now on; null restores the default. Not owned.
    void setHandOff(SaveImageHandOff* handOff);
    // Jobs waiting (for tests and the flush).
    int queued();
    // Copies of the jobs waiting, oldest first (for tests).
    std::vector<stru_saveImage> waiting() const { return jobs.snapshot(); }
    // Pictures dropped unwritten because the queue was full, since the start.
    int droppedPictures() const { return jobs.dropped(); }

    // The cycle's side of the hand-over (GUI thread): takes the job, whose picture must own its
    // pixels (the view's SaveFailImage makes it so). With kMaxQueue jobs waiting the oldest is
    // dropped first, with a warning that counts every drop; the cycle never waits for the writer.
    void enqueue(stru_saveImage&& item);

    // In the GUI thread: jobs a push could not hand over yet go in; what the writer stored since
    // the last call goes to the hand-off's record, each picture that was not written to the log.
    // ImageWriterThread runs it every 200 ms in the GUI thread and once after its thread ends;
    // tests call it directly. Never waits: when the writer holds the queue, next time.
    void deliverStored();

public slots:
    // In the writer's thread: registers "stru_saveImage", creates the 200 ms timer, starts it.
    void init();
    // From the GUI thread: enqueues a deep copy of the job (its picture and names own their data).
    void enqueue(const stru_saveImage& item);
    // One tick: the 10 oldest jobs are written, each then handed to the archive and back to the
    // GUI thread, its folder pruned, 10 ms apart. Nothing while stopped.
    void processQueue();
    // From the GUI thread, before a restart or power-off: stops the ticks and writes every waiting
    // job in queue order (no pruning, no hand-off), then emits finished(). A batch the writer
    // thread already took is finished by it. Jobs enqueued afterwards are kept, never written.
    void cleanup();

signals:
    void finished();

public:
    static constexpr int kMaxQueue = 50;
    static constexpr int kMaxStored = 200;
    HandOverQueue<stru_saveImage> jobs{kMaxQueue};  // oldest first; its bound is the jobs that may wait
    HandOverQueue<StoredPicture> stored{kMaxStored};  // written or not, for the GUI thread
    QTimer* timer = nullptr;      // the 200 ms tick, a child living in the writer's thread
    int batchSize = 10;
    int pauseMs = 10;             // after each picture, to spread the disk writes
    std::atomic<bool> stopped{false};
    int okMax;
    int ngMax;

private:
    friend class ImageWriterThread;
    void stopTimer();  // in the timer's own thread
    void warnDropped();  // the queue-full warning with the count of pictures dropped so far
    int storedDroppedTold = 0;  // GUI thread: stored.dropped() as last logged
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
    QTimer* const deliver;  // GUI thread: the worker's deliverStored every 200 ms
};

// The result-image writer as the main window starts it: a SaveImageWorker(okMax, ngMax) without
// parent, moved into a new ImageWriterThread that is a child of `owner`; the thread's start runs
// init, the worker's finished() ends the thread once the timer has stopped, and the thread is
// started with the inherited priority. Neither object is deleted when the thread ends: the window
// keeps calling the worker (an enqueue after cleanup is kept and never written) until the window
// itself, and with it the thread and the worker, goes.
ImageWriterThread* startImageWriter(QObject* owner, int okMax, int ngMax);
