// bench_video [iterations]: the shared video's work for one frame of a 1920 x 1080 main window
// and of a 1280 x 1024 one (scaled to the share): the grab in the GUI thread, the conversion to
// I420 and the copy into a shared segment under the semaphore (VideoThread::UpdateMemory), and
// the frames per second both allow; beside the bare work on the same frame: cv::cvtColor from
// BGRA to I420 plus memcpy into the segment (with cv::resize first for the scaled window). The
// first run is shown apart from the warm runs (median, 95th percentile); ratio = ours / bare of
// the medians. The segment and the semaphore are private ones, removed at the end.
#include "benchtiming.h"

#include "netsvc/drq_netmn.h"
#include "netsvc/videothread.h"
#include "netsvc/viewwatch2qrn.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

using bench::measure;
using bench::row;
using bench::Timing;

// A window with what a screen holds: colour areas, lines and text.
class Screen : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor colours[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::darkGray};
        for (int i = 0; i < 8; ++i)
            p.fillRect(QRect(i * width() / 8, 0, width() / 8 + 1, height()), colours[i]);
        p.setPen(Qt::black);
        for (int y = 40; y < height(); y += 40)
            p.drawText(20, y, QStringLiteral("检测完毕OK  camera 1  detect 2  %1").arg(++n_));
    }

private:
    int n_ = 0;
};

void config(QSize window, int iterations, VideoThread& thread, const VideoShareInfo& share)
{
    Screen screen;
    screen.resize(window);
    QImage picture;
    const Timing grab = measure(iterations, [&] { picture = screen.grab().toImage(); });
    const Timing copy = measure(iterations, [&] {
        if (!thread.UpdateMemory(0, picture))
            std::fprintf(stderr, "UpdateMemory wrote nothing\n");
    });

    const QImage bareSource = picture.convertToFormat(QImage::Format_RGB32);
    const cv::Mat bgra(bareSource.height(), bareSource.width(), CV_8UC4, const_cast<uchar*>(bareSource.constBits()),
                       size_t(bareSource.bytesPerLine()));
    cv::Mat scaled, i420;
    const Timing bare = measure(iterations, [&] {
        const cv::Mat* src = &bgra;
        if (bgra.cols != share.width || bgra.rows != share.height) {
            cv::resize(bgra, scaled, cv::Size(share.width, share.height), 0, 0, cv::INTER_LINEAR);
            src = &scaled;
        }
        cv::cvtColor(*src, i420, cv::COLOR_BGRA2YUV_I420);
        std::memcpy(share.address, i420.data, size_t(share.size));
    });

    std::printf("window %d x %d -> share %d x %d\n", window.width(), window.height(), share.width, share.height);
    row("grab (GUI)", grab, bare);
    row("convert+copy", copy, bare);
    const double perFrame = grab.median() + copy.median();
    std::printf("  per frame %.2f ms: at most %.0f frames/s (paced to 12.5); bare conversion and copy %.0f frames/s; "
                "ratio grab+copy / bare %.2f\n",
                perFrame, 1000.0 / perFrame, 1000.0 / bare.median(), perFrame / bare.median());
}

} // namespace

int main(int argc, char** argv)
{
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    VideoShareInfo share;
    share.width = 1920;
    share.height = 1080;
    share.size = share.width * share.height * 3 / 2;
    share.shmid = shmget(IPC_PRIVATE, size_t(share.size), IPC_CREAT | 0600);
    share.address = share.shmid == -1 ? nullptr : shmat(share.shmid, nullptr, 0);
    if (share.address == reinterpret_cast<void*>(-1))
        share.address = nullptr;
    share.semaphore = QSharedPointer<CNT_Semaphore>::create(IPC_PRIVATE);
    share.semaphore->create_sem(1);
    share.semid = share.semaphore->semid;
    if (!share.address || share.semid == -1) {
        std::fprintf(stderr, "no shared segment or semaphore\n");
        return 1;
    }
    // The copier idles: the agent link is switched off in this process.
    VideoThread thread(QMap<int, VideoShareInfo>{{0, share}}, DRQ_NETMN::getInstance()->remote_link);
    thread.grab_timer->stop();

    std::printf("shared video: %d warm runs per stage; ratio = ours median / bare median (cvtColor + memcpy)\n", iterations);
    config(QSize(1920, 1080), iterations, thread, share);
    config(QSize(1280, 1024), iterations, thread, share);

    thread.idestory();
    shmdt(share.address);
    shmctl(share.shmid, IPC_RMID, nullptr);
    semctl(share.semid, 0, IPC_RMID);
    return 0;
}
