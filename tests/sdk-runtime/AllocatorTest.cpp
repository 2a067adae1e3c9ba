#include "bas/mem.h"
#include "bas/mem_testing.h"
#include "bas/timer_wheel_t.h"
#include "net/net_port_header_t.h"
#include "sdk_init.h"
#include "testsupport/HeapInUse.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include <cstring>
#include <fstream>
#include <thread>

namespace {

long resident_kb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long thread_page_faults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}

// Some allocations of the library below a megabyte, as the messages after
// a burst of long ones make.
void small_allocations(int n)
{
    for (int i = 0; i < n; ++i)
        mem_free(mem_alloc(200));
}

// The library's rest timed on a clock the test moves; the spare pages of
// earlier tests go first.
struct RestClock {
    std::atomic<uint64_t> now{5000000};
    bas::timer_wheel_t wheel{[this] { return now.load(); }};

    RestClock()
    {
        mem_give_back_spare();
        mem_x_set_rest_wheel(&wheel);
    }
    ~RestClock() { mem_x_set_rest_wheel(nullptr); }
    // Moves the clock on and runs the waits due.
    void pass(uint64_t ms)
    {
        now += ms;
        wheel.x_run_due();
    }
};

// Bodies of the longest length the library reads, filled and freed on a
// thread of its own (as the I/O threads do): none of them stays with the
// thread's arena (with glibc's own thresholds the later ones did, once the
// first free had raised them), each takes the pages the one before left
// rather than new ones. Those pages stay while the library is busy, small
// allocations or not (they used to go after 64 small ones, and the next
// large block paid all its page faults again), and go back to the system
// once the library has rested a second without a large block (they used to
// stay for good when nothing more was allocated: 32 MiB after a burst).
TEST(AllocatorTest, TheLongestBodiesReuseTheirPagesAndGiveThemBackWhenTheLibraryRests)
{
#ifdef ZQ_SANITIZER_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#else
    sdk_init();
    RestClock clock;
    std::thread([&clock] {
        const uint32_t length = net::k_max_body_length + 1;
        const long resident = resident_kb();
        const long kept = static_cast<long>(mallinfo2().fordblks);
        const long body_kb = length / 1024;
        for (int i = 0; i < 4; ++i) {
            void* body = mem_alloc(length);
            ASSERT_NE(body, nullptr);
            std::memset(body, 0x5a, length);
            mem_free(body);
            const long kept_kb = (static_cast<long>(mallinfo2().fordblks) - kept) / 1024;
            const long resident_kept_kb = resident_kb() - resident;
            EXPECT_LT(kept_kb, 1024) << "body " << i << ": the allocator kept it";
            EXPECT_LT(resident_kept_kb, body_kb + 1024) << "body " << i << ": new pages, not the last body's";
            clock.pass(mem_k_rest_ms / 2);
        }
        EXPECT_GE(mem_x_large_spare_bytes(), int64_t(length)) << "the pages were not kept for the next body";
        // Busy with small blocks only: the pages wait for the rest.
        small_allocations(200);
        clock.pass(mem_k_rest_ms / 2 - 1);
        EXPECT_GE(mem_x_large_spare_bytes(), int64_t(length)) << "given back before the library rested";
        clock.pass(1);
        clock.pass(mem_k_rest_ms / 64); // a grain of the wheel
        EXPECT_EQ(mem_x_large_spare_bytes(), 0);
        EXPECT_LT(resident_kb() - resident, 1024) << "the bodies' pages are still resident";
        EXPECT_LT((static_cast<long>(mallinfo2().fordblks) - kept) / 1024, 1024);
    }).join();
#endif
}

