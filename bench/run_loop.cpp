// The main run loop's hot path: tasks posted to it and run, as a window runs
// them (turn by turn) and as drain() runs them, against the same work done
// plainly: a mutex-guarded queue of std::function taken one at a time.

#include "RatioReporter.h"

#include "os/RunLoop.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <mutex>

namespace {

constexpr int k_batch = 1000;

// How a window runs the loop's work: turn by turn where the loop takes
// turns, else (a build from before turns) all of it at once.
template <class Loop>
void runAsAWindowDoes(Loop& loop)
{
    if constexpr (requires { loop.runTurn(); }) {
        while (loop.runTurn()) {
        }
    } else {
        loop.drain();
    }
}

void BM_RunLoopTurns(benchmark::State& state)
{
    os::RunLoop loop;
    long ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < k_batch; ++i)
            loop.post([&ran] { ++ran; });
        runAsAWindowDoes(loop);
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * k_batch);
}

void BM_RunLoopDrain(benchmark::State& state)
{
    os::RunLoop loop;
    long ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < k_batch; ++i)
            loop.post([&ran] { ++ran; });
        loop.drain();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * k_batch);
}

// The same work plainly: a locked queue, each task taken and run alone.
void BM_PlainQueue(benchmark::State& state)
{
    std::mutex mu;
    std::deque<std::function<void()>> queue;
    long ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < k_batch; ++i) {
            std::lock_guard lock(mu);
            queue.push_back([&ran] { ++ran; });
        }
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mu);
                if (queue.empty())
                    break;
                task = std::move(queue.front());
                queue.pop_front();
            }
            task();
        }
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * k_batch);
}

BENCHMARK(BM_RunLoopTurns)->UseRealTime();
BENCHMARK(BM_RunLoopDrain)->UseRealTime();
BENCHMARK(BM_PlainQueue)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("run_loop_turns_vs_plain_queue", "BM_RunLoopTurns", "BM_PlainQueue", "<=", 2.0);
    reporter.print("run_loop_drain_vs_plain_queue", "BM_RunLoopDrain", "BM_PlainQueue", "<=", 2.0);
    return reporter.finish();
}
