// Posting through an active object's strand (post_call) against posting the
// same work through a bare Boost.Asio strand on the same I/O service, with one
// and two posting threads. Prints both rates and their ratio.

#include "bas/active_object_tt.h"
#include "bas/asio_svc_t.h"
#include "sdk_init.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int k_batch = 1000;

class counter_t : public bas::active_object_tt<counter_t> {
public:
    void tick(std::atomic<int>* done) { done->fetch_add(1, std::memory_order_release); }
};

void wait_for(std::atomic<int>& done, int n)
{
    while (done.load(std::memory_order_acquire) < n)
        std::this_thread::yield();
}

counter_t* g_counter = nullptr;

void BM_ActiveObjectPost(benchmark::State& state)
{
    if (state.thread_index() == 0 && !g_counter) {
        sdk_init();
        g_counter = mem_create_object<counter_t>();
        g_counter->get_strand();
    }
    std::atomic<int> done{0};
    int posted = 0;
    for (auto _ : state) {
        for (int i = 0; i < k_batch; ++i)
            g_counter->post_call(&counter_t::tick, &done);
        posted += k_batch;
        wait_for(done, posted);
    }
    state.SetItemsProcessed(state.iterations() * k_batch);
}

void BM_BareStrandPost(benchmark::State& state)
{
    sdk_init();
    static auto strand = boost::asio::make_strand(shared_io_service());
    std::atomic<int> done{0};
    int posted = 0;
    for (auto _ : state) {
        for (int i = 0; i < k_batch; ++i)
            boost::asio::post(strand, [&done] { done.fetch_add(1, std::memory_order_release); });
        posted += k_batch;
        wait_for(done, posted);
    }
    state.SetItemsProcessed(state.iterations() * k_batch);
}

// Repetitions interleaved at random, compared by their medians, so that the
// load of a busy machine falls on both alike.
BENCHMARK(BM_ActiveObjectPost)->Threads(1)->Threads(2)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareStrandPost)->Threads(1)->Threads(2)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);

// Keeps the rates so that the ratio can be printed after the run.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && run.aggregate_name == "median")
                rates[run.run_name.function_name + "/threads:" + std::to_string(run.threads)] =
                    it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char min_time[] = "--benchmark_min_time=0.1";
    args.insert(args.begin() + 1, {interleave, min_time});
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* threads : {"threads:1", "threads:2"}) {
        std::string suffix = std::string("/") + threads;
        double active = reporter.rates["BM_ActiveObjectPost" + suffix];
        double bare = reporter.rates["BM_BareStrandPost" + suffix];
        if (active > 0 && bare > 0)
            std::printf("%s: active object %.0f posts/s, bare strand %.0f posts/s, ratio %.2f (goal >= 0.80)\n",
                        threads, active, bare, active / bare);
    }
    return 0;
}
