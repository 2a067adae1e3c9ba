/*
 * Exercises the waiting and locking primitives of the runtime: an auto-reset event, a waiter that
 * turns a callback into a blocking call, a recursive mutex and a scoped lock. The event tests
 * share a fixture that makes a fresh event for each test and releases it afterwards. Throughout, a
 * wait returns 0 when the signal arrived and 1 when the time ran out; 0 ms polls and -1 waits
 * without limit.
 */
#include "RuntimeTestSupport.h"

#include "bas/CAutoLockCS.h"
#include "bas/TAsynWaiter.h"
#include "bas/event_t.h"
#include "bas/ipc_r.h"
#include "bas/mutex_t.h"
#include "sdk_init.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

long elapsed_ms(clock_type::time_point since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count());
}

class EventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(event.x_new_instance());
    }
    void TearDown() override { event.release(); }
    event2_r event;
};

TEST_F(EventTest, ASignalIsConsumedByOneWait)
{
    EXPECT_EQ(event->wait(0), 1);
    event->set();
    EXPECT_EQ(event->wait(0), 0); // auto-reset: the wait consumed it
    EXPECT_EQ(event->wait(0), 1);
    // A reset between set and wait discards the pending signal, so the next poll returns 1.
    event->set();
    EXPECT_TRUE(event->reset());
    EXPECT_EQ(event->wait(0), 1);
    event->set();
    EXPECT_EQ(event->wait(-1), 0);
}

TEST_F(EventTest, TimedWaitsEndOnTimeDespiteWakeUpsWithoutTheSignal)
{
    // A short wait ends after its time, not before.
    auto start = clock_type::now();
    EXPECT_EQ(event->wait(5), 1);
    EXPECT_GE(elapsed_ms(start), 5);

    // Wake-ups that find no signal (another waiter consumed it) must not
    // restart the full time: the deadline is absolute.
    std::atomic<bool> stop{false};
    // The thief sets the event and at once polls it away, so the main wait can be woken again and
    // again and still lose the race for the signal.
    std::thread thief([&] {
        while (!stop) {
            event->set();
            event->wait(0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    start = clock_type::now();
    int r = event->wait(20);
    long took = elapsed_ms(start);
    stop = true;
    thief.join();
    // Either thread can win a given signal. If r is 0 the main wait won one, possibly well before
    // 20 ms, so the time is checked for a timeout alone; the upper limit is 20 * 50 = 1000 ms.
    if (r == 1) {
        EXPECT_GE(took, 20);
        // Restarting 20 ms on every wake-up would never end while the thief runs.
        EXPECT_LT(took, 20 * 50);
    }
}

TEST_F(EventTest, AnUnlimitedWaitEndsWhenAnotherThreadSets)
{
    std::thread setter([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        event->set();
    });
    EXPECT_EQ(event->wait(-1), 0);
    setter.join();
}

TEST_F(EventTest, WaiterReturnsTheValuesOfTheCallback)
{
    bas::TAsynWaiter<void(std::string, int)> waiter(false);
    bas::callback<void(std::string, int)> cb = waiter.callback();
    std::thread reporter([cb] { cb(std::string("info"), 7); });
    EXPECT_EQ(waiter.wait(-1), 0);
    reporter.join();
    EXPECT_EQ(waiter.v1(), "info");
    EXPECT_EQ(waiter.v2(), 7);
}

TEST(MutexTest, TheMutexIsRecursiveAndExcludesOtherThreads)
{
    sdk_init();
    mutex_r m;
    ASSERT_TRUE(m.x_new_instance());
    m->lock();
    m->lock();
    // The owner now holds three levels, two from lock and one from try_lock, and needs three
    // unlocks before another thread can get in.
    EXPECT_TRUE(m->try_lock());
    std::atomic<int> other{-1};
    std::thread([&] { other = m->try_lock() ? 1 : 0; }).join();
    EXPECT_EQ(other, 0);
    m->unlock();
    m->unlock();
    m->unlock();
    std::thread([&] {
        other = m->try_lock() ? 1 : 0;
        if (other)
            m->unlock();
    }).join();
    EXPECT_EQ(other, 1);
    m.release();

    std::mutex plain;
    {
        CAutoLockCS lock(plain);
        EXPECT_FALSE(plain.try_lock());
    }
    EXPECT_TRUE(plain.try_lock());
    plain.unlock();
    pthread_mutex_t pm = PTHREAD_MUTEX_INITIALIZER;
    {
        CAutoLockCS lock(&pm);
        // pthread_mutex_trylock reports a held mutex with a nonzero error and success with 0, the
        // reverse of try_lock.
        EXPECT_NE(pthread_mutex_trylock(&pm), 0);
    }
    EXPECT_EQ(pthread_mutex_trylock(&pm), 0);
    pthread_mutex_unlock(&pm);
}

} // namespace
