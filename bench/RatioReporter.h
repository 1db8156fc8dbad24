// The benchmarks report their cost as a ratio against a reference measured in
// the same run; this reporter prints as usual and keeps each benchmark's
// seconds per iteration for that.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && run.real_accumulated_time > 0)
                perIteration[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
        }
    }

    // Seconds per iteration of a benchmark, or 0 when it did not run.
    double secondsPerIteration(const std::string& name) const
    {
        const auto it = perIteration.find(name);
        return it == perIteration.end() ? 0.0 : it->second;
    }

    // Seconds per iteration of `numerator` over those of `denominator`; 0 when
    // either did not run.
    double ratio(const std::string& numerator, const std::string& denominator) const
    {
        const double top = secondsPerIteration(numerator);
        const double bottom = secondsPerIteration(denominator);
        return top > 0 && bottom > 0 ? top / bottom : 0.0;
    }

    std::map<std::string, double> perIteration;
};
