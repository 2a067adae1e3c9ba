/*
 * Tests running work on another thread in order, and handing work back to the thread of a run loop
 * and waiting for it. Promises hold an operation at a known point, so that what is queued, running
 * or finished is settled before it is checked. The waits are the risky part: neither the queue nor
 * the loop may wait for itself, and a stopped loop has to release its callers.
 */
#include "os/OperationQueue.h"
#include "os/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using os::OperationQueue;
using os::RunLoop;

TEST(OsOperationQueueTest, RunsInOrderOnOneThreadAndWaitsUntilFinished) {
    OperationQueue queue("display");
    std::mutex mu;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 50; ++i)
        queue.addOperation([&, i] {
            // The lock keeps both vectors intact even if operations ran on several threads, so
            // that mistake would show up in the thread ids below and not as a data race.
            std::lock_guard lock(mu);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            EXPECT_TRUE(queue.isQueueThread());
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    for (auto id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_FALSE(queue.isQueueThread());
    // Waiting from inside an operation does not wait for itself.
    std::atomic<bool> inner{false};
    queue.addOperation([&] {
        // The calling operation is itself unfinished, so a wait that included it would never end.
        queue.waitUntilAllOperationsAreFinished();
        inner = true;
    });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(inner.load());
}

TEST(OsOperationQueueTest, CancelDropsQueuedWorkAndTheRunningOneFinishes) {
    std::promise<void> started, release;
    auto releasing = release.get_future().share();
    std::atomic<int> ran{0};
    {
        OperationQueue queue;
        queue.addOperation([&] {
            started.set_value();
            releasing.wait();
            ran++;
        });
        // Each operation adds a different amount, so the sum tells which ones ran: 1 for the held
        // one, 10 for each of these, 100 for the late one.
        for (int i = 0; i < 3; ++i) queue.addOperation([&] { ran += 10; });
        // The first operation has to be running before the cancel; still queued, it would be
        // dropped with the others. The count of 4 is this one and the three behind it.
        started.get_future().wait();
        EXPECT_EQ(queue.operationCount(), 4u);
        queue.cancelAllOperations();
        EXPECT_EQ(queue.operationCount(), 1u);
        release.set_value();
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(ran.load(), 1);
        queue.addOperation([&] { ran += 100; });  // the queue goes on after a cancel
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(ran.load(), 101);
    }
    // Ending the queue, even from its own operation, drops what has not started.
    std::promise<void> go, ended;
    auto going = go.get_future().share();
    std::atomic<int> after{0};
    auto* queue = new OperationQueue;
    queue->addOperation([&, queue] {
        going.wait();
        // The queue ends on its own thread, which cannot join itself. The closure is still used
        // afterwards to reach ended, so the running operation must outlive its queue.
        delete queue;
        ended.set_value();
    });
    // Queued while the first operation is held, so it is certain to be waiting when the queue is
    // deleted.
    queue->addOperation([&] { after++; });
    go.set_value();
    ended.get_future().wait();
    EXPECT_EQ(after.load(), 0);
}

TEST(OsOperationQueueTest, PerformAndWaitRunsOnTheLoopFromAWorkerAndInlineOnTheLoop) {
    RunLoop loop;
    loop.resetManual();
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    bool ok = false;
    std::thread worker([&] {
        ok = loop.performAndWait([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    // The task runs on this thread inside the loop, so the condition can read the plain thread id
    // without a lock.
    EXPECT_TRUE(loop.runUntil([&] { return ranOn != std::thread::id{}; }));
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // On the loop's thread, and from a task on the loop: at once, no deadlock.
    int inline_ = 0;
    EXPECT_TRUE(loop.performAndWait([&] { inline_++; }));
    // Here the loop is busy with the outer task; queueing the inner one and waiting for it would
    // block the thread that has to run it.
    loop.post([&] { EXPECT_TRUE(loop.performAndWait([&] { inline_++; })); });
    loop.drain();
    EXPECT_EQ(inline_, 2);
}

TEST(OsOperationQueueTest, PerformAndWaitOnAStoppedLoopIsAnErrorNotAHang) {
    RunLoop loop;
    loop.resetManual();
    std::atomic<bool> ran{false};
    // Stopping while a worker waits releases it; its task never runs.
    std::promise<bool> result;
    std::promise<void> calling;
    std::thread worker([&] {
        calling.set_value();
        result.set_value(loop.performAndWait([&] { ran = true; }));
    });
    auto answer = result.get_future();
    calling.get_future().wait();
    // Most often the worker is waiting by now; if not, it finds the loop stopped.
    answer.wait_for(std::chrono::milliseconds(20));
    // Whether the worker is already waiting or calls only after this, its answer must be false, so
    // the short wait above affects which path is taken and not the result.
    loop.stop();
    worker.join();
    EXPECT_FALSE(answer.get());
    // Draining afterwards shows that the abandoned task was not left behind to run later, when
    // what it refers to may be gone.
    loop.drain();
    EXPECT_FALSE(ran.load());
    // Once stopped, a call answers at once.
    bool later = true;
    std::thread([&] { later = loop.performAndWait([&] { ran = true; }); }).join();
    EXPECT_FALSE(later);
    EXPECT_FALSE(ran.load());
}

}  // namespace
