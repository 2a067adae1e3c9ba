#include "bas/mem.h"
#include "net/net_port_header_t.h"
#include "sdk_init.h"
#include "testsupport/HeapInUse.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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

// Bodies of the longest length the library reads, filled and freed on a
// thread of its own (as the I/O threads do): none of them stays with the
// thread's arena (with glibc's own thresholds the later ones did, once the
// first free had raised them), each takes the pages the one before left
// rather than new ones, and once the library's allocations go on without
// large blocks, those pages go back to the system too.
TEST(AllocatorTest, TheLongestBodiesReuseTheirPagesAndGiveThemBackOnceLargeBlocksStop)
{
#ifdef ZQ_SANITIZER_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#else
    sdk_init();
    std::thread([] {
        small_allocations(200); // spare pages of earlier tests go back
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
        }
        EXPECT_GE(mem_x_large_spare_bytes(), int64_t(length)) << "the pages were not kept for the next body";
        small_allocations(200);
        EXPECT_EQ(mem_x_large_spare_bytes(), 0);
        EXPECT_LT(resident_kb() - resident, 1024) << "the bodies' pages are still resident";
        EXPECT_LT((static_cast<long>(mallinfo2().fordblks) - kept) / 1024, 1024);
    }).join();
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
    small_allocations(200);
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
    small_allocations(200);
}

} // namespace
