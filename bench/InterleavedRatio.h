// A subject timed against its reference in alternation: each repetition
// times a batch of the subject, then a batch of the reference, so that both
// see the same machine load; the ratios of the repetitions are summarised
// by their median, minimum and maximum.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

struct RatioSummary {
    double median = 0;
    double min = 0;
    double max = 0;
};

inline RatioSummary interleavedRatio(int repetitions, int batch, const std::function<void()>& subject,
                                     const std::function<void()>& reference)
{
    using Clock = std::chrono::steady_clock;
    const auto timeBatch = [batch](const std::function<void()>& fn) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
            fn();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> ratios;
    for (int r = 0; r < repetitions; ++r) {
        const double s = timeBatch(subject);
        const double t = timeBatch(reference);
        if (t > 0)
            ratios.push_back(s / t);
    }
    RatioSummary summary;
    if (ratios.empty())
        return summary;
    std::sort(ratios.begin(), ratios.end());
    summary.min = ratios.front();
    summary.max = ratios.back();
    const size_t n = ratios.size();
    summary.median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    return summary;
}

inline void printRatio(const char* what, const RatioSummary& s)
{
    std::printf("%s: median %.2f, min %.2f, max %.2f\n", what, s.median, s.min, s.max);
}
