// The timer wheel that carries the sessions' heartbeats and checks: never
// early, at most a grain late, many waits on few wake-ups, and the timer
// rules of re-arming and cancelling. The wheel runs on a clock the test moves.

#include "RuntimeTestSupport.h"

#include "bas/asio_strand_t.h"
#include "bas/asio_svc_t.h"
#include "bas/callback.h"
#include "bas/timer_wheel_t.h"
#include "sdk_init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

using rt_test::drain;
using rt_test::wait_until;

struct DrivenWheel {
    uint64_t now = 1000000;
    bas::timer_wheel_t wheel{[this] { return now; }};

    // Moves the clock to t and runs what is due.
    void at(uint64_t t)
    {
        now = t;
        wheel.x_run_due();
    }
};

TEST(TimerWheel, AWaitEndsNeverEarlyAndAtMostAGrainLate)
{
    // The library's intervals and the short ones of the tests.
    for (int ms : {0, 1, 50, 63, 250, 1500, 5000, 10000, 15000, 45000, 60000}) {
        SCOPED_TRACE(ms);
        DrivenWheel d;
        int calls = 0;
        bas::wheel_timer_t t(&d.wheel);
        const uint64_t start = d.now;
        t.wait(ms, bas::callback<void()>([&] { ++calls; }));
        if (ms > 0) {
            d.at(start + ms - 1);
            EXPECT_EQ(0, calls);
        }
        const uint64_t latest = start + ms + std::max(uint64_t(1), uint64_t(ms) / 64) - 1;
        for (uint64_t t1 = start + ms; t1 <= latest && calls == 0; ++t1)
            d.at(t1);
        EXPECT_EQ(1, calls);
        EXPECT_LE(d.now, latest);
        d.at(d.now + 100000);
        EXPECT_EQ(1, calls); // one-shot
        EXPECT_EQ(0u, d.wheel.x_armed());
    }
}

TEST(TimerWheel, ReArmingAndCancellingReleaseTheReplacedCallbackUncalled)
{
    for (bool rearm : {true, false}) {
        SCOPED_TRACE(rearm ? "re-arm" : "cancel");
        DrivenWheel d;
        auto alive = std::make_shared<int>(0);
        int first = 0, second = 0;
        bas::wheel_timer_t t(&d.wheel);
        t.wait(100, bas::callback<void()>([&first, alive] { ++first; }));
        EXPECT_EQ(2, alive.use_count());
        if (rearm)
            t.wait(200, bas::callback<void()>([&] { ++second; }));
        else
            t.cancel();
        EXPECT_EQ(1, alive.use_count()); // given back at once, not at its deadline
        d.at(d.now + 150);
        d.at(d.now + 150);
        EXPECT_EQ(0, first);
        EXPECT_EQ(rearm ? 1 : 0, second);
    }
}

TEST(TimerWheel, AnOwnerGoneWithAnArmedWaitLeavesNothingBehind)
{
    DrivenWheel d;
    auto alive = std::make_shared<int>(0);
    {
        bas::wheel_timer_t t(&d.wheel);
        t.wait(10000, bas::callback<void()>([alive] {}));
    }
    EXPECT_EQ(1, alive.use_count());
    EXPECT_EQ(0u, d.wheel.x_armed());
}

// Ten thousand sessions' heartbeats, armed one millisecond apart: each runs
// once within its grain, and they share few wake-ups.
TEST(TimerWheel, ManyWaitsShareFewRunTimes)
{
    constexpr int k_waits = 10000;
    constexpr int k_ms = 10000;
    DrivenWheel d;
    const uint64_t start = d.now;
    std::vector<std::unique_ptr<bas::wheel_timer_t>> timers;
    std::vector<uint64_t> armed(k_waits), ran(k_waits, 0);
    std::set<uint64_t> run_times;
    for (int i = 0; i < k_waits; ++i) {
        d.now = start + i;
        armed[i] = d.now;
        timers.push_back(std::make_unique<bas::wheel_timer_t>(&d.wheel));
        timers.back()->wait(k_ms, bas::callback<void()>([&, i] {
            EXPECT_EQ(0u, ran[i]);
            ran[i] = d.now;
            run_times.insert(d.now);
        }));
    }
    for (uint64_t t = d.now; t <= start + k_waits + k_ms + 200; ++t)
        d.at(t);
    const uint64_t g = bas::timer_wheel_t::grain(k_ms);
    for (int i = 0; i < k_waits; ++i) {
        ASSERT_GE(ran[i], armed[i] + k_ms) << i;
        ASSERT_LT(ran[i], armed[i] + k_ms + g) << i;
    }
    EXPECT_LE(run_times.size(), size_t(k_waits / g + 2));
}

