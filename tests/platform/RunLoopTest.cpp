#include "os/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override { loop.resetManual(); }
    os::RunLoop loop;
};

TEST_F(RunLoopTest, DelayedCallsFireInTimeOrderUnderTheManualClock) {
    std::vector<std::string> fired;
    loop.after(3.0, [&] { fired.push_back("retry@" + std::to_string(loop.now())); });
    loop.after(1.0, [&] {
        fired.push_back("a@" + std::to_string(loop.now()));
        loop.after(0.5, [&] { fired.push_back("nested@" + std::to_string(loop.now())); });
    });
    auto cancelled = loop.after(2.0, [&] { fired.push_back("cancelled"); });
    loop.cancel(cancelled);

    loop.advance(0.99);
    EXPECT_TRUE(fired.empty());
    loop.advance(30.0);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], "a@1.000000");
    EXPECT_EQ(fired[1], "nested@1.500000");
    EXPECT_EQ(fired[2], "retry@3.000000");
    EXPECT_DOUBLE_EQ(loop.now(), 30.99);
}

TEST_F(RunLoopTest, RepeatingTimerRunsEachPeriodAndCanCancelItself) {
    int ticks = 0;
    os::RunLoop::TimerId id = 0;
    id = loop.every(1.0, [&] {
        if (++ticks == 4) loop.cancel(id);
    });
    loop.advance(2.5);
    EXPECT_EQ(ticks, 2);
    loop.advance(100);
    EXPECT_EQ(ticks, 4);
    EXPECT_FALSE(loop.isScheduled(id));
}

// The manual clock never misses a tick while the loop idles: an advance over
// several intervals runs each tick at its time. A task that itself moves the
// clock past its next ticks (as a slow one would) skips them, and the clock
// never goes back.
TEST_F(RunLoopTest, ARepeatingTimerSkipsOnlyTheTicksItsOwnTaskOverran) {
    std::vector<double> at;
    loop.every(1.0, [&] {
        at.push_back(loop.now());
        if (at.size() == 2) loop.advance(2.5);  // a task that takes 2.5 intervals
    });
    loop.advance(3.5);
    EXPECT_EQ(at, (std::vector<double>{1.0, 2.0}));
    EXPECT_DOUBLE_EQ(loop.now(), 4.5);
    loop.advance(2.0);
    EXPECT_EQ(at, (std::vector<double>{1.0, 2.0, 5.5, 6.5}));
}

// Neither a task that posts itself again nor a timer that is due again at
// once keeps the other waiting: a due timer runs after the work posted
// before it came due, and before the work posted after.
TEST_F(RunLoopTest, ASelfPostingTaskAndAnAlwaysDueTimerTakeTurns) {
    std::vector<std::string> ran;
    // A chain of 100 posts, each posting the next.
    int posts = 0;
    std::function<void()> chain = [&] {
        ran.push_back("post");
        if (++posts < 100) loop.post(chain);
    };
    // At 1 s one timer starts the chain and a repeating one falls due beside it.
    loop.after(1.0, [&] { loop.post(chain); });
    loop.every(1.0, [&] { ran.push_back("tick@" + std::to_string(loop.now())); });
    loop.advance(1.0);
    ASSERT_EQ(ran.size(), 101u);
    EXPECT_EQ(ran[0], "post");  // posted before the tick came due
    EXPECT_EQ(ran[1], "tick@1.000000");
    loop.advance(1.0);
    EXPECT_EQ(ran.back(), "tick@2.000000");

    // The converse: a timer re-armed at 0 a hundred times lets a task posted
    // from it run at its next turn, and one posted from outside at once.
    ran.clear();
    int rearms = 0;
    std::function<void()> rearm = [&] {
        ran.push_back("timer");
        if (++rearms == 5) loop.post([&] { ran.push_back("posted by the timer"); });
        if (rearms < 100) loop.after(0, rearm);
    };
    loop.after(0, rearm);
    loop.post([&] { ran.push_back("posted"); });
    loop.drain();
    ASSERT_EQ(ran.size(), 102u);
    EXPECT_EQ(ran[0], "posted");
    EXPECT_EQ(ran[6], "posted by the timer");
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "timer"), 100);
}

// A turn runs the work that waits when it begins, then the timers due, and
// ends however much is posted meanwhile: a task that posts itself again
// runs once a turn, and a due timer runs in the turn it falls due in.
TEST_F(RunLoopTest, ATurnEndsAfterTheWorkThatWaitedWhenItBeganAndTheTimersDue) {
    std::vector<std::string> ran;
    int spins = 0;
    std::function<void()> spin = [&] {
        ran.push_back("spin");
        ++spins;
        loop.post(spin);
    };
    loop.post([&] { ran.push_back("a"); });
    loop.post(spin);
    loop.post([&] { ran.push_back("b"); });
    loop.after(0, [&] { ran.push_back("due"); });
    loop.after(0.5, [&] { ran.push_back("later"); });
    int ticks = 0;
    loop.every(0.1, [&] { ++ticks; });
    EXPECT_TRUE(loop.runTurn());
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "spin", "b", "due"}));
    for (int turn = 1; turn <= 10; ++turn) {
        EXPECT_TRUE(loop.runTurn(0.1));
        EXPECT_EQ(spins, 1 + turn);
        EXPECT_EQ(ticks, turn);  // each tick in the turn that reaches it
    }
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "later"), 1);
    EXPECT_NEAR(loop.now(), 1.0, 1e-9);
    // The clock moves by turns as advance() moves it: timers in time order, each at its time.
    std::vector<double> at;
    loop.after(0.07, [&] { at.push_back(loop.now()); });
    loop.after(0.03, [&] { at.push_back(loop.now()); });
    loop.runTurn(0.1);
    EXPECT_EQ(at.size(), 2u);
    EXPECT_NEAR(at[0], 1.03, 1e-9);
    EXPECT_NEAR(at[1], 1.07, 1e-9);
}

