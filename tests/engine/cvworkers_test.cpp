// OpenCV's workers and the priority of the thread that makes them: the cycle's region work runs on
// them, work beside the cycle runs at the lowest priority. Each case runs in a program of its own
// (the library makes its workers once per process).
#include "engine/cvworkers.h"
#include "platform/sys/workthreads.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <opencv2/core.hpp>

#include <cstdlib>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Field 19 (nice) of /proc/self/task/<tid>/stat.
int niceOfThread(const QString& tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -100;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 16 ? fields.at(16).toInt() : -100;
}

// Work beside the cycle asks for a parallel loop, then the program ends with the number of its
// threads left at the lowest priority (the thread that asked has ended).
[[noreturn]] void besideAsksFirstAndCountLowered(bool startedAtTheStart)
{
    if (startedAtTheStart)
        startCvWorkersAtCyclePriority();
    std::thread beside = besideThread([] {
        cv::Mat m(512, 512, CV_32F, cv::Scalar(1));
        for (int i = 0; i < 20; ++i)
            cv::parallel_for_(cv::Range(0, 64), [&](const cv::Range& r) {
                for (int k = r.start; k < r.end; ++k)
                    cv::sqrt(m.row(k), m.row(k));
            });
    });
    beside.join();
    int lowered = 0;
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (niceOfThread(tid) != 0)
            ++lowered;
    std::_Exit(lowered);
}

}  // namespace

TEST(CvWorkers, MadeAtTheStartTheyKeepTheCyclesPriorityWhenWorkBesideTheCycleAsksFirst)
{
    if (cv::getNumThreads() <= 1)
        GTEST_SKIP() << "the image library runs its loops on one thread here";
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Made at the start by the cycle's thread: none lowered.
    EXPECT_EXIT(besideAsksFirstAndCountLowered(true), testing::ExitedWithCode(0), "");
    // Without it, the work beside the cycle makes them, and they keep its lowest priority: what the
    // start's call is there for.
    EXPECT_EXIT(besideAsksFirstAndCountLowered(false), [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) > 0; }, "");
}
