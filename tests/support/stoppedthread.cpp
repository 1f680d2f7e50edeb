#include "support/stoppedthread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace mmtest {

namespace {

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

void pause() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

// Runs other on a thread of its own; true when it returned within the bound (a bound only for the
// fault: a call that waits for the stopped thread waits until that thread is let go). Lets the
// stopped thread go either way.
bool returnsWhileHeld(const std::function<void()>& other)
{
    std::mutex m;
    std::condition_variable wake;
    bool done = false;
    std::thread caller([&] {
        other();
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
    caller.join();
    return returned;
}

// Runs other on this thread while a watcher lets the stopped thread go after the bound; true when
// other returned before that.
bool returnsHereWhileHeld(const std::function<void()>& other)
{
    std::mutex m;
    std::condition_variable wake;
    bool done = false;
    bool letGo = false;
    std::thread watcher([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!wake.wait_for(lock, std::chrono::seconds(2), [&] { return done; }))
            letGo = true;
        gHeld.store(false);
    });
    other();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        wake.notify_all();
    }
    watcher.join();
    return !letGo;
}

int stopAndRun(const std::function<void()>& busy, const std::function<bool()>& returned, int tries)
{
    struct sigaction hold{}, saved{};
    hold.sa_handler = holdHere;
    sigemptyset(&hold.sa_mask);
    const int sig = SIGRTMAX - 2;
    if (sigaction(sig, &hold, &saved) != 0)
        return tries;
    std::atomic<bool> end{false};
    std::atomic<long> rounds{0};
    std::thread worker([&] {
        while (!end.load()) {
            busy();
            rounds.fetch_add(1);
        }
    });
    int late = 0;
    for (int k = 0; k < tries && late == 0; ++k) {
        const long before = rounds.load();
        while (rounds.load() == before)
            pause();
        gHeld.store(true);
        pthread_kill(worker.native_handle(), sig);
        while (!gStopped.load())
            pause();
        late += returned() ? 0 : 1;
    }
    end.store(true);
    worker.join();
    sigaction(sig, &saved, nullptr);
    return late;
}

}  // namespace

int heldWhileStopped(const std::function<void()>& busy, const std::function<void()>& other, int tries)
{
    return stopAndRun(busy, [&] { return returnsWhileHeld(other); }, tries);
}

int heldWhileStoppedHere(const std::function<void()>& busy, const std::function<void()>& other, int tries)
{
    return stopAndRun(busy, [&] { return returnsHereWhileHeld(other); }, tries);
}

}  // namespace mmtest
