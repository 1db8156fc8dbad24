// The benchmarks report their cost as a ratio against a reference measured in
// the same run. On a shared machine the load changes from second to second,
// so the benchmarks of a program run in rounds: each round runs every one of
// them once, in a shuffled order, and each round gives one ratio. What is
// printed is the median of those per-round ratios with their minimum and
// maximum.
//
// `--rounds=N` (default 7) sets the number of rounds; the other arguments go
// to Google Benchmark as usual, and its --benchmark_filter also limits what
// runs in each round.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

// Keeps each run's seconds per iteration and prints nothing.
class RatioReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                errors[run.benchmark_name()] = run.error_message;
            else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && run.real_accumulated_time > 0)
                perIteration[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
            for (const auto& [name, counter] : run.counters)
                counters[run.benchmark_name()][name] = counter.value;
        }
    }

    // Seconds per iteration of a benchmark's last run, or 0 when it did not run.
    double secondsPerIteration(const std::string& name) const
    {
        const auto it = perIteration.find(name);
        return it == perIteration.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> perIteration;
    std::map<std::string, std::map<std::string, double>> counters;
    std::map<std::string, std::string> errors;
};

// The median, minimum and maximum of a set of samples.
struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
    size_t count = 0;
};

inline Spread spreadOf(std::vector<double> v)
{
    Spread s;
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !(x > 0); }), v.end());
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.count = v.size();
    s.min = v.front();
    s.max = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

class InterleavedRounds {
public:
    // Takes --rounds=N out of the arguments, before initializeBenchmarks.
    InterleavedRounds(int& argc, char** argv)
    {
        int out = 1;
        for (int i = 1; i < argc; ++i) {
            if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
                rounds_ = std::max(1, std::atoi(argv[i] + 9));
                continue;
            }
            if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0)
                filter_ = argv[i] + 19;
            argv[out++] = argv[i];
        }
        argc = out;
    }

    int rounds() const { return rounds_; }

    // Hands the remaining arguments to the benchmark library; false, after
    // the library has named it, when one is not known.
    bool initializeBenchmarks(int& argc, char** argv)
    {
        benchmark::Initialize(&argc, argv);
        return !benchmark::ReportUnrecognizedArguments(argc, argv);
    }

    // Runs every named benchmark once per round, in a new order each round.
    void run(const std::vector<std::string>& names)
    {
        std::mt19937 shuffle(20260101u);
        std::vector<std::string> order;
        const std::regex wanted(filter_.empty() ? std::string(".") : filter_);
        for (const std::string& name : names)
            if (std::regex_search(name, wanted))
                order.push_back(name);
        for (int r = 0; r < rounds_; ++r) {
            std::shuffle(order.begin(), order.end(), shuffle);
            for (const std::string& name : order) {
                RatioReporter reporter;
                benchmark::RunSpecifiedBenchmarks(&reporter, "^" + escaped(name) + "$");
                if (const auto e = reporter.errors.find(name); e != reporter.errors.end()) {
                    std::fprintf(stderr, "%s: %s\n", name.c_str(), e->second.c_str());
                    failed_ = true;
                }
                seconds_[name].push_back(reporter.secondsPerIteration(name));
                for (const auto& [counter, value] : reporter.counters[name])
                    counters_[name][counter].push_back(value);
            }
            std::fprintf(stderr, "round %d of %d done\n", r + 1, rounds_);
        }
        for (const std::string& name : order) {
            const Spread s = spreadOf(seconds_[name]);
            std::printf("%-40s median %10.4f ms  (min %.4f, max %.4f)\n", name.c_str(), s.median * 1e3,
                        s.min * 1e3, s.max * 1e3);
        }
    }

    bool failed() const { return failed_; }

    const std::vector<double>& seconds(const std::string& name) { return seconds_[name]; }
    Spread secondsSpread(const std::string& name) { return spreadOf(seconds_[name]); }
    // The median of a counter a benchmark set, over the rounds.
    double counter(const std::string& name, const std::string& counter)
    {
        return spreadOf(counters_[name][counter]).median;
    }

    // The per-round ratios numerator / denominator.
    Spread ratio(const std::string& numerator, const std::string& denominator)
    {
        const std::vector<double>& top = seconds_[numerator];
        const std::vector<double>& bottom = seconds_[denominator];
        std::vector<double> ratios;
        for (size_t i = 0; i < top.size() && i < bottom.size(); ++i)
            if (top[i] > 0 && bottom[i] > 0)
                ratios.push_back(top[i] / bottom[i]);
        return spreadOf(ratios);
    }

    // "ratio <label>: <median> (min <min>, max <max>, <n> rounds)"; answers the median.
    double printRatio(const char* label, const std::string& numerator, const std::string& denominator)
    {
        const Spread s = ratio(numerator, denominator);
        if (s.count == 0) {
            std::printf("ratio %s: not measured\n", label);
            return 0;
        }
        std::printf("ratio %s: %.2f (min %.2f, max %.2f, %zu rounds)\n", label, s.median, s.min, s.max, s.count);
        return s.median;
    }

private:
    static std::string escaped(const std::string& name)
    {
        std::string out;
        for (char c : name) {
            if (std::strchr(".[]()*+?^$|\\{}", c))
                out += '\\';
            out += c;
        }
        return out;
    }

    int rounds_ = 7;
    std::string filter_;
    bool failed_ = false;
    std::map<std::string, std::vector<double>> seconds_;
    std::map<std::string, std::map<std::string, std::vector<double>>> counters_;
};
