/*
 * Checks the service's thread pool and the strands that run handlers on it. The first test builds
 * a service of its own; the others call sdk_init() and use the shared one. Handlers run on pool
 * threads and capture the test's locals by reference, so a test waits for them before it reads
 * results or returns. Data shared across threads is atomic, or is touched by one strand alone and
 * read after a drain.
 */
#include "RuntimeTestSupport.h"

#include "bas/asio_strand_t.h"
#include "bas/asio_svc_t.h"
#include "bas/callback.h"
#include "bas/mem.h"
#include "sdk_init.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using rt_test::drain;
using rt_test::wait_until;

TEST(StrandTest, ThePoolGrowsToTwoThreadsAndNeverShrinks)
{
    asio_svc_t* svc = mem_create_object<asio_svc_t>();
    ASSERT_NE(svc, nullptr);
    struct step {
        int ask;
        int threads_after;
    };
    // Asking for 5 gives 2, the upper limit, and asking for 1 or 0 afterwards leaves both threads
    // running.
    const step steps[] = {{0, 0}, {1, 1}, {5, 2}, {1, 2}, {0, 2}, {2, 2}};
    for (const auto& s : steps) {
        svc->run(s.ask);
        EXPECT_EQ(svc->thread_count(), s.threads_after) << "run(" << s.ask << ")";
    }
    std::atomic<int> ran{0};
    boost::asio::post(svc->io_service(), [&] { ++ran; });
    EXPECT_TRUE(wait_until([&] { return ran == 1; }));
    // Stopping comes before the delete because the pool's threads work on the service until then.
    EXPECT_TRUE(svc->stop());
    mem_delete_object(svc);
}

TEST(StrandTest, SdkInitTwiceKeepsTwoThreadsAndTheSameTables)
{
    EXPECT_EQ(sdk_init(), 0);
    strand_vtbl_m* tables = strand_r::vtbl();
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(asio_svc_instance()->thread_count(), 2);
    EXPECT_EQ(sdk_init(), 0);
    EXPECT_EQ(asio_svc_instance()->thread_count(), 2);
    EXPECT_EQ(strand_r::vtbl(), tables);
    EXPECT_EQ(strand_r::object_vtbl()->owner, tables);
}

// Two producers post to one strand while another strand keeps the second
// service thread busy: handlers never overlap and each producer's posts run
// in order.
TEST(StrandTest, AStrandRunsOneHandlerAtATimeInPostingOrder)
{
    sdk_init();
    ASSERT_EQ(asio_svc_instance()->thread_count(), 2);
    strand_r strand, other;
    ASSERT_TRUE(strand.x_new_instance());
    ASSERT_TRUE(other.x_new_instance());

    constexpr int k_posts = 2000;
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    std::atomic<int> out_of_order{0};
    std::atomic<int> done{0};
    int next[2] = {0, 0}; // touched only on the strand
    std::atomic<int> other_ran{0};

    auto producer = [&](int id) {
        for (int i = 0; i < k_posts; ++i) {
            bas::callback<void()> cb([&, id, i] {
                // exchange() returns the previous value, so true means another handler has entered
                // and not yet left.
                if (inside.exchange(true))
                    ++overlaps;
                // Order is tracked per producer, since the posts of the two may interleave freely.
                // After 0 and 1 from the first and 0 from the second, next is {2, 1}.
                if (next[id] != i)
                    ++out_of_order;
                next[id] = i + 1;
                inside = false;
                // Counted last, so reaching 2 * k_posts means that every handler has finished its
                // checks.
                ++done;
            });
            strand.post(cb);
            if (i % 4 == 0) {
                bas::callback<void()> busy([&] { ++other_ran; });
                other.post(busy);
            }
        }
    };
    std::thread a(producer, 0), b(producer, 1);
    a.join();
    b.join();
    ASSERT_TRUE(wait_until([&] { return done == 2 * k_posts; }));
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(out_of_order, 0);
    ASSERT_TRUE(drain(other));
    // Each producer posts here for i = 0, 4, ..., 1996, which is 500 times, so 1000 in total.
    EXPECT_EQ(other_ran, 2 * (k_posts / 4));
    strand.release();
    other.release();
}

TEST(StrandTest, AHandlerPostedFromItsStrandRunsAfterTheCurrentOne)
{
    sdk_init();
    strand_r strand;
    ASSERT_TRUE(strand.x_new_instance());
    std::vector<int> order; // touched only on the strand
    bas::callback<void()> inner([&] { order.push_back(2); });
    bas::callback<void()> outer([&] {
        // If post() ran the handler on the spot, the order would come out as 2, 1.
        strand.post(inner);
        order.push_back(1);
    });
    strand.post(outer);
    // The first marker may be queued before outer has run, and so ahead of inner. The second is
    // posted once outer is done, so it lands behind inner.
    ASSERT_TRUE(drain(strand));
    ASSERT_TRUE(drain(strand));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    strand.release();
}

TEST(StrandTest, TheServiceCountsLiveStrands)
{
    sdk_init();
    asio_svc_t* svc = asio_svc_instance();
    int64_t before = svc->strand_count();
    strand_r s;
    ASSERT_TRUE(s.x_new_instance());
    EXPECT_EQ(svc->strand_count(), before + 1);
    // The count is read right after this without waiting, so it has to drop before release()
    // returns.
    s.release();
    EXPECT_EQ(svc->strand_count(), before);
}

} // namespace
