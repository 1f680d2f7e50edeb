// The frames of one external trigger: which passes take a set, and since when its frames count.
#include "mainwin/triggerset.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr qint64 kBound = 1000;

// No set taken in a pass.
constexpr qint64 N = -9;

// A pass at `now` in which the cameras of `delivered` brought a frame; what it should take: the
// moment the set taken opened, N for none.
struct Pass {
    qint64 now;
    int delivered;
    qint64 taken;
};

struct Case {
    const char* name;
    int cameras;
    std::vector<Pass> passes;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TriggerSetTest : public testing::TestWithParam<Case> {};

TEST_P(TriggerSetTest, TakesASetOnlyOfOneSignal)
{
    const Case& c = GetParam();
    cycle::TriggerSet set;
    for (const Pass& p : c.passes) {
        qint64 moment = -2;
        const bool taken = set.pass(c.cameras, p.delivered, p.now, kBound, &moment);
        EXPECT_EQ(taken ? moment : N, p.taken) << "pass at " << p.now;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, TriggerSetTest, testing::Values(
    Case{"both cameras in one pass", 2, {{0, 0, N}, {100, 0b11, 100}, {200, 0, N}}},
    Case{"the second camera a pass later: the set counts from the first", 2, {{100, 0b01, N}, {200, 0b10, 100}}},
    Case{"the second camera just within the bound", 2, {{100, 0b01, N}, {1000, 0b10, 100}}},
    // Camera 2 misses cycle N: the set is taken as it stands once it waited the bound, and not
    // before.
    Case{"a camera that misses its trigger", 2, {{100, 0b01, N}, {1000, 0, N}, {1100, 0, 100}, {1200, 0, N}}},
    // Camera 1 misses cycle N+1: its frame of cycle N does not complete the set of N+1, whose
    // frames count from N+1's own first frame.
    Case{"camera 2 misses N, camera 1 misses N+1", 2,
         {{100, 0b01, N}, {1100, 0, 100}, {5000, 0b10, N}, {5900, 0, N}, {6000, 0, 5000}}},
    // Passes that came late (a busy machine): the old set is taken as it stands, and the frame
    // of the later signal opens the next set.
    Case{"a frame of a later signal after a late pass", 2, {{100, 0b01, N}, {3000, 0b10, 100}, {3100, 0b01, 3000}}},
    Case{"one camera: every frame is a set", 1, {{100, 0b1, 100}, {200, 0, N}, {300, 0b1, 300}}},
    Case{"a camera delivering twice does not stand in for another", 3,
         {{100, 0b001, N}, {200, 0b001, N}, {300, 0b010, N}, {1100, 0, 100}}},
    // With no camera every pass takes the empty set: nothing is waited for.
    Case{"no camera: every pass", 0, {{100, 0, -1}, {200, 0, -1}}}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

}  // namespace
