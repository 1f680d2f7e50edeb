// The clock beside threads that busy cores keep off them: a thread stopped anywhere in a reading
// never holds another thread's reading.
#include "platform/sys/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

// A thread that reads the clock over and over and can be stopped where it stands, as the
// scheduler stops a thread at the lowest priority: a signal whose handler waits until let go.
std::atomic<bool> gHeld{false};
std::atomic<bool> gStopped{false};

void holdHere(int)
{
    gStopped.store(true);
    const timespec step{0, 200 * 1000};
    while (gHeld.load())
        nanosleep(&step, nullptr);
    gStopped.store(false);
}

// Runs read on a thread of its own; true when it returned within the bound (a bound only for the
// fault: a reading that waits for the stopped thread waits until that thread is let go).
bool returnsWhileHeld(const std::function<void()>& read)
{
    std::mutex m;
    std::condition_variable wake;
    bool done = false;
    std::thread reader([&] {
        read();
        std::lock_guard<std::mutex> lock(m);
        done = true;
        wake.notify_all();
    });
    bool returned;
    {
        std::unique_lock<std::mutex> lock(m);
        returned = wake.wait_for(lock, std::chrono::seconds(2), [&] { return done; });
    }
    gHeld.store(false);
    reader.join();
    return returned;
}

TEST(ClockBesideStoppedThreads, NoReadingWaitsForAThreadStoppedInOne)
{
    struct Reading {
        const char* what;
        std::function<void()> busy;   // what the stopped thread does over and over
        std::function<void()> other;  // what another thread reads meanwhile
    };
    const Reading rows[] = {
        {"wall clock, then wall clock", [] { Clock::epochMs(); }, [] { Clock::epochMs(); }},
        {"monotonic, then wall clock", [] { Clock::monotonicMs(); }, [] { Clock::epochMs(); }},
        {"wall clock, then monotonic", [] { Clock::epochMs(); }, [] { Clock::monotonicMs(); }},
        {"local time, then wall clock", [] { Clock::now(); }, [] { Clock::epochMs(); }},
    };
    struct sigaction hold{}, saved{};
    hold.sa_handler = holdHere;
    sigemptyset(&hold.sa_mask);
    const int sig = SIGRTMAX - 2;
    ASSERT_EQ(sigaction(sig, &hold, &saved), 0);
    for (const Reading& row : rows) {
        SCOPED_TRACE(row.what);
        std::atomic<bool> end{false};
        std::atomic<long> reads{0};
        std::thread busy([&] {
            while (!end.load()) {
                row.busy();
                reads.fetch_add(1);
            }
        });
        // Stopped a hundred times wherever it stands: the reading itself is nearly all the
        // loop, so a lock in it is caught held many times over.
        int late = 0;
        for (int k = 0; k < 100 && late == 0; ++k) {
            const long before = reads.load();
            while (reads.load() == before)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            gHeld.store(true);
            pthread_kill(busy.native_handle(), sig);
            while (!gStopped.load())
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            late += returnsWhileHeld(row.other) ? 0 : 1;
        }
        end.store(true);
        busy.join();
        EXPECT_EQ(late, 0) << "a reading waited for a thread stopped in another";
    }
    sigaction(sig, &saved, nullptr);
}

} // namespace
