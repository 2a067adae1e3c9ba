#pragma once
// The one reporter every benchmark program uses. It runs the program's
// benchmarks in rounds, each benchmark once per round in a fresh random
// order, so that a busy machine loads the two sides of a comparison alike;
// it keeps each round's time and counters, and prints each comparison as the
// median of the round-by-round ratios with their range, as one line a script
// can read:
//   ratio: <name> <median> (<min>-<max>, <n> runs) goal <op> <value>
// (a figure shown beside the ratios, such as context switches per frame,
// has the same line without the goal). With ZQ_BENCH_VALUES set in the environment it also prints the values
// themselves: "values: <name> <op> <goal> <v1> <v2> ...".
//
//   int main(int argc, char** argv) {
//       RatioReporter reporter;
//       reporter.run(argc, argv);
//       reporter.print("mine_vs_reference", "BM_Mine", "BM_Reference", "<=", 1.1);
//       return reporter.finish();
//   }
//
// Benchmarks are named by function name, plus "/<args>" when they take
// arguments and "/threads:<n>" when they run on several threads. There are
// k_repetitions rounds (fewer only when each run is itself a long
// measurement); --benchmark_repetitions=<n> on the command line sets the count.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    static constexpr int k_repetitions = 15;

    // Without colour codes, so that each ratio line starts its own line.
    RatioReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

    // Runs the program's benchmarks through this reporter, round by round.
    void run(int argc, char** argv, const char* min_time = "--benchmark_min_time=0.1", int rounds = k_repetitions)
    {
        const char* const repetitions_flag = "--benchmark_repetitions=";
        std::string interleave = "--benchmark_enable_random_interleaving=true";
        std::string minimum = min_time;
        std::string once = std::string(repetitions_flag) + "1";
        std::vector<char*> args{argv[0], interleave.data(), minimum.data()};
        for (int i = 1; i < argc; ++i) {
            if (std::strncmp(argv[i], repetitions_flag, std::strlen(repetitions_flag)) == 0)
                rounds = std::max(1, std::atoi(argv[i] + std::strlen(repetitions_flag)));
            else
                args.push_back(argv[i]);
        }
        args.push_back(once.data()); // last, so that each round runs each benchmark once
        int n = static_cast<int>(args.size());
        benchmark::Initialize(&n, args.data());
        for (round_ = 0; round_ < rounds; ++round_)
            benchmark::RunSpecifiedBenchmarks(this);
    }

    bool ReportContext(const Context& context) override
    {
        return round_ > 0 || ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0)
                continue;
            const std::string name = key(run);
            put(seconds_[name], run.real_accumulated_time / static_cast<double>(run.iterations));
            for (const auto& [counter, value] : run.counters)
                put(counters_[name][counter], value.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration (wall clock) in each round; NaN where a round failed.
    const std::vector<double>& times(const std::string& benchmark) { return seconds_[benchmark]; }

    // A counter's value in each round; NaN where a round failed.
    const std::vector<double>& counter(const std::string& benchmark, const std::string& name)
    {
        return counters_[benchmark][name];
    }

    // Prints time(numerator) / time(denominator), round by round:
    // a cost ratio when the reference is the denominator, a speed ratio when
    // it is the numerator.
    bool print(const std::string& name, const std::string& numerator, const std::string& denominator,
               const char* op, double goal)
    {
        return print_ratios(name, times(numerator), times(denominator), op, goal);
    }

    // Prints counter(numerator) / counter(denominator), round by round.
    bool print_counters(const std::string& name, const std::string& numerator, const std::string& denominator,
                        const std::string& counter_name, const char* op, double goal)
    {
        return print_ratios(name, counter(numerator, counter_name), counter(denominator, counter_name), op, goal);
    }

    // Prints a counter that is already a figure per round (a ratio the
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
            if (b[i] > 0 && !std::isnan(a[i]))
                ratios.push_back(a[i] / b[i]);
        return print_values(name, ratios, op, goal);
    }

    // A figure shown beside the ratios, with no goal of its own (a count per frame, per session).
    bool print_figure(const std::string& name, const std::string& benchmark, const std::string& counter_name)
    {
        return print_values(name, counter(benchmark, counter_name), nullptr, 0);
    }

    // The process's context switches so far, every thread's, that a thread
    // gave up itself: each one a thread that blocked and was woken again.
    // (Switches taken from a spinning thread by the scheduler are not counted.)
    static double context_switches()
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_nvcsw);
    }

    // The line itself: median, range and count of the values, and the goal
    // when there is one (op not null).
    bool print_values(const std::string& name, std::vector<double> values, const char* op, double goal)
    {
        values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
                     values.end());
        if (values.empty()) {
            std::fprintf(stderr, "%s: no runs to compare\n", name.c_str());
            std::fflush(stderr);
            missing_ = true;
            return false;
        }
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        if (op)
            std::printf("ratio: %s %.2f (%.2f-%.2f, %zu runs) goal %s %s\n", name.c_str(), median, values.front(),
                        values.back(), n, op, number(goal).c_str());
        else
            std::printf("ratio: %s %.2f (%.2f-%.2f, %zu runs)\n", name.c_str(), median, values.front(), values.back(),
                        n);
        // Each round's value too, for scripts/bench --compare to pool the runs of several programs' starts.
        if (std::getenv("ZQ_BENCH_VALUES")) {
            std::printf("values: %s %s %s", name.c_str(), op ? op : "-", op ? number(goal).c_str() : "-");
            for (double v : values)
                std::printf(" %.6g", v);
            std::printf("\n");
        }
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
    // Stores this round's value, leaving NaN in the rounds that had none.
    void put(std::vector<double>& values, double value)
    {
        values.resize(static_cast<size_t>(round_) + 1, std::nan(""));
        values[static_cast<size_t>(round_)] = value;
    }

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
    int round_ = 0;
};
