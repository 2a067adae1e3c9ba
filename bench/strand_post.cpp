// Posting through an active object's strand (post_call) against posting the
// same work through a bare Boost.Asio strand on the same I/O service, with one
// and two posting threads; the ratio is the active object's speed.

#include "RatioReporter.h"

#include "bas/active_object_tt.h"
#include "bas/asio_svc_t.h"
#include "sdk_init.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <thread>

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

BENCHMARK(BM_ActiveObjectPost)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_BareStrandPost)->Threads(1)->Threads(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    reporter.run(argc, argv);
    // Time per batch of the bare strand over the active object's: its speed.
    reporter.print("strand_post_vs_bare_strand", "BM_BareStrandPost", "BM_ActiveObjectPost", ">=", 0.8);
    reporter.print("strand_post_2_threads_vs_bare_strand", "BM_BareStrandPost/threads:2",
                   "BM_ActiveObjectPost/threads:2", ">=", 0.8);
    return reporter.finish();
}
