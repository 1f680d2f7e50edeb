#pragma once
// Capture helpers kept with the camera code: a capture thread bound to a camera view and two
// frame utilities. Frames reach the views straight from the camera objects in the GUI thread,
// so nothing starts this thread or calls the utilities in the running system.
#include "platform/sys/workthreads.h"
#include <QList>
#include <QThread>
#include <type_traits>

namespace cv { class Mat; }
class CammerWidget;

class CameraThread : public CycleThread {
public:
    // The view becomes the thread's Qt parent. A template so that this header does not need the
    // view's class: it is complete wherever a thread is actually made.
    template <class View>
    explicit CameraThread(View* view)
        : CycleThread(view), view(view)
    {
        static_assert(std::is_same<View, CammerWidget>::value, "a capture thread belongs to a camera view");
    }
    ~CameraThread() override = default;

    CammerWidget* view;

protected:
    void run() override;  // returns at once
};

// Position of the marker bytes 0x73 0x77 0x82 0x70 in data[0..len] (len itself included), or -1.
// A byte that breaks a partial match is not tried again as the start of a new one.
int FindMagicNo(char* data, int len);

// out = 0.065 f0 + 0.135 f1 + 0.6 f2 + 0.135 f3 + 0.065 f4, each partial sum rounded and
// saturated to the frames' type. Needs at least five frames of one size and type; otherwise
// out is left as it was.
void TimeFilter(QList<cv::Mat> frames, cv::Mat& out);