// Waits that end on one grain share its list: taking one out (first, middle,
// last, or re-arming it onto the same grain) leaves the others whole, and
// they run once each, in the order they were armed.
TEST(TimerWheel, WaitsOfOneGrainRunInArmingOrderWhateverLeavesTheirList)
{
    struct scenario {
        const char* name;
        int which;  // the wait taken out
        bool rearm; // armed again (onto the same grain, after the others)
    };
    for (const scenario c : {scenario{"first", 0, false}, scenario{"middle", 2, false}, scenario{"last", 4, false},
                             scenario{"first re-armed", 0, true}, scenario{"middle re-armed", 2, true}}) {
        SCOPED_TRACE(c.name);
        DrivenWheel d;
        std::vector<int> order;
        std::vector<std::unique_ptr<bas::wheel_timer_t>> timers;
        auto arm = [&](int i) { timers[i]->wait(1000, bas::callback<void()>([&order, i] { order.push_back(i); })); };
        for (int i = 0; i < 5; ++i) {
            timers.push_back(std::make_unique<bas::wheel_timer_t>(&d.wheel));
            arm(i);
        }
        if (c.rearm)
            arm(c.which);
        else
            timers[c.which]->cancel();
        EXPECT_EQ(c.rearm ? 5u : 4u, d.wheel.x_armed());
        std::vector<int> expected;
        for (int i = 0; i < 5; ++i)
            if (i != c.which)
                expected.push_back(i);
        if (c.rearm)
            expected.push_back(c.which);
        d.at(d.now + 1000 + bas::timer_wheel_t::grain(1000));
        EXPECT_EQ(expected, order);
        EXPECT_EQ(0u, d.wheel.x_armed());
        d.at(d.now + 100000);
        EXPECT_EQ(expected.size(), order.size()); // one-shot
    }
}

class TimerWheelStrand : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(strand.x_new_instance());
    }
    void TearDown() override { strand.release(); }
    strand_r strand;
};

// A callback bound to a strand runs there; one whose wait was replaced or
// cancelled after it came due, but before the strand ran it, does not run.
TEST_F(TimerWheelStrand, ADueWaitReplacedBeforeItsStrandRanItCallsNothing)
{
    struct scenario {
        const char* name;
        int change; // 0 none, 1 re-arm, 2 cancel
    };
    for (const scenario c : {scenario{"kept", 0}, scenario{"re-arm", 1}, scenario{"cancel", 2}}) {
        SCOPED_TRACE(c.name);
        DrivenWheel d;
        bas::wheel_timer_t t(&d.wheel);
        std::atomic<int> first{0};
        std::atomic<bool> on_strand{false};
        asio_strand_t* s = strand.x_self();
        bas::callback<void()> cb([&] {
            on_strand = s->running_in_this_thread();
            ++first;
        });
        cb.set_strand(strand);
        t.wait(50, cb);
        rt_test::gate g;
        bas::callback<void()> hold([&g] { g.hold(); });
        strand.post(hold);
        ASSERT_TRUE(wait_until([&] { return g.entered.load(); }));
        d.at(d.now + 50); // queued behind the held strand
        if (c.change == 1)
            t.wait(100000, bas::callback<void()>([] {}));
        else if (c.change == 2)
            t.cancel();
        g.open = true;
        ASSERT_TRUE(drain(strand));
        EXPECT_EQ(c.change == 0 ? 1 : 0, first.load());
        if (c.change == 0) {
            EXPECT_TRUE(on_strand);
        }
        t.cancel();
        ASSERT_TRUE(wait_until([&] { return callback_m_count(cb) == 1; }));
    }
}

