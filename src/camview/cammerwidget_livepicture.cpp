#include "camview/cammerwidget_livepicture.h"
#include "camview/viewpaint.h"

#include "platform/sys/workthreads.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <utility>

LivePicture::LivePicture(std::function<void()> ready)
    : ready(std::move(ready))
{
}

LivePicture::~LivePicture()
{
    {
        std::lock_guard<std::mutex> held(lock);
        stop = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool LivePicture::sameFrame(const cv::Mat& a, const cv::Mat& b)
{
    return !a.empty() && a.isContinuous() && b.isContinuous() && a.type() == b.type() && a.rows == b.rows &&
           a.cols == b.cols && std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

bool LivePicture::hand(const cv::Mat& frame, QSize view, bool smooth)
{
    if (frame.empty() || !frame.isContinuous() || (frame.type() != CV_8UC1 && frame.type() != CV_8UC4) ||
        view.isEmpty())
        return false;
    frame.copyTo(staging);  // into the pixels it has when the size is the same
    std::unique_lock<std::mutex> held(lock, std::try_to_lock);
    if (!held.owns_lock())
        return false;
    std::swap(staging, order.source);  // staging takes the buffer of a frame dropped or made before
    order.view = view;
    order.smooth = smooth;
    order.made = true;
    if (!thread.joinable()) {
        thread = cycleThread([this] { run(); });
        pthread_setname_np(thread.native_handle(), "livepicture");
    }
    held.unlock();
    wake.notify_one();
    return true;
}

const QImage* LivePicture::take(const cv::Mat& shown, QSize view, bool smooth)
{
    {
        std::unique_lock<std::mutex> held(lock, std::try_to_lock);
        if (held.owns_lock() && done.made) {
            // The picture taken before goes back to the thread as the buffers of its next one.
            std::swap(done, shownPicture);
            done.made = false;
        }
    }
    const Picture& p = shownPicture;
    if (!p.made || p.view != view || p.smooth != smooth || !sameFrame(p.source, shown))
        return nullptr;
    return &p.image;
}

bool LivePicture::waitMade(int timeoutMs)
{
    std::unique_lock<std::mutex> held(lock);
    return madeAll.wait_for(held, std::chrono::milliseconds(timeoutMs), [this] { return !order.made && !busy; });
}

void LivePicture::run()
{
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        wake.wait(held, [this] { return order.made || stop; });
        if (stop)
            break;
        // The frame's buffer for the picture; the one of the picture before goes back for the
        // next frame's copy.
        std::swap(order.source, work.source);
        work.view = order.view;
        work.smooth = order.smooth;
        order.made = false;
        busy = true;
        held.unlock();

        viewpaint::frameIn32Bits(work.source, rgb);
        const QImage full(rgb.data, rgb.cols, rgb.rows, int(rgb.step[0]), QImage::Format_RGB32);
        if (work.smooth && full.size() != work.view) {
            work.image = viewpaint::smoothlyScaled(full, work.view.width(), work.view.height(), work.pixels);
        } else {
            // Drawn as it is, or scaled by the painter: the frame's pixels go with the picture.
            std::swap(rgb, work.pixels);
            work.image = QImage(work.pixels.data, work.pixels.cols, work.pixels.rows, int(work.pixels.step[0]),
                                QImage::Format_RGB32);
        }
        work.made = true;

        held.lock();
        // A picture made before and never taken is dropped: its buffers are the next one's.
        std::swap(work, done);
        work.made = false;
        held.unlock();
        ready();
        held.lock();
        busy = false;
        madeAll.notify_all();
    }
}