// However much waits, a turn runs no more than a slice of it: tasks that
// each take a millisecond, ten thousand of them, leave a turn early, and
// the timer due among them runs in that turn. Nothing is dropped: the rest
// run in the next turns, in order.
TEST_F(RunLoopTest, ATurnRunsABoundedSliceOfALongQueueThenTheDueTimer) {
    constexpr int kTasks = 10000;
    std::vector<int> order;
    bool slow = true;
    for (int i = 0; i < kTasks; ++i)
        loop.post([&, i] {
            order.push_back(i);
            if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    bool fired = false;
    loop.after(0, [&] { fired = true; });
    EXPECT_TRUE(loop.runTurn());
    EXPECT_TRUE(fired);
    EXPECT_GE(order.size(), 1u);
    EXPECT_LT(order.size(), static_cast<std::size_t>(kTasks));
    const std::size_t first = order.size();
    EXPECT_TRUE(loop.runTurn());
    EXPECT_GT(order.size(), first);
    slow = false;
    int turns = 0;
    while (loop.runTurn()) ++turns;
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[i], i);
}

// Four threads posting without end, as fast as the loop runs (each keeps
// up to a thousand tasks waiting). Each counted turn begins with at least
// two thousand tasks waiting, more than one slice runs (a task takes 20 us
// of the steady clock): the turn runs some of them and ends with work still
// waiting, and yet a 100 ms timer gets every tick and a one-shot timer its
// turn; each thread's tasks run in the order posted, none dropped.
TEST_F(RunLoopTest, PostsFromOtherThreadsStarveNoTimer) {
    constexpr int kThreads = 4;
    constexpr long kAhead = 1000;
    constexpr long kWaitingAtTurn = 2000;
    std::atomic<bool> stop{false};
    std::atomic<long> posted{0};
    std::vector<long> last(kThreads, -1);
    std::vector<std::atomic<long>> done(kThreads);
    long ran = 0;
    bool inOrder = true;
    std::vector<std::thread> posters;
    for (int p = 0; p < kThreads; ++p)
        posters.emplace_back([&, p] {
            for (long i = 0; !stop; ++i) {
                while (i - done[p] >= kAhead && !stop) std::this_thread::yield();
                loop.post([&, p, i] {
                    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
                    while (std::chrono::steady_clock::now() < until) {
                    }
                    inOrder = inOrder && i == last[p] + 1;
                    last[p] = i;
                    ++done[p];
                    ++ran;
                });
                ++posted;
            }
        });
    int ticks = 0;
    loop.every(0.1, [&] { ++ticks; });
    int shots = 0;
    loop.after(2.55, [&] { ++shots; });
    for (int turn = 1; turn <= 54; ++turn) {
        // Work waits (a bound for a loaded machine, not a delay).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (posted - ran < kWaitingAtTurn && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        ASSERT_GE(posted - ran, kWaitingAtTurn) << turn;
        const long before = ran;
        ASSERT_TRUE(loop.runTurn(0.1)) << turn;  // work still waits after it
        ASSERT_GT(ran, before) << turn;
        ASSERT_EQ(ticks, turn);
        ASSERT_EQ(shots, turn >= 26 ? 1 : 0);
    }
    stop = true;
    for (auto& t : posters) t.join();
    loop.drain();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ran, posted.load());
}

