#include "netcore/peerquota.h"
#include "platform/sys/clock.h"
#include "support/loglines.h"

#include <gtest/gtest.h>

// A peer gets its share a minute and all peers together theirs; what is left out is told in one
// line per peer once its minute has ended, also for a peer that went quiet; addresses beyond the
// table share one entry.
TEST(PeerQuota, EachPeerItsShareAMinuteAndOneLineForWhatWasLeftOut)
{
    Clock::reset();
    mmtest::LogLines log;
    PeerQuota quota("things", 3, 5);
    auto admitted = [&](const QString& peer, int n) {
        int k = 0;
        for (int i = 0; i < n; ++i)
            k += quota.admit(peer);
        return k;
    };
    EXPECT_EQ(admitted("10.0.0.1", 10), 3);
    EXPECT_EQ(admitted("10.0.0.2", 1), 1);
    EXPECT_EQ(admitted("10.0.0.3", 4), 1) << "all peers' share of 5 taken";
    quota.flush();
    EXPECT_EQ(log.count("[net]"), 0) << "nothing told before the minute ends";

    Clock::advanceMs(PeerQuota::kWindowMs);
    quota.flush();
    EXPECT_EQ(log.count("[net] 10.0.0.1: 7 things left out in the last 60 s (at most 3 a minute for one peer, 5 for all)"), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count("[net] 10.0.0.3: 3 things left out"), 1);
    EXPECT_EQ(log.count("[net] 10.0.0.2:"), 0);
    EXPECT_EQ(admitted("10.0.0.1", 4), 3) << "a new minute, a new share";
    quota.flush();
    EXPECT_EQ(log.count("[net]"), 2) << "each summary once";

    // More addresses than the table holds: the rest share one entry.
    quota.reset();
    PeerQuota wide("things", 1, 100000);
    for (int i = 0; i < PeerQuota::kPeersTracked; ++i)
        EXPECT_TRUE(wide.admit(QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256)));
    EXPECT_TRUE(wide.admit("10.2.0.1"));
    EXPECT_FALSE(wide.admit("10.2.0.2"));
    Clock::advanceMs(PeerQuota::kWindowMs);
    wide.flush();
    EXPECT_EQ(log.count("[net] other peers: 1 things left out"), 1);
    Clock::reset();
}
