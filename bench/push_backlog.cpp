// 200,000 fire alarms from the push peer into a store whose write lock
// another connection holds, against the same into a store that takes them,
// the app driven as the desktop window drives it (see PushBenchWorld.h).
// While the store is locked the app keeps alarms in memory up to its bound
// and the rest in its file aside, reading its link all along; a few seconds
// after the last is taken the lock is let go, and the backlog goes into
// the store until all are stored. Measured:
//   the UI thread's CPU time for the whole burst, locked against working;
//   the heap's growth at its peak during the locked burst (MB);
//   the longest turn of the UI thread while the backlog goes into the
//   store once the lock is let go (seconds; its wall time, which holds
//   the store's syncs, and its CPU time), beside the longest turn of the
//   whole burst into the working store.
// A journal of 256 MB (its bound) that a killed run left, read back at
// launch while the store is still locked: the longest turn of the UI thread
// from the launch's look at it until all of it is counted (seconds; wall
// and CPU), beside its goal of 0.1 s.
// With ZQ_BENCH_TURNS set, each turn longer than 50 ms is printed with its
// CPU time and the messages kept then.
#include "PushBenchWorld.h"
#include "RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Model/AlarmJournal.h"
#include "Model/PushOffline.h"
#include "os/PushClient.h"
#include "shell/AppDelegate.h"