TEST_F(RunLoopTest, PostsFromOtherThreadsRunOnTheLoopInOrder) {
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            loop.post([&, i] {
                seen.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    EXPECT_TRUE(loop.runUntil([&] { return seen.size() == 100; }));
    worker.join();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    for (auto t : threads) EXPECT_EQ(t, std::this_thread::get_id());
}

// The real-clock loop sleeps between events: whatever another thread does
// (a post, a timer earlier than the one it sleeps for, a stop) wakes it.
TEST(RunLoopRealClockTest, ASleepingLoopWakesForPostsEarlierTimersAndStop) {
    os::RunLoop loop;
    std::atomic<int> posted{0};
    std::atomic<bool> early{false}, late{false};
    std::thread runner([&] { loop.run(); });
    for (int i = 0; i < 200; ++i) {
        loop.post([&] { ++posted; });
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let it fall asleep
    }
    loop.after(3600, [&] { late = true; });  // asleep until then, unless woken
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    loop.after(0.001, [&] { early = true; });
    for (int i = 0; i < 10000 && !(early && posted == 200); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(posted, 200);
    EXPECT_TRUE(early);
    EXPECT_TRUE(loop.performAndWait([] {}));
    loop.stop();
    runner.join();
    EXPECT_FALSE(late);
}

TEST(RunLoopRealClockTest, RunUntilWakesForWorkFromOtherThreadsAndForItsOwnTimers) {
    os::RunLoop loop;
    // A post from another thread ends the wait long before the limit.
    bool done = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        loop.post([&] { done = true; });
    });
    EXPECT_TRUE(loop.runUntil([&] { return done; }, 60));
    poster.join();
    // A timer added from another thread while the loop sleeps runs in time.
    bool fired = false;
    std::thread scheduler([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        loop.after(0.001, [&] { fired = true; });
    });
    EXPECT_TRUE(loop.runUntil([&] { return fired; }, 60));
    scheduler.join();
    // Nothing comes: the limit ends the wait with done() false.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.02));
}

TEST(RunLoopRealClockTest, ASkipRunsWhatFallsDueInTimeOrderWithoutWaiting) {
    os::RunLoop loop;
    std::vector<std::pair<std::string, double>> ran;
    const double start = loop.now();
    loop.after(3600, [&] { ran.push_back({"hour", loop.now() - start}); });
    loop.after(2, [&] {
        ran.push_back({"two", loop.now() - start});
        loop.after(1, [&] { ran.push_back({"three, set at two", loop.now() - start}); });
    });
    auto tick = loop.every(1.25, [&] { ran.push_back({"tick", loop.now() - start}); });
    const auto real = std::chrono::steady_clock::now();
    loop.skip(4);
    loop.cancel(tick);
    EXPECT_LT(std::chrono::steady_clock::now() - real, std::chrono::seconds(1));
    ASSERT_EQ(ran.size(), 5u);
    const std::vector<std::string> order = {"tick", "two", "tick", "three, set at two", "tick"};
    const std::vector<double> at = {1.25, 2, 2.5, 3, 3.75};
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_EQ(ran[i].first, order[i]);
        EXPECT_GE(ran[i].second, at[i]);
        EXPECT_LT(ran[i].second, at[i] + 0.5);
    }
    // The clock stays ahead: the hour's timer is due 3596 s from here.
    EXPECT_GE(loop.now() - start, 4);
    EXPECT_FALSE(loop.runUntil([&] { return ran.size() > 5; }, 0.02));
}

// The real loop under a task that posts itself for ever: a 1 ms timer still
// gets its ticks (counted, not timed: the task gives up only after 20 s).
TEST(RunLoopRealClockTest, ATaskThatPostsItselfForEverLeavesATimerItsTicks) {
    os::RunLoop loop;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    long spins = 0;
    int ticks = 0;
    std::function<void()> spin = [&] {
        ++spins;
        if (std::chrono::steady_clock::now() > giveUp)
            loop.stop();
        else
            loop.post(spin);
    };
    loop.post(spin);
    loop.every(0.001, [&] {
        if (++ticks == 10) loop.stop();
    });
    loop.run();
    EXPECT_EQ(ticks, 10);
    EXPECT_GT(spins, 10);
}

// A repeating timer whose task takes longer than its interval leaves the
// loop its turn: posted work runs, the source is asked between ticks, and
// stop() ends run() at the next task's end.
TEST(RunLoopRealClockTest, ARepeatingTimerSlowerThanItsIntervalLetsTheLoopGoOn) {
    struct Asked : os::RunLoop::Source {
        std::atomic<int> watched{0};
        void watch(os::RunLoop&, std::vector<pollfd>&) override { ++watched; }
        void ready(os::RunLoop&, const std::vector<pollfd>&) override {}
    };
    const struct {
        double interval, taskSeconds;
    } cases[] = {{0.005, 0.03}, {0.001, 0.02}, {0.02, 0.021}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "every " << c.interval << " s, task " << c.taskSeconds << " s");
        os::RunLoop loop;
        Asked source;
        std::atomic<int> ticks{0};
        std::atomic<bool> posted{false}, returned{false};
        const auto slow = std::chrono::duration<double>(c.taskSeconds);
        const auto timer = loop.every(c.interval, [&] {
            std::this_thread::sleep_for(slow);
            ++ticks;
        });
        std::thread runner([&] {
            loop.setSource(&source);
            loop.run();
            returned = true;
        });
        auto waitFor = [](const std::function<bool()>& done) {  // generous: 10 s
            for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return done();
        };
        EXPECT_TRUE(waitFor([&] { return ticks >= 3; }));
        loop.post([&] { posted = true; });
        EXPECT_TRUE(waitFor([&] { return posted.load(); }));
        const int watchedBefore = source.watched;
        EXPECT_TRUE(waitFor([&] { return source.watched > watchedBefore; }));
        loop.stop();
        EXPECT_TRUE(waitFor([&] { return returned.load(); }));
        loop.cancel(timer);  // lets a loop that missed the stop come back
        runner.join();
    }
}

}  // namespace
