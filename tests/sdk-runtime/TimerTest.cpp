#include "RuntimeTestSupport.h"

#include "bas/asio_strand_t.h"
#include "bas/callback.h"
#include "bas/timer_r.h"
#include "bas/timer_t.h"
#include "sdk_init.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using rt_test::drain;
using rt_test::wait_until;

// Waits that must not expire within a test use this; expiries use 1 ms.
constexpr int k_never_ms = 600000;

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(timer.x_new_instance());
        ASSERT_TRUE(strand.x_new_instance());
    }
    void TearDown() override
    {
        timer.release();
        strand.release();
    }
    timer_r timer;
    strand_r strand;
};

TEST_F(TimerTest, ExpiryCallsTheCallbackOnceOnItsStrand)
{
    std::atomic<int> calls{0};
    std::atomic<bool> on_strand{false};
    asio_strand_t* s = strand.x_self();
    bas::callback<void()> cb([&] {
        on_strand = s->running_in_this_thread();
        ++calls;
    });
    cb.set_strand(strand);
    timer->wait(1, cb);
    ASSERT_TRUE(wait_until([&] { return calls == 1; }));
    EXPECT_TRUE(on_strand);
    ASSERT_TRUE(wait_until([&] { return callback_m_count(cb) == 1; }));
    EXPECT_EQ(calls, 1);

    timer->wait(1, nullptr); // arms, calls nothing
    bas::timer_t* impl = timer.x_self();
    uint64_t handled = impl->x_handled();
    ASSERT_TRUE(wait_until([&] { return impl->x_handled() > handled; }));
}

TEST_F(TimerTest, CancelAndReArmDropTheReplacedCallbackUncalled)
{
    struct scenario {
        const char* name;
        bool rearm; // else cancel
        bool with_strand;
    };
    const scenario cases[] = {
        {"cancel", false, false},
        {"cancel, strand", false, true},
        {"re-arm", true, false},
        {"re-arm, strand", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> first{0}, second{0};
        bas::callback<void()> cb1([&] { ++first; });
        bas::callback<void()> cb2([&] { ++second; });
        if (c.with_strand) {
            cb1.set_strand(strand);
            cb2.set_strand(strand);
        }
        timer->wait(k_never_ms, cb1);
        EXPECT_EQ(callback_m_count(cb1), 2);
        if (c.rearm) {
            timer->wait(1, cb2);
            ASSERT_TRUE(wait_until([&] { return second == 1; }));
        } else {
            timer->cancel();
        }
        // The replaced wait's reference is given back.
        ASSERT_TRUE(wait_until([&] { return callback_m_count(cb1) == 1; }));
        ASSERT_TRUE(drain(strand));
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, c.rearm ? 1 : 0);
    }
}

// The expiry is already queued on the owner's strand when the owner re-arms
// (or cancels) from that strand: the replaced callback must not run.
TEST_F(TimerTest, AnExpiryQueuedBeforeReArmingCallsNothing)
{
    for (bool rearm : {true, false}) {
        SCOPED_TRACE(rearm ? "re-arm" : "cancel");
        std::atomic<int> first{0}, second{0};
        bas::callback<void()> cb1([&] { ++first; });
        bas::callback<void()> cb2([&] { ++second; });
        cb1.set_strand(strand);
        cb2.set_strand(strand);
        bas::timer_t* impl = timer.x_self();
        std::atomic<bool> done{false};

        bas::callback<void()> owner([&] {
            uint64_t handled = impl->x_handled();
            timer->wait(0, cb1);
            // Hold the strand until the expiry has been handled and queued here.
            wait_until([&] { return impl->x_handled() > handled; });
            if (rearm)
                timer->wait(k_never_ms, cb2);
            else
                timer->cancel();
            done = true;
        });
        strand.post(owner);
        ASSERT_TRUE(wait_until([&] { return done.load(); }));
        ASSERT_TRUE(drain(strand));
        EXPECT_EQ(first, 0);
        timer->cancel();
        ASSERT_TRUE(wait_until([&] { return callback_m_count(cb2) == 1; }));
        EXPECT_EQ(second, 0);
    }
}

// The expiry's delivery is held on a busy strand, so the timer's last
// release by its owner happens while the wait is still pending, whatever the
// machine's speed.
TEST_F(TimerTest, APendingWaitKeepsTheTimerAliveAfterItsLastRelease)
{
    rt_test::gate gate;
    bas::callback<void()> hold([&] { gate.hold(); });
    strand.post(hold);
    ASSERT_TRUE(wait_until([&] { return gate.entered.load(); }));

    std::atomic<int> calls{0};
    bas::callback<void()> cb([&] { ++calls; });
    cb.set_strand(strand);
    timer_r t;
    ASSERT_TRUE(t.x_new_instance());
    bas::timer_t* impl = t.x_self();
    t->wait(1, cb);
    EXPECT_GE(impl->x_count(), 2); // ours and the pending wait's
    t.release();
    // Expired, and its delivery waits on the strand: the wait still holds it.
    ASSERT_TRUE(wait_until([&] { return impl->x_handled() == 1; }));
    EXPECT_GE(impl->x_count(), 1);
    EXPECT_EQ(calls, 0);
    gate.open = true;
    ASSERT_TRUE(wait_until([&] { return calls == 1; }));
    ASSERT_TRUE(wait_until([&] { return callback_m_count(cb) == 1; }));
}

} // namespace
