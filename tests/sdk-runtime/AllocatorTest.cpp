#include "bas/mem.h"
#include "net/net_port_header_t.h"
#include "sdk_init.h"
#include "testsupport/HeapInUse.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

// A body of the longest length the library reads, filled and freed on a
// thread of its own (as the I/O threads do), goes back to the system each
// time: with glibc's own thresholds the first went back, and the later ones
// stayed with the thread's arena (its thresholds rise with that first free).
TEST(AllocatorTest, TheLongestBodiesGoBackToTheSystemWhenFreed)
{
#ifdef ZQ_SANITIZER_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#else
    sdk_init();
    std::thread([] {
        const uint32_t length = net::k_max_body_length + 1;
        const long resident = resident_kb();
        const long kept = static_cast<long>(mallinfo2().fordblks);
        for (int i = 0; i < 4; ++i) {
            void* body = mem_alloc(length);
            ASSERT_NE(body, nullptr);
            std::memset(body, 0x5a, length);
            mem_free(body);
            const long kept_kb = (static_cast<long>(mallinfo2().fordblks) - kept) / 1024;
            const long resident_kept_kb = resident_kb() - resident;
            EXPECT_LT(kept_kb, 1024) << "body " << i << ": the allocator kept it";
            EXPECT_LT(resident_kept_kb, 1024) << "body " << i << ": still resident";
        }
    }).join();
#endif
}

} // namespace
