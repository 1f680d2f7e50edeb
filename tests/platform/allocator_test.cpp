// The allocator's arenas: with the program's settings every thread allocates from an arena of its
// own and the main arena serves only the main thread (the GUI and the cycle), however many
// threads run; and main() sets them before anything else, in one place. Each count of threads runs
// in a fresh process (the allocator fixes its number of arenas once, when the ninth thread first
// allocates), which applies the settings through the function main() calls and then starts them.
#include "platform/sys/allocator.h"
#include "support/sourcecheck.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sys/sysinfo.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Whether a block came from the main arena: the allocator marks each block of another arena in
// its header (the bit of 4 in the size word before it).
bool fromMainArena(const void* block)
{
    return (static_cast<const size_t*>(block)[-1] & 4) == 0;
}

// Starts `count` threads at once; each takes a block larger than its own cache serves, so from
// its arena, and keeps it until all have one. Ends the process with the number of threads whose
// block came from the main arena (at most 100), or 101 when the main thread's did not.
[[noreturn]] void endWithThreadsOnTheMainArena(int count, bool settings)
{
    if (settings)
        allocator::setUp();
    std::atomic<int> onMain{0};
    std::mutex m;
    std::condition_variable changed;
    int holding = 0;
    bool release = false;
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&] {
            void* block = std::malloc(4000);
            if (fromMainArena(block))
                ++onMain;
            std::unique_lock<std::mutex> lock(m);
            if (++holding == count)
                changed.notify_all();
            changed.wait(lock, [&] { return release; });
            lock.unlock();
            std::free(block);
        });
    {
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return holding == count; });
        release = true;
    }
    changed.notify_all();
    for (std::thread& t : threads)
        t.join();
    void* own = std::malloc(4000);
    const bool mainOnMain = fromMainArena(own);
    std::free(own);
    _exit(!mainOnMain ? 101 : std::min(onMain.load(), 100));
}

// The code of main() from its first line to its first statement, when that statement is not the
// allocator's settings; and every setting of the allocator outside its one place.
QList<mmtest::SourceLine> allocatorSetAroundIn(const QString& root)
{
    const QRegularExpression setting(QStringLiteral(R"(\bmallopt\s*\(|\bM_ARENA_MAX\b|\bGLIBC_TUNABLES\b|\bMALLOC_ARENA_MAX\b)"));
    QList<mmtest::SourceLine> out, main;
    bool inMain = false;
    for (const mmtest::SourceLine& l : mmtest::sourceLines(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.c")})) {
        if (setting.match(l.code).hasMatch() && l.file != QLatin1String("src/platform/sys/allocator.cpp"))
            out << l;
        if (l.code.contains(QRegularExpression(QStringLiteral(R"(\bint\s+main\s*\()"))))
            inMain = true;
        if (!inMain)
            continue;
        main << l;
        const QString code = l.code.trimmed();
        if (main.size() == 1 || code == QLatin1String("{"))
            continue;
        if (code != QLatin1String("allocator::setUp();"))
            out << main;
        inMain = false;
        main.clear();
    }
    return out;
}

} // namespace

TEST(Allocator, EveryThreadHasAnArenaOfItsOwnAndTheMainArenaIsTheMainThreads)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own allocator serves this build";
#endif
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The allocator's own bound: 8 arenas per processor of the system (whatever the process's
    // affinity); threads beyond it share, the main arena first.
    const int bound = 8 * get_nprocs();
    const int most = std::min(4 * bound, allocator::kArenas / 2);
    struct Row {
        int threads;
        bool settings;
    } rows[] = {{1, true}, {bound - 1, true}, {bound + 1, true}, {most, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.threads << " threads");
        EXPECT_EXIT(endWithThreadsOnTheMainArena(r.threads, r.settings), testing::ExitedWithCode(0), "");
    }
    // Without the settings the probe sees the fault: threads beyond the bound on the main arena.
    if (most > bound + 8)
        EXPECT_EXIT(endWithThreadsOnTheMainArena(most, false), [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) > 0 && WEXITSTATUS(status) <= 100; }, "");
}

TEST(Allocator, MainSetsTheAllocatorFirstAndNothingElseSetsIt)
{
    const QList<mmtest::SourceLine> hits = allocatorSetAroundIn(mmtest::sourceDir());
    EXPECT_TRUE(hits.isEmpty()) << "main() starts with something other than allocator::setUp(), or the allocator is set elsewhere:\n"
                                << mmtest::located(hits).toStdString();
    // The check itself, on planted sources: the lines it names.
    mmtest::expectFoundInPlanted({
        {"settings first", {"int main(int argc, char* argv[])", "{", "    allocator::setUp();", "    startThreads();", "}"}, {}},
        {"settings first, brace on main's line", {"int main(int argc, char** argv) {", "    // the allocator", "    allocator::setUp();", "}"}, {}},
        {"a thread before the settings", {"int main(int argc, char* argv[])", "{", "    startCvWorkers();", "    allocator::setUp();", "}"}, {1, 2, 3}},
        {"no settings", {"int main()", "{", "    return run();", "}"}, {1, 2, 3}},
        {"the allocator set elsewhere", {"void f()", "{", "    mallopt(M_ARENA_MAX, 4);", "}"}, {3}},
        {"the arenas by the environment", {"qputenv(\"MALLOC_ARENA_MAX\", \"2\");"}, {1}},
    }, allocatorSetAroundIn);
}

// The main thread's heap grows in steps: keeping a growing set of pictures (here 96 MB of 100 KB
// blocks, as the cycle keeps the pictures its writer has not saved yet) moves the heap's end,
// each move a brk call that waits for the address-space lock, at most a few times; without the
// step, it moves with nearly every block. Counted in a fresh process, from the main thread.
TEST(Allocator, TheMainThreadsHeapGrowsInLargeStepsNotWithEveryBlock)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own allocator serves this build";
#endif
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Ends the process with the number of times the heap's end moved (at most 250).
    auto endWithHeapMoves = [](bool settings) {
        if (settings)
            allocator::setUp();
        constexpr int kBlocks = 960;
        std::vector<void*> kept;
        kept.reserve(kBlocks);
        int moves = 0;
        void* end = sbrk(0);
        for (int i = 0; i < kBlocks; ++i) {
            kept.push_back(std::malloc(100 * 1024));
            void* now = sbrk(0);
            moves += now != end;
            end = now;
        }
        for (void* b : kept)
            std::free(b);
        _exit(std::min(moves, 250));
    };
    // 96 MB in steps of 64 MB: two moves, and one of slack.
    EXPECT_EXIT(endWithHeapMoves(true), [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) <= 3; }, "");
    EXPECT_EXIT(endWithHeapMoves(false), [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) > 100; }, "")
        << "without the settings the heap moves with nearly every block";
}
