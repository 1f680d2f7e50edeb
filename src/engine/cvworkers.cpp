#include "engine/cvworkers.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <thread>

void startCvWorkersAtCyclePriority()
{
    const int workers = cv::getNumThreads();
    if (workers <= 1)
        return;
    // One stripe per worker, each waiting (a bounded time) until every stripe has started: the
    // library has to bring every worker it has to the loop, and so makes each of them now.
    std::atomic<int> started{0};
    cv::parallel_for_(cv::Range(0, workers), [&](const cv::Range& r) {
        started += r.end - r.start;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (started.load() < workers && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }, workers);
}
