// bench_latency: 200 trigger pulses on input 0 of the simulated board, the real appliance judging
// one camera's OK frame on each (mould detection, no delay, OK and NG signalled by pulses, so
// every result is a fresh output word). Latency per pulse, read from the board's own log: from
// the first status reply that carries the input to the first output command with the result
// (output 1 active). Printed as p50, p95 and max beside the engine's time for the same detection
// on the same frame (engine test rig, same program folder, same run). The goal: p95 within the
// engine's p95 + 10 ms.
#include "benchtiming.h"
#include "cyclefixture.h"
#include "enginerig.h"

#include "support/testsupport.h"

#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

using cyclee2e::percentile;

TEST(Latency, TriggerToResultThroughTheBoardBesideTheEngine)
{
    const int pulses = qEnvironmentVariableIsSet("MM_LATENCY_PULSES") ? qEnvironmentVariableIntValue("MM_LATENCY_PULSES") : 200;
    mmtest::Appliance app;
    int inverted = 0;
    QString why;
    ASSERT_TRUE(cyclee2e::startLatencyRun(app, &inverted, &why)) << why.toStdString();
    QThread::msleep(500);

    for (int k = 0; k < pulses; ++k) {
        ASSERT_TRUE(app.pulseInput(0, 80));
        QThread::msleep(330);
    }
    QThread::msleep(300);

    const std::vector<double> latency = cyclee2e::latencies(app, inverted);

    // The engine alone on the same frame, template and ROI.
    EngineRig rig(cyclee2e::kW, cyclee2e::kH);
    rig.addRect(1, cyclee2e::roiInImage(), 0, 25, 100, 3);
    rig.setTemplate(1, 0, cyclee2e::scene(false));
    const cv::Mat frame = cyclee2e::scene(false);
    rig.engine().CreateShape(1);
    rig.engine().CreateHomoShape(1);
    rig.engine().VarTrain(1);
    rig.runOn(1, frame);
    EXPECT_TRUE(rig.view.allOk) << "the engine judges the OK frame OK";
    const bench::Timing engine = bench::measure(pulses, [&] { rig.runOn(1, frame); });

    const double p50 = percentile(latency, 0.5), p95 = percentile(latency, 0.95);
    const double max = latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end());
    std::printf("trigger to result through the board, %zu of %d pulses judged:\n", latency.size(), pulses);
    std::printf("  latency  p50 %7.2f ms   p95 %7.2f ms   max %7.2f ms\n", p50, p95, max);
    std::printf("  engine   p50 %7.2f ms   p95 %7.2f ms   (first %.2f ms)\n", engine.median(), engine.p95(), engine.first);
    std::printf("  p95 - engine p95 = %.2f ms (goal: at most 10 ms) %s\n", p95 - engine.p95(),
                p95 - engine.p95() <= 10.0 ? "met" : "NOT met");
    EXPECT_EQ(int(latency.size()), pulses) << "every pulse must give one result";
}
