// A start that finds withheld outputs kept on the disk: the simulated I/O board is sent the word
// that holds them as they come back, before the link's polling thread starts and before any pass
// of the cycle could end them.
#include "cyclerig.h"

#include "support/boardsim.h"
#include "support/testsupport.h"

#include <QFile>

namespace {

class KeptStartOnTheBoard : public CycleTest {
protected:
    void TearDown() override
    {
        CycleTest::TearDown();  // the link (and its thread) before the board
        board.reset();
    }

    std::unique_ptr<mmtest::BoardSim> board;
};

} // namespace

TEST_F(KeptStartOnTheBoard, TheBoardsFirstWordHoldsWhatTheStartBroughtBack)
{
    struct Case {
        const char* name;
        QByteArray file;
        int held;
    };
    const Case cases[] = {
        {"an NG waiting for its re-check", R"({"recheck":{"detect":1,"cameras":[0],"left":1}})", 0b001},
        {"a latch", R"({"detect":1,"cameras":[0]})", 0b101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board = std::make_unique<mmtest::BoardSim>(QStringList{mmtest::sysRoot() + QStringLiteral("/dev/ttyS0")});
        ASSERT_TRUE(board->start(0));  // holding every output at rest: released
        QFile::remove(QString::fromLatin1(RiZuDovezo::kKeptLatchFile));
        mmtest::writeFile(QString::fromLatin1(RiZuDovezo::kKeptLatchFile), c.file);
        build();
        win->restoreKeptLatch();  // the polling thread has not started
        ASSERT_EQ(activeOutputs() & c.held, c.held);
        const int wanted = port->outWord & 0x3FF;
        EXPECT_TRUE(mmtest::waitUntil([&] { return board->state().outputs == wanted; }, 5000))
            << "the board holds 0x" << std::hex << board->state().outputs << ", 0x" << wanted << " wanted";
        mmtest::BoardSim::Entry first;
        for (const mmtest::BoardSim::Entry& e : board->log()) {
            if (e.dir == QLatin1String("host>")) {
                first = e;
                break;
            }
        }
        ASSERT_EQ(first.bytes.size(), 6);
        EXPECT_EQ(int(uchar(first.bytes[1])), 1) << "the first frame is the output word, not a poll";
        EXPECT_EQ(uchar(first.bytes[2]) | (uchar(first.bytes[3]) << 8), wanted);
        TearDown();
        SetUp();
    }
}
