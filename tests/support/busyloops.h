#pragma once
// Busy loops sharing the cores of the appliance's cycle, as the cycle's image work shares them on a
// production cell: cycleCores() picks the first two cores the calling thread may run on; pin the
// test (and so the appliance it starts afterwards) to them, and start the loops beside it.
#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace mmtest {

inline cpu_set_t cycleCores()
{
    cpu_set_t allowed, two;
    CPU_ZERO(&two);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &two);
            ++n;
        }
    return two;
}

class BusyLoops {
public:
    BusyLoops(const cpu_set_t& cores, int perCore)
    {
        const int n = CPU_COUNT(&cores) * perCore;
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this, cores] {
                pthread_setaffinity_np(pthread_self(), sizeof cores, &cores);
                volatile unsigned x = 0;
                while (!stop_)
                    for (int k = 0; k < 100000; ++k)
                        x = x * 33 + unsigned(k);
            });
    }
    ~BusyLoops()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    int count() const { return int(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace mmtest
