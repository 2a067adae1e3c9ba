#include "bas/callback_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using bas::detail::callback_pool_free;
using bas::detail::callback_pool_zalloc;

bool all_zero(const void* p, uint32_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

// Blocks are made on one thread and freed on another, in runs longer than a
// thread's cache, so that surplus goes through the shared stack and back.
// Every block handed out is cleared and none is handed out twice while live.
TEST(CallbackPoolTest, BlocksMadeHereAndFreedThereComeBackClearedAndNeverTwice)
{
    for (uint32_t size : {1u, bas::detail::k_pool_small, bas::detail::k_pool_small + 1, bas::detail::k_pool_large}) {
        SCOPED_TRACE(size);
        std::mutex lock;
        std::set<void*> live;
        bool twice = false;
        bool dirty = false;
        for (int round = 0; round < 6; ++round) {
            std::vector<void*> made;
            std::thread maker([&] {
                for (int i = 0; i < 1000; ++i) {
                    void* p = callback_pool_zalloc(size);
                    dirty = dirty || !all_zero(p, size);
                    std::memset(p, 0xA5, size);
                    made.push_back(p);
                }
            });
            maker.join();
            {
                std::lock_guard<std::mutex> guard(lock);
                for (void* p : made)
                    twice = twice || !live.insert(p).second;
            }
            // Half are freed on a second thread, half here.
            std::thread freer([&] {
                for (size_t i = 0; i < made.size(); i += 2) {
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        live.erase(made[i]);
                    }
                    callback_pool_free(made[i], size);
                }
            });
            freer.join();
            for (size_t i = 1; i < made.size(); i += 2) {
                live.erase(made[i]);
                callback_pool_free(made[i], size);
            }
        }
        EXPECT_FALSE(twice);
        EXPECT_FALSE(dirty);
        EXPECT_TRUE(live.empty());
    }
}

// Two threads pass blocks to each other at the same time; what one frees the
// other may be handed. Run under ThreadSanitizer this checks the hand-over.
TEST(CallbackPoolTest, TwoThreadsTradingBlocksKeepThemApart)
{
    constexpr uint32_t size = bas::detail::k_pool_small;
    std::mutex lock;
    std::vector<void*> a_to_b;
    std::vector<void*> b_to_a;
    bool dirty = false;
    auto work = [&](std::vector<void*>& out, std::vector<void*>& in, unsigned char mark) {
        bool my_dirty = false;
        for (int i = 0; i < 20000; ++i) {
            void* p = callback_pool_zalloc(size);
            my_dirty = my_dirty || !all_zero(p, size);
            std::memset(p, mark, size);
            std::vector<void*> mine;
            {
                std::lock_guard<std::mutex> guard(lock);
                out.push_back(p);
                mine.swap(in);
            }
            for (void* q : mine) {
                // Still as the other thread left it: nobody else was handed it.
                const auto* b = static_cast<const unsigned char*>(q);
                my_dirty = my_dirty || b[0] == mark || b[size - 1] == mark || b[0] != b[size - 1];
                callback_pool_free(q, size);
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        dirty = dirty || my_dirty;
    };
    std::thread a([&] { work(a_to_b, b_to_a, 0x11); });
    std::thread b([&] { work(b_to_a, a_to_b, 0x22); });
    a.join();
    b.join();
    for (void* p : a_to_b)
        callback_pool_free(p, size);
    for (void* p : b_to_a)
        callback_pool_free(p, size);
    EXPECT_FALSE(dirty);
}

} // namespace
