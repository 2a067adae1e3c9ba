// Large blocks in a process that runs the library, against the same work in
// a child process started before the library (which does the work it is
// asked and says how long it took):
// - a 6 MiB block allocated and filled, and the 1080p snapshot's pixel
//   buffer (cleared, then filled, as a capture does), against glibc's own
//   allocator settings: the library costs large blocks nothing
//   (goal <= 1.2);
// - a camera's 8 MB frame as the library takes it in protocol 1 (its body
//   read, the copy with the frame header in front made, both freed), the
//   library's allocation functions against a plain allocator that keeps
//   the same blocks' pages (malloc and free in a child whose glibc takes
//   large blocks from its heap and never trims it: no page fault after the
//   first frame, as the library's slots), goal <= 1.2; and against the same
//   work in two buffers made once and kept (no allocation at all);
// - the same frame with the 64 small allocations of the library a live
//   stream makes between two frames, against the frame alone: the pages
//   the library keeps for the next frame stay with it (goal <= 1.5).
// Shown beside them: the frame against glibc's own settings, which give
// the two blocks' pages back at every frame.
#include "RatioReporter.h"

#include "bas/mem.h"
#include "sdk_init.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int k_units = 20; // blocks per timed run
constexpr size_t k_plain_bytes = size_t(6) << 20;
constexpr size_t k_snapshot_bytes = size_t(1920) * 1080 * 4;
constexpr uint32_t k_frame_bytes = uint32_t(8) << 20;
constexpr uint32_t k_frame_header = 16;

enum work : int { plain_block, snapshot_buffer, live_frame, live_frame_kept, live_frame_small_allocs };
constexpr int k_small_allocs = 64;

// The block's bytes are kept as written: no allocation or fill is left out.
void touch(void* p, size_t)
{
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
}

// One block's work; `library` uses the library's allocation functions
// where the library does.
void run_unit(int what, bool library, int i)
{
    switch (what) {
    case plain_block: {
        void* p = std::malloc(k_plain_bytes);
        benchmark::DoNotOptimize(p);
        std::memset(p, i, k_plain_bytes);
        touch(p, k_plain_bytes);
        std::free(p);
        break;
    }
    case snapshot_buffer: {
        void* p = std::calloc(k_snapshot_bytes, 1);
        benchmark::DoNotOptimize(p);
        std::memset(p, 0x80 + i, k_snapshot_bytes);
        touch(p, k_snapshot_bytes);
        std::free(p);
        break;
    }
    case live_frame: {
        void* body = library ? mem_alloc(k_frame_bytes + 1) : std::malloc(k_frame_bytes + 1);
        benchmark::DoNotOptimize(body);
        std::memset(body, i, k_frame_bytes + 1);
        touch(body, k_frame_bytes + 1);
        void* copy = library ? mem_alloc(k_frame_bytes + k_frame_header) : std::malloc(k_frame_bytes + k_frame_header);
        benchmark::DoNotOptimize(copy);
        std::memset(copy, 0, k_frame_header);
        std::memcpy(static_cast<char*>(copy) + k_frame_header, body, k_frame_bytes);
        touch(copy, k_frame_bytes + k_frame_header);
        if (library) {
            mem_free(copy);
            mem_free(body);
        } else {
            std::free(copy);
            std::free(body);
        }
        break;
    }
    case live_frame_small_allocs: {
        run_unit(live_frame, library, i);
        for (int k = 0; k < k_small_allocs; ++k) {
            void* p = library ? mem_alloc(200 + k) : std::malloc(200 + k);
            benchmark::DoNotOptimize(p);
            if (library)
                mem_free(p);
            else
                std::free(p);
        }
        break;
    }
    case live_frame_kept: {
        static void* body = std::malloc(k_frame_bytes + 1);
        static void* copy = std::malloc(k_frame_bytes + k_frame_header);
        benchmark::DoNotOptimize(body);
        std::memset(body, i, k_frame_bytes + 1);
        touch(body, k_frame_bytes + 1);
        benchmark::DoNotOptimize(copy);
        std::memset(copy, 0, k_frame_header);
        std::memcpy(static_cast<char*>(copy) + k_frame_header, body, k_frame_bytes);
        touch(copy, k_frame_bytes + k_frame_header);
        break;
    }
    }
}

