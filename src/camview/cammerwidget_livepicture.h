#pragma once
// The live camera picture made ready for its view beside the GUI thread. The GUI thread hands
// each new frame over as it arrives (a copy of its pixels); a thread of the view's own converts it
// to 32 bits and scales it to the view's size, as the view's paint would, and says when the
// picture is ready. The paint takes the picture only when it was made from exactly the frame the
// view shows, at the view's size; otherwise it makes its own as before.
//
// Display only: the frame the cycle judges and stores never passes through here.
//
// The GUI thread never waits on the picture's thread: it hands over and takes with a try-lock,
// and the thread holds the lock only to swap matrices. Buffers go round between the two sides and
// are reused, so that neither side allocates or frees a frame's memory while frames keep their
// size.
#include <QImage>
#include <QSize>
#include <opencv2/core/mat.hpp>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class LivePicture {
public:
    // ready runs on the picture's thread each time a picture is ready.
    explicit LivePicture(std::function<void()> ready);
    ~LivePicture();  // ends the thread (after the picture it is making)
    LivePicture(const LivePicture&) = delete;
    LivePicture& operator=(const LivePicture&) = delete;

    // GUI thread: `frame` (continuous, CV_8UC1 grey or CV_8UC4 colour) is to be shown in a view of
    // `view` size, scaled smoothly when `smooth` (viewpaint::drawStretched). A copy of its pixels is
    // handed over; a frame handed over before and not started yet is dropped. False when it could
    // not be handed over now (the thread held the lock): nothing is made for it.
    bool hand(const cv::Mat& frame, QSize view, bool smooth);
    // GUI thread: the picture made of a frame with exactly the pixels of `shown`, for a view of
    // `view` size and the same `smooth`; null when there is none. It stays valid until the next
    // call of take.
    const QImage* take(const cv::Mat& shown, QSize view, bool smooth);
    // Tests: waits until every frame handed over has its picture ready (false after timeoutMs).
    bool waitMade(int timeoutMs);

private:
    struct Picture {
        cv::Mat source;  // the frame's pixels the picture was made of
        cv::Mat pixels;  // the picture's: the frame in 32 bits, or scaled
        QImage image;    // what the view draws: over pixels, or Qt's own scaling
        QSize view;
        bool smooth = false;
        bool made = false;
    };
    void run();
    static bool sameFrame(const cv::Mat& a, const cv::Mat& b);

    std::function<void()> ready;
    std::mutex lock;
    std::condition_variable wake, madeAll;
    std::thread thread;
    // Under `lock`:
    Picture order;       // order.source: the frame waiting for the thread (order.made: it waits)
    Picture done;        // the last picture made and not taken yet (done.made)
    bool busy = false;   // the thread is making a picture
    bool stop = false;
    // The GUI thread's own:
    cv::Mat staging;     // the next frame's copy before it is handed over
    Picture shownPicture;  // the last picture taken
    // The thread's own:
    Picture work;
    cv::Mat rgb;  // the frame in 32 bits before it is scaled
};
