#include "os/RunLoop.h"

#include <gtest/gtest.h>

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

}  // namespace
