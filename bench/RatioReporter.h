#pragma once
// The one reporter every benchmark program uses. It runs the program's
// benchmarks with their repetitions interleaved at random (so a busy machine
// loads each side alike), keeps each repetition's time and counters, and
// prints each comparison as the median of the repetition-wise ratios with
// their range, as one line a script can read:
//   ratio: <name> <median> (<min>-<max>, <n> runs) goal <op> <value>
//
//   int main(int argc, char** argv) {
//       RatioReporter reporter;
//       reporter.run(argc, argv);
//       reporter.print("mine_vs_reference", "BM_Mine", "BM_Reference", "<=", 1.1);
//       return reporter.finish();
//   }
//
// Benchmarks are named by function name, plus "/<args>" when they take
// arguments and "/threads:<n>" when they run on several threads. Repetitions
// default to k_repetitions; a benchmark may set its own count (no fewer, unless
// each repetition is itself a long run), and --benchmark_repetitions overrides.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    static constexpr int k_repetitions = 15;

    // Runs the program's benchmarks through this reporter. The defaults come
    // first, so flags given on the command line win.
    void run(int argc, char** argv, const char* min_time = "--benchmark_min_time=0.1")
    {
        std::vector<char*> args(argv, argv + argc);
        std::string interleave = "--benchmark_enable_random_interleaving=true";
        std::string plain = "--benchmark_color=false"; // the ratio lines start their own line
        std::string repetitions = "--benchmark_repetitions=" + std::to_string(k_repetitions);
        std::string minimum = min_time;
        args.insert(args.begin() + 1, {interleave.data(), plain.data(), repetitions.data(), minimum.data()});
        int n = static_cast<int>(args.size());
        benchmark::Initialize(&n, args.data());
        benchmark::RunSpecifiedBenchmarks(this);
    }

    // Only the medians reach the console; every repetition is kept.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    shown.push_back(run);
                continue;
            }
            if (run.error_occurred || run.iterations <= 0)
                continue;
            const std::string name = key(run);
            seconds_[name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
            for (const auto& [counter, value] : run.counters)
                counters_[name][counter].push_back(value.value);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // Seconds per iteration (wall clock) of each repetition, in run order.
    const std::vector<double>& times(const std::string& benchmark) { return seconds_[benchmark]; }

    // A counter's value in each repetition, in run order.
    const std::vector<double>& counter(const std::string& benchmark, const std::string& name)
    {
        return counters_[benchmark][name];
    }

    // Prints time(numerator) / time(denominator), repetition by repetition:
    // a cost ratio when the reference is the denominator, a speed ratio when
    // it is the numerator.
    bool print(const std::string& name, const std::string& numerator, const std::string& denominator,
               const char* op, double goal)
    {
        return print_ratios(name, times(numerator), times(denominator), op, goal);
    }

    // Prints counter(numerator) / counter(denominator), repetition by repetition.
    bool print_counters(const std::string& name, const std::string& numerator, const std::string& denominator,
                        const std::string& counter_name, const char* op, double goal)
    {
        return print_ratios(name, counter(numerator, counter_name), counter(denominator, counter_name), op, goal);
    }

    // Prints a counter that is already a figure per repetition (a ratio the
    // benchmark computed against its own reference, or a measured size).
    bool print_counter(const std::string& name, const std::string& benchmark, const std::string& counter_name,
                       const char* op, double goal)
    {
        return print_values(name, counter(benchmark, counter_name), op, goal);
    }

    bool print_ratios(const std::string& name, const std::vector<double>& a, const std::vector<double>& b,
                      const char* op, double goal)
    {
        std::vector<double> ratios;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (b[i] > 0)
                ratios.push_back(a[i] / b[i]);
        return print_values(name, ratios, op, goal);
    }

    // The line itself: median, range and count of the values.
    bool print_values(const std::string& name, std::vector<double> values, const char* op, double goal)
    {
        if (values.empty()) {
            std::fprintf(stderr, "%s: no repetitions to compare\n", name.c_str());
            std::fflush(stderr);
            missing_ = true;
            return false;
        }
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        std::printf("ratio: %s %.2f (%.2f-%.2f, %zu runs) goal %s %s\n", name.c_str(), median, values.front(),
                    values.back(), n, op, number(goal).c_str());
        std::fflush(stdout);
        return true;
    }

    // Shuts the library down; the exit status says whether a comparison had nothing to compare.
    int finish()
    {
        benchmark::Shutdown();
        return missing_ ? 1 : 0;
    }

private:
    static std::string key(const Run& run)
    {
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty())
            name += "/" + run.run_name.args;
        if (run.threads > 1)
            name += "/threads:" + std::to_string(run.threads);
        return name;
    }

    // The goal as written: 1.0, 0.95, 1.5.
    static std::string number(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        std::string s = text;
        while (s.size() > 2 && s.back() == '0' && s[s.size() - 2] != '.')
            s.pop_back();
        return s;
    }

    std::map<std::string, std::vector<double>> seconds_;
    std::map<std::string, std::map<std::string, std::vector<double>>> counters_;
    bool missing_ = false;
};