namespace {

using namespace pushbench;

constexpr int kBurst = 200000;
constexpr double kLockedSeconds = 3.0;  // the lock is held this long after the last alarm is taken

// The burst into the empty store, locked for a while or not.
void burst(benchmark::State& state, bool locked) {
    World& w = *gWorld;
    double cpu = 0, longest = 0, longestCpu = 0, growth = 0;
    auto& client = os::PushClient::shared();
    for (auto _ : state) {
        state.PauseTiming();
        useStore(w.emptyFile);
        settle(0.05);
        std::unique_ptr<SQLite::Database> holder;
        if (locked) holder = holdWriteLock();
        const int before = w.received;
        gTurns.longest = gTurns.longestCpu = 0;
        const std::size_t heapBefore = heapInUse();
        gTurns.peakHeap = heapBefore;
        std::thread sender([&] { w.server.sendBlock(w.burst); });
        auto allStored = [&] {
            return w.received - before == kBurst && w.app->messagesWaiting() == 0 && PushOffline::keptCount() == 0;
        };
        {
            Quiet quiet;
            state.ResumeTiming();
            const double cpuStart = threadCpu();
            if (locked) {
                drive([&] {
                    return (w.received - before == kBurst || (PushOffline::keptFull() && client.isHeldBack())) &&
                           client.traffic().queued == 0 && w.app->messagesWaiting() == 0;
                });
                settle(kLockedSeconds);  // tried again while still locked
                holder.reset();
                // The turns that take the backlog into the store.
                gTurns.longest = gTurns.longestCpu = 0;
                drive([] { return PushOffline::keptCount() == 0; }, 600);
                longest = gTurns.longest;
                longestCpu = gTurns.longestCpu;
            }
            drive(allStored, 600);
            cpu = threadCpu() - cpuStart;
            if (!locked) {
                longest = gTurns.longest;
                longestCpu = gTurns.longestCpu;
            }
            state.PauseTiming();
        }
        sender.join();
        growth = static_cast<double>(gTurns.peakHeap - std::min(gTurns.peakHeap, heapBefore)) / (1024.0 * 1024.0);
        if (!allStored()) {
            state.SkipWithError("the alarms were not stored");
            break;
        }
        state.SetIterationTime(cpu);
        state.ResumeTiming();
    }
    state.counters["ui_cpu_seconds"] = cpu;
    state.counters["longest_turn_seconds"] = longest;
    state.counters["longest_turn_cpu_seconds"] = longestCpu;
    state.counters["heap_growth_mb"] = growth;
}

void BM_Burst200kStoreLocked(benchmark::State& state) { burst(state, true); }
void BM_Burst200kStoreWorking(benchmark::State& state) { burst(state, false); }

// A journal of `bytes` as a killed run leaves it: alarms of the phone, in order.
void writeJournal(const std::string& path, std::size_t bytes) {
    std::filesystem::remove(path);
    AlarmJournal journal(path);
    std::vector<std::string> lines;
    for (std::size_t i = 0; journal.end() < bytes; ++i) {
        const std::string k = std::to_string(i);
        lines.push_back(AlarmJournal::lineOf({kPhone, "JR" + k, "0", "火警", "一号楼" + k + "号探测器报警",
                                              "2024-05-01 08:00:00", false}));
        if (lines.size() == 10000) {
            if (journal.append(lines) != lines.size()) std::abort();
            lines.clear();
        }
    }
    journal.close();
}

void BM_LaunchWith256MBJournal(benchmark::State& state) {
    World& w = *gWorld;
    double longest = 0, longestCpu = 0;
    const std::string path =
        (std::filesystem::path(DatabaseHelper::getDBPath()).parent_path() / PushOffline::kJournalFileName).string();
    for (auto _ : state) {
        state.PauseTiming();
        useStore(w.emptyFile);
        settle(0.05);
        PushOffline::resetKept();
        writeJournal(path, PushOffline::kMaxAsideBytes);
        auto holder = holdWriteLock();
        gTurns.longest = gTurns.longestCpu = 0;
        {
            Quiet quiet;
            state.ResumeTiming();
            const double cpuStart = threadCpu();
            const auto start = Clock::now();
            PushOffline::adoptJournal();
            const double launchTurn = seconds(Clock::now() - start);
            const double launchCpu = threadCpu() - cpuStart;
            drive([] { return !PushOffline::readingJournal(); }, 600);
            state.PauseTiming();
            longest = std::max(gTurns.longest, launchTurn);
            longestCpu = std::max(gTurns.longestCpu, launchCpu);
        }
        if (PushOffline::readingJournal() || PushOffline::keptCount() < 1000000) {
            state.SkipWithError("the journal was not read back");
            break;
        }
        holder.reset();
        PushOffline::resetKept();
        std::filesystem::remove(path);
        state.SetIterationTime(longest);
        state.ResumeTiming();
    }
    state.counters["longest_turn_seconds"] = longest;
    state.counters["longest_turn_cpu_seconds"] = longestCpu;
}

BENCHMARK(BM_LaunchWith256MBJournal)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Burst200kStoreLocked)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Burst200kStoreWorking)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    pushbench::gTurns.detailed = true;  // the CPU and heap figures below
    pushbench::prepare("push_backlog", kBurst);
    RatioReporter reporter;
    reporter.run(argc, argv, "--benchmark_min_time=0.1", 5);
    reporter.print_counters("push_backlog_200k_ui_cpu_locked_vs_working", "BM_Burst200kStoreLocked",
                            "BM_Burst200kStoreWorking", "ui_cpu_seconds", "<=", 1.5);
    reporter.print_counter("push_backlog_200k_longest_turn_seconds_store_back", "BM_Burst200kStoreLocked",
                           "longest_turn_seconds", "<=", 0.1);
    reporter.print_counter("push_backlog_200k_longest_turn_cpu_seconds_store_back", "BM_Burst200kStoreLocked",
                           "longest_turn_cpu_seconds", "<=", 0.1);
    reporter.print_figure("push_backlog_200k_longest_turn_seconds_store_working", "BM_Burst200kStoreWorking",
                          "longest_turn_seconds");
    reporter.print_counter("push_backlog_200k_heap_growth_mb_store_locked", "BM_Burst200kStoreLocked",
                           "heap_growth_mb", "<=", 64);
    reporter.print_figure("push_backlog_200k_heap_growth_mb_store_working", "BM_Burst200kStoreWorking",
                          "heap_growth_mb");
    reporter.print_figure("push_backlog_200k_ui_cpu_seconds_store_working", "BM_Burst200kStoreWorking",
                          "ui_cpu_seconds");
    reporter.print_counter("push_journal_256mb_launch_longest_turn_seconds", "BM_LaunchWith256MBJournal",
                           "longest_turn_seconds", "<=", 0.1);
    reporter.print_counter("push_journal_256mb_launch_longest_turn_cpu_seconds", "BM_LaunchWith256MBJournal",
                           "longest_turn_cpu_seconds", "<=", 0.1);
    int rc = reporter.finish();
    pushbench::tearDown();
    return rc;
}
