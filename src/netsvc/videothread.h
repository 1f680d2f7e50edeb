#pragma once
// The copier of the shared video: a picture of the main window is taken every 80 ms in the GUI
// thread, and a thread of its own converts the latest one to I420 and copies it into the shared
// segment under the semaphore, at most once per 80 ms and only while the agent link is ready.
//
// A picture of another size than the share is converted to 32-bit BGRA and scaled, whole, to
// the share's size in the copier thread; the GUI thread does nothing but the grab.
#include "platform/sys/workthreads.h"
#include "netsvc/videoshareinfo.h"

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QThread>
#include <atomic>

class QTimer;
class QWidget;
class ViewWatch2QRN;

class VideoThread : public BesideThread {
    Q_OBJECT
public:
    static constexpr int kGrabMs = 80;       // picture period in the GUI thread
    static constexpr int kPeriodUs = 80000;  // copy period
    static constexpr int kIdleMs = 50;       // wait while the link is not ready

    // Starts the grab timer (GUI thread) and the copier thread on a copy of the shares.
    VideoThread(QMap<int, VideoShareInfo> shares, ViewWatch2QRN* link);
    ~VideoThread() override;

    // Stops the grab timer and the copy loop and waits for the thread to end (from the running
    // event loop, serving the GUI thread's events meanwhile).
    void idestory();
    // Converts one picture into the share of the id and copies it under the semaphore; false
    // when nothing was written (no such share, no segment or semaphore, semaphore not taken).
    bool UpdateMemory(int id, QImage picture);

    // The widget pictured as video 0; the main window unless set (tests, benchmarks).
    static QWidget* source;

    std::atomic<bool> running{true};
    ViewWatch2QRN* link;
    QTimer* grab_timer;
    QMap<int, VideoShareInfo> shares;
    QMap<int, QImage> frames;
    QMutex frames_mutex;
    std::atomic<int> frames_written{0};  // frames copied into a segment since the start
    // Stored last by run(). Qt's wait already orders the copier's end before its deletion; this
    // says the same in our own code, where a race checker that cannot look inside Qt sees it.
    std::atomic<bool> ran_out{false};

public slots:
    void updateData_main2cache();

protected:
    void run() override;

private:
    bool warned_timeout_ = false;
};
