#include "netsvc/videothread.h"

#include "core/besideeventloop.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "netsvc/viewwatch2qrn.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <opencv2/imgproc.hpp>

QWidget* VideoThread::source = nullptr;

VideoThread::VideoThread(QMap<int, VideoShareInfo> shares_, ViewWatch2QRN* link_)
    : BesideThread(link_)
    , link(link_)
    , grab_timer(new QTimer(this))
    , shares(std::move(shares_))
{
    connect(grab_timer, &QTimer::timeout, this, &VideoThread::updateData_main2cache);
    grab_timer->start(kGrabMs);
    start(QThread::InheritPriority);
}

VideoThread::~VideoThread()
{
    // The link stops the copier first; a copier released any other way still stops here.
    if (isRunning())
        idestory();
    ran_out.load(std::memory_order_acquire);
}

void VideoThread::idestory()
{
    grab_timer->stop();
    running = false;
    // The copy under way (or a semaphore a reader holds) ends first. Once the program runs its
    // event loop, the GUI thread serves the cycle and the screen meanwhile.
    const auto ended = [this] {
        while (!wait(100)) {
        }
        return true;
    };
    if (QThread::currentThread()->loopLevel() > 0)
        runBesideEventLoop(ended);
    else
        ended();
}

void VideoThread::updateData_main2cache()
{
    if (!shares.contains(0))
        return;
    QWidget* w = source ? source : static_cast<QWidget*>(gpWin);
    if (!w)
        return;
    // The picture is handed over by implicit sharing: the copier detaches it in its own thread.
    const QImage picture = w->grab().toImage();
    if (picture.isNull())
        return;
    QMutexLocker lock(&frames_mutex);
    frames.insert(0, picture);
}

void VideoThread::run()
{
    while (running) {
        QElapsedTimer t0;
        t0.start();
        if (link->isAllowSnd_2_VW() != 1) {
            QThread::msleep(kIdleMs);
            continue;
        }
        QList<int> ids;
        {
            QMutexLocker lock(&frames_mutex);
            ids = frames.keys();
        }
        for (int id : qAsConst(ids)) {
            QImage picture;
            {
                QMutexLocker lock(&frames_mutex);
                picture = frames.value(id);
            }
            UpdateMemory(id, picture);
        }
        const qint64 elapsed = t0.nsecsElapsed() / 1000;
        if (elapsed < kPeriodUs)
            QThread::usleep(kPeriodUs - elapsed);
    }
    ran_out.store(true, std::memory_order_release);
}

bool VideoThread::UpdateMemory(int id, QImage picture)
{
    auto it = shares.constFind(id);
    if (picture.isNull() || it == shares.constEnd())
        return false;
    const VideoShareInfo& share = it.value();
    if (share.shmid == -1 || share.semid == -1 || !share.address || !share.semaphore)
        return false;

    // The 32-bit layout of a grabbed picture, blue, green, red, alpha in memory, at the share's
    // size; anything else is converted and scaled, whole, to it.
    const bool bgra = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32 ||
                      picture.format() == QImage::Format_ARGB32_Premultiplied;
    if (!bgra)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    if (picture.width() != share.width || picture.height() != share.height)
        picture = picture.scaled(share.width, share.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.isNull())
        return false;
    const cv::Mat bgraMat(share.height, share.width, CV_8UC4, const_cast<uchar*>(picture.constBits()),
                          size_t(picture.bytesPerLine()));
    thread_local cv::Mat i420;  // kept from frame to frame: no allocation per frame
    try {
        cv::cvtColor(bgraMat, i420, cv::COLOR_BGRA2YUV_I420);
    } catch (const cv::Exception& e) {
        qWarning() << "VideoThread::UpdateMemory" << e.what();
        return false;
    }
    if (!i420.isContinuous() || size_t(i420.total() * i420.elemSize()) < size_t(share.size))
        return false;

    if (!share.semaphore->P_sem()) {
        // A reader holds the semaphore (or died holding it): this frame is skipped.
        if (!warned_timeout_)
            qWarning() << "VideoThread: the video semaphore was not free within" << CNT_Semaphore::kTakeTimeoutMs
                       << "ms; frames are skipped while it stays taken";
        warned_timeout_ = true;
        return false;
    }
    std::memcpy(share.address, i420.data, size_t(share.size));
    share.semaphore->V_sem();
    ++frames_written;
    return true;
}