// Large frames with the small allocations of a live stream between them,
// one every 40 ms of the library's clock: the pages stay with the frames,
// so after the first none takes new ones (with 64 small allocations
// between two frames every page went back, 174-263 ms a frame of 8 MiB);
// the spares stay while the frames come however long, go back a rest after
// the last, and at once when a stream or session closes.
TEST(AllocatorTest, FramesWithSmallAllocationsBetweenKeepTheirPagesUntilTheLibraryRests)
{
#ifdef ZQ_SANITIZER_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#else
    sdk_init();
    RestClock clock;
    const uint32_t frame = 8u << 20;
    const long per_frame = static_cast<long>(frame / sysconf(_SC_PAGESIZE));
    auto frames = [&](int n) {
        long faults = 0;
        std::thread([&] {
            for (int i = 0; i < n; ++i) {
                if (i == 1)
                    faults = thread_page_faults();
                void* p = mem_alloc(frame);
                ASSERT_NE(p, nullptr);
                std::memset(p, i, frame);
                mem_free(p);
                small_allocations(64);
                clock.pass(40);
            }
            faults = thread_page_faults() - faults;
        }).join();
        return faults;
    };
    // 2 s of frames: more than a rest, the frames keep coming all along.
    const long faults = frames(50);
    EXPECT_LT(faults, per_frame) << "49 frames took " << faults << " page faults";
    EXPECT_GE(mem_x_large_spare_bytes(), int64_t(frame));
    clock.pass(mem_k_rest_ms - 40 - 1);
    EXPECT_GE(mem_x_large_spare_bytes(), int64_t(frame)) << "given back before the library rested";
    clock.pass(1 + mem_k_rest_ms / 64);
    EXPECT_EQ(mem_x_large_spare_bytes(), 0);
    // The pages come again with the frames; the close gives them back.
    frames(3);
    EXPECT_GE(mem_x_large_spare_bytes(), int64_t(frame));
    mem_give_back_spare();
    EXPECT_EQ(mem_x_large_spare_bytes(), 0);
    clock.pass(2 * mem_k_rest_ms); // the rest finds nothing more to give back
    EXPECT_EQ(mem_x_large_spare_bytes(), 0);
#endif
}

// Large blocks that come one after another, as a camera's 8 MB frames, and
// plain blocks of 6 MiB from the allocator (a snapshot's picture): after the
// first, neither takes its pages anew each time (a process-wide threshold
// that mapped every such block on its own cost each one 1,500 to 2,000 page
// faults).
TEST(AllocatorTest, LargeBlocksOneAfterAnotherTakeNoNewPages)
{
#ifdef ZQ_SANITIZER_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#else
    sdk_init();
    struct Case {
        const char* what;
        void* (*alloc)(uint32_t);
        void (*free)(void*);
        uint32_t bytes;
    };
    const Case cases[] = {
        {"library frame", &mem_alloc, &mem_free, 8u << 20},
        {"plain block", [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); }, 6u << 20},
    };
    for (const Case& c : cases) {
        std::thread([&c] {
            long faults = 0;
            for (int i = 0; i < 20; ++i) {
                if (i == 2)
                    faults = thread_page_faults();
                void* p = c.alloc(c.bytes);
                ASSERT_NE(p, nullptr);
                std::memset(p, i, c.bytes);
                c.free(p);
            }
            faults = thread_page_faults() - faults;
            const long per_block = static_cast<long>(c.bytes / sysconf(_SC_PAGESIZE));
            EXPECT_LT(faults, per_block) << c.what << ": 18 blocks took " << faults << " page faults";
        }).join();
    }
    mem_give_back_spare();
#endif
}

// A large block of the library's grows and shrinks in place, keeping its
// bytes; grown past what the library reads it moves to the allocator with
// them; and blocks past the library's slots come from the allocator, each
// freed the same way.
TEST(AllocatorTest, LargeBlocksResizeKeepTheirBytesAndManyAtOnceAllCome)
{
    const uint32_t MiB = 1u << 20;
    auto* p = static_cast<unsigned char*>(mem_alloc(2 * MiB));
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < 2 * MiB; i += 4096)
        p[i] = static_cast<unsigned char>(i >> 12);
    for (uint32_t size : {3 * MiB, MiB + 17, 2 * MiB, net::k_max_body_length + 64, 40 * MiB}) {
        const uint32_t kept = std::min(size, 2 * MiB) & ~4095u;
        auto* q = static_cast<unsigned char*>(mem_realloc(p, size));
        ASSERT_NE(q, nullptr) << size;
        p = q;
        for (uint32_t i = 0; i < kept && i < MiB + 17; i += 4096)
            ASSERT_EQ(p[i], static_cast<unsigned char>(i >> 12)) << size << " at " << i;
        p[size - 1] = 1;
    }
    mem_free(p);
    std::vector<unsigned char*> many;
    for (int i = 0; i < 40; ++i) {
        auto* b = static_cast<unsigned char*>(mem_alloc(MiB + static_cast<uint32_t>(i)));
        ASSERT_NE(b, nullptr) << i;
        std::memset(b, i, MiB + static_cast<uint32_t>(i));
        many.push_back(b);
    }
    EXPECT_GT(mem_x_large_bytes_in_use(), int64_t(8) * MiB);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(many[static_cast<size_t>(i)][MiB + static_cast<uint32_t>(i) - 1], static_cast<unsigned char>(i));
        mem_free(many[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(mem_x_large_bytes_in_use(), 0);
    mem_give_back_spare();
}

} // namespace
