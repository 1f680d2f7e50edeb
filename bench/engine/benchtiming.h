/*
 * Times a callable on the steady clock, keeping the first run apart from the warm ones that
 * follow. The resulting Timing derives its median and 95th percentile from the warm runs alone,
 * and a printed row sets two such results side by side.
 */
#pragma once
// Timing helpers of the engine benchmark: the first run apart from the warm runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

inline double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Timing {
    double first = 0;
    std::vector<double> warm;
    double median() const
    {
        if (warm.empty())
            return 0;
        std::vector<double> v = warm;
        std::sort(v.begin(), v.end());
        // No averaging for an even count: 20 runs give index 10, the 11th fastest.
        return v[v.size() / 2];
    }
    double p95() const
    {
        if (warm.empty())
            return 0;
        std::vector<double> v = warm;
        std::sort(v.begin(), v.end());
        // With 20 runs the index is 19, the slowest run; the min keeps it inside the vector.
        return v[std::min(v.size() - 1, size_t(v.size() * 0.95))];
    }
};

inline Timing measure(int iterations, const std::function<void()>& fn)
{
    Timing t;
    double s = nowMs();
    fn();
    t.first = nowMs() - s;
    for (int k = 0; k < iterations; ++k) {
        s = nowMs();
        fn();
        t.warm.push_back(nowMs() - s);
    }
    return t;
}

inline void row(const char* stage, const Timing& e, const Timing& bare)
{
    const double ratio = bare.median() > 0 ? e.median() / bare.median() : 0;
    std::printf("  %-12s first %8.2f ms   warm %8.2f ms (p95 %8.2f)   bare first %8.2f  warm %8.2f ms   ratio %5.2f\n",
                stage, e.first, e.median(), e.p95(), bare.first, bare.median(), ratio);
}

}  // namespace bench