// On a service thread, the waits that come due run in the wheel's own turn
// on their strands when those are free, one after the other, instead of each
// queueing a turn of its own; a wait whose strand is busy on the other thread
// runs there after it, once.
TEST_F(TimerWheelStrand, OnAServiceThreadDueWaitsRunInTheWheelsTurn)
{
    constexpr int k_free = 20;
    strand_r runner, busy;
    ASSERT_TRUE(runner.x_new_instance());
    ASSERT_TRUE(busy.x_new_instance());
    DrivenWheel d;
    std::vector<std::unique_ptr<bas::wheel_timer_t>> timers;
    std::atomic<int> free_calls{0}, busy_calls{0}, wrong_strand{0};
    auto arm = [&](strand_r on, std::atomic<int>& calls) {
        asio_strand_t* s = on.x_self();
        bas::callback<void()> cb([&calls, &wrong_strand, s] {
            if (!s->running_in_this_thread())
                ++wrong_strand;
            ++calls;
        });
        cb.set_strand(on);
        timers.push_back(std::make_unique<bas::wheel_timer_t>(&d.wheel));
        timers.back()->wait(50, cb);
    };
    for (int i = 0; i < k_free; ++i)
        arm(strand, free_calls);
    arm(busy, busy_calls);
    rt_test::gate g;
    bas::callback<void()> hold([&g] { g.hold(); });
    busy.post(hold);
    ASSERT_TRUE(wait_until([&] { return g.entered.load(); }));
    d.now += 50;
    std::atomic<int> in_turn{-1}, busy_in_turn{-1};
    bas::callback<void()> turn([&] {
        d.wheel.x_run_due();
        in_turn = free_calls.load();
        busy_in_turn = busy_calls.load();
    });
    runner.post(turn);
    ASSERT_TRUE(wait_until([&] { return in_turn.load() >= 0; }));
    EXPECT_EQ(k_free, in_turn.load());
    EXPECT_EQ(0, busy_in_turn.load());
    g.open = true;
    ASSERT_TRUE(drain(busy));
    ASSERT_TRUE(drain(strand));
    EXPECT_EQ(k_free, free_calls.load());
    EXPECT_EQ(1, busy_calls.load());
    EXPECT_EQ(0, wrong_strand.load());
    timers.clear();
    runner.release();
    busy.release();
}

// The service's wheels run on its own timer, in real time.
TEST(TimerWheel, TheServiceWheelRunsItsWaits)
{
    sdk_init();
    std::atomic<int> calls{0};
    bas::wheel_timer_t t(asio_svc_instance()->timer_wheel());
    t.wait(1, bas::callback<void()>([&] { ++calls; }));
    ASSERT_TRUE(wait_until([&] { return calls == 1; }));
}

// Waits on a service wheel that carry strands run there, once each, when
// many come due together on the wheel's thread. (Waits of different grains
// may be delivered from both threads at once, so no order across grains.)
TEST_F(TimerWheelStrand, TheServiceWheelDeliversDueWaitsOnTheirStrands)
{
    constexpr int k_strands = 3;
    constexpr int k_waits = 60;
    strand_r others[k_strands - 1];
    std::vector<strand_r> strands{strand};
    for (strand_r& o : others) {
        ASSERT_TRUE(o.x_new_instance());
        strands.push_back(o);
    }
    bas::timer_wheel_t* wheel = asio_svc_instance()->timer_wheel();
    std::vector<std::unique_ptr<bas::wheel_timer_t>> timers;
    std::mutex lock;
    std::vector<std::vector<int>> seen(k_strands);
    std::atomic<int> wrong_strand{0}, calls{0};
    for (int i = 0; i < k_waits; ++i) {
        const int k = i % k_strands;
        asio_strand_t* s = strands[k].x_self();
        bas::callback<void()> cb([&, i, k, s] {
            if (!s->running_in_this_thread())
                ++wrong_strand;
            std::lock_guard<std::mutex> guard(lock);
            seen[k].push_back(i);
            ++calls;
        });
        cb.set_strand(strands[k]);
        timers.push_back(std::make_unique<bas::wheel_timer_t>(wheel));
        timers.back()->wait(2, cb);
    }
    ASSERT_TRUE(wait_until([&] { return calls.load() == k_waits; }));
    for (strand_r& s : strands)
        ASSERT_TRUE(drain(s));
    EXPECT_EQ(k_waits, calls.load()); // once each
    EXPECT_EQ(0, wrong_strand.load());
    for (int k = 0; k < k_strands; ++k) {
        SCOPED_TRACE(k);
        std::sort(seen[k].begin(), seen[k].end());
        EXPECT_EQ(static_cast<size_t>(k_waits / k_strands), seen[k].size());
        EXPECT_TRUE(std::adjacent_find(seen[k].begin(), seen[k].end()) == seen[k].end());
    }
    timers.clear();
    for (strand_r& o : others)
        o.release();
}

} // namespace
