#pragma once
// Console reporter that keeps each repetition's time per benchmark, and
// prints the ratio of two benchmarks as the median of the repetition-wise
// ratios (repetition i of one against repetition i of the other; run with
// --benchmark_enable_random_interleaving=true so both see the same load):
//   ratio: <name> <median> (<min>-<max>, <n> runs) goal <op> <value>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Runs the program's benchmarks through this reporter, repetitions
    // interleaved at random (command-line flags still apply).
    void run(int argc, char** argv, const char* min_time = "--benchmark_min_time=0.2")
    {
        std::vector<char*> args(argv, argv + argc);
        std::string interleave = "--benchmark_enable_random_interleaving=true", minimum = min_time;
        args.insert(args.begin() + 1, {interleave.data(), minimum.data()});
        int n = static_cast<int>(args.size());
        benchmark::Initialize(&n, args.data());
        benchmark::RunSpecifiedBenchmarks(this);
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }

    // The repetition times of a benchmark (in its unit), in run order.
    const std::vector<double>& times(const std::string& benchmark) { return times_[benchmark]; }

    // Prints time(numerator) / time(denominator); false when either is missing.
    bool print(const std::string& name, const std::string& numerator, const std::string& denominator,
               const char* op, double goal)
    {
        const std::vector<double>& a = times(numerator);
        const std::vector<double>& b = times(denominator);
        std::vector<double> ratios;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (b[i] > 0)
                ratios.push_back(a[i] / b[i]);
        if (ratios.empty())
            return false;
        std::sort(ratios.begin(), ratios.end());
        const size_t n = ratios.size();
        const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        std::printf("ratio: %s %.2f (%.2f-%.2f, %zu runs) goal %s %.2f\n", name.c_str(), median, ratios.front(),
                    ratios.back(), n, op, goal);
        return true;
    }

private:
    std::map<std::string, std::vector<double>> times_;
};
