/*
 * Checks the program-wide variables and tables of core/globals: their start values, the step from
 * an input choice to its terminal and bit, the labels by language, and counters raised from
 * several threads. The tests share these globals within one process, so the start values hold only
 * while nothing has changed them before, and the counter test zeroes what it sums.
 */
#include "core/globals.h"

#include <QThreadPool>
#include <QtConcurrent>
#include <gtest/gtest.h>

TEST(Globals, StartValues)
{
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(gpWin, nullptr);
    EXPECT_FALSE(gisTempAlarm);
    EXPECT_LT(gfLED, 0);
}

TEST(Globals, InputChoicesMapToTerminalsAndBits)
{
    // choice k -> terminal TriginNo[k], trigger bit TriginNo[k]-1; terminal 2 is never a trigger
    const int bits[8] = {0, 2, 3, 4, 5, 6, 7, 8};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(TriginNo[k] - 1, bits[k]) << k;
        EXPECT_NE(TriginNo[k], 2);
    }
    EXPECT_EQ(OutputNo[7] - 1, 0);  // the last multi-detection output is output 0
}

TEST(Globals, JapaneseColumnsRepeatEnglish)
{
    for (int f = 0; f < 16; ++f)
        EXPECT_STREQ(gInName[f][3], gInName[f][1]) << f;
    for (int f = 0; f < 14; ++f)
        EXPECT_STREQ(gOutName[f][3], gOutName[f][1]) << f;
    EXPECT_STREQ(gInName[2][0], "安全门开");
    EXPECT_STREQ(gOutName[13][2], "機手動作");
    EXPECT_STREQ(gCustomInputName[1][1], "Input 3");
    EXPECT_STREQ(gCustomOutputName[2][3], "出力 4");
    EXPECT_STREQ(gCustomOutputName[0][2], "輸出 1");
    EXPECT_STREQ(gCustomInputName[7][2], "輸入 9");
    EXPECT_EQ(funcNumberToQString(3, 12), QStringLiteral("D3_T12"));
}

TEST(Globals, ProductionCountersAreExactUnderConcurrentIncrements)
{
    for (auto& c : gAllNum)
        c = 0;
    gSyncNGNum = 0;
    const int threads = 8, perThread = 20000;
    QList<int> jobs;
    for (int i = 0; i < threads; ++i)
        jobs << i;
    // blockingMap returns only when every job is done, so the sums below read settled values. Each
    // job adds 20000 / 8 = 2500 to each of eight counters, 160000 in all, and one lost increment
    // would show.
    QtConcurrent::blockingMap(jobs, [&](int) {
        for (int i = 0; i < perThread; ++i) {
            gAllNum[i % 8]++;
            gSyncNGNum.fetch_add(1);
        }
    });
    int sum = 0;
    for (auto& c : gAllNum)
        sum += c;
    EXPECT_EQ(sum, threads * perThread);
    EXPECT_EQ(gSyncNGNum.load(), threads * perThread);
}