double run_units(int what, bool library)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < k_units; ++i)
        run_unit(what, library, i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A reference process: glibc's settings as a program that never started
// the library has them, or (keeping) settings under which freed large
// blocks stay in the heap with their pages.
struct reference_t;
extern reference_t g_plain, g_keeping;

struct reference_t {
    int to_child = -1, from_child = -1;
    pid_t child = -1;

    void start(bool keeping)
    {
        int ask[2], answer[2];
        if (pipe(ask) != 0 || pipe(answer) != 0)
            std::abort();
        child = fork();
        if (child < 0)
            std::abort();
        if (child == 0) {
            close(ask[1]);
            close(answer[0]);
            // The pipes of a reference started before: its child sees their
            // end only once every copy is closed.
            for (reference_t* other : {&g_plain, &g_keeping})
                if (other != this && other->to_child >= 0) {
                    close(other->to_child);
                    close(other->from_child);
                }
            if (keeping) {
                mallopt(M_MMAP_THRESHOLD, 64 << 20); // the most glibc allows: from the heap
                mallopt(M_TRIM_THRESHOLD, 1 << 30);  // never given back
            }
            int what = 0;
            while (read(ask[0], &what, sizeof what) == static_cast<ssize_t>(sizeof what)) {
                const double seconds = run_units(what, false);
                if (write(answer[1], &seconds, sizeof seconds) != static_cast<ssize_t>(sizeof seconds))
                    break;
            }
            _exit(0);
        }
        close(ask[0]);
        close(answer[1]);
        to_child = ask[1];
        from_child = answer[0];
    }

    double units(int what)
    {
        double seconds = 0;
        if (write(to_child, &what, sizeof what) != static_cast<ssize_t>(sizeof what) ||
            read(from_child, &seconds, sizeof seconds) != static_cast<ssize_t>(sizeof seconds))
            std::abort();
        return seconds;
    }

    void stop()
    {
        close(to_child);
        waitpid(child, nullptr, 0);
    }
};

reference_t g_plain, g_keeping;

void BM_Library(benchmark::State& state)
{
    const int what = static_cast<int>(state.range(0));
    for (auto _ : state)
        state.SetIterationTime(run_units(what, true));
}

void BM_Reference(benchmark::State& state)
{
    const int what = static_cast<int>(state.range(0));
    for (auto _ : state)
        state.SetIterationTime(g_plain.units(what));
}

void BM_KeepingReference(benchmark::State& state)
{
    const int what = static_cast<int>(state.range(0));
    for (auto _ : state)
        state.SetIterationTime(g_keeping.units(what));
}

BENCHMARK(BM_Library)
    ->Arg(plain_block)
    ->Arg(snapshot_buffer)
    ->Arg(live_frame)
    ->Arg(live_frame_small_allocs)
    ->UseManualTime();
BENCHMARK(BM_Reference)->Arg(plain_block)->Arg(snapshot_buffer)->Arg(live_frame)->UseManualTime();
BENCHMARK(BM_KeepingReference)->Arg(live_frame)->UseManualTime();

void BM_KeptBuffers(benchmark::State& state)
{
    run_units(live_frame_kept, true); // made and written once before
    for (auto _ : state)
        state.SetIterationTime(run_units(live_frame_kept, true));
}

BENCHMARK(BM_KeptBuffers)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    g_plain.start(false); // before the library starts
    g_keeping.start(true);
    sdk_init();
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("alloc_fill_6mib_vs_plain_malloc", "BM_Library/0", "BM_Reference/0", "<=", 1.2);
    reporter.print("snapshot_1080p_buffer_vs_plain_malloc", "BM_Library/1", "BM_Reference/1", "<=", 1.2);
    reporter.print("live_8mb_frame_vs_plain_malloc", "BM_Library/2", "BM_KeepingReference/2", "<=", 1.2);
    reporter.print("live_8mb_frame_vs_kept_buffers", "BM_Library/2", "BM_KeptBuffers", "<=", 1.2);
    reporter.print("live_8mb_frame_64_small_allocs_vs_none", "BM_Library/4", "BM_Library/2", "<=", 1.5);
    reporter.print_ratios("live_8mb_frame_vs_trimming_malloc", reporter.times("BM_Library/2"),
                          reporter.times("BM_Reference/2"), nullptr, 0);
    g_plain.stop();
    g_keeping.stop();
    return reporter.finish();
}
