/*
 * Runs operations one at a time on a worker thread that sleeps until something is queued or the
 * queue quits. The worker and the queue object share a State, whose mutex guards the list and
 * flags but is released while an operation runs. That lets an operation add further ones to its
 * own queue.
 */
#include "os/OperationQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace os {

struct OperationQueue::State {
    std::mutex mu;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Operation> queued;
    bool running = false;
    bool quit = false;
    std::thread worker;
    std::thread::id workerId;

    void work() {
        std::unique_lock lock(mu);
        for (;;) {
            wake.wait(lock, [&] { return quit || !queued.empty(); });
            if (queued.empty()) return;  // quit
            Operation op = std::move(queued.front());
            queued.pop_front();
            running = true;
            lock.unlock();
            op();
            // Destroys the captures without the lock and before the queue counts as idle, so a
            // waiter finds them gone.
            op = nullptr;
            lock.lock();
            running = false;
            idle.notify_all();
        }
    }
};

OperationQueue::OperationQueue(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {
    // Held until workerId is stored: work() takes this mutex first, so no operation can run before
    // isQueueThread() can recognise its thread.
    std::lock_guard lock(state_->mu);
    state_->worker = std::thread([s = state_] { s->work(); });
    state_->workerId = state_->worker.get_id();
}

OperationQueue::~OperationQueue() {
    {
        std::lock_guard lock(state_->mu);
        state_->queued.clear();
        state_->quit = true;
    }
    state_->wake.notify_all();
    // From one of its own operations the queue cannot wait for itself: the
    // worker ends after that operation.
    if (isQueueThread()) state_->worker.detach();
    else state_->worker.join();
}

void OperationQueue::addOperation(Operation operation) {
    if (!operation) return;
    {
        std::lock_guard lock(state_->mu);
        if (state_->quit) return;
        state_->queued.push_back(std::move(operation));
    }
    state_->wake.notify_all();
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard lock(state_->mu);
    state_->queued.clear();
    // Dropping the list may itself make the queue idle, with no operation left to finish and tell
    // the waiters.
    state_->idle.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    if (isQueueThread()) return;
    std::unique_lock lock(state_->mu);
    // An empty list is not enough, since the running operation has already left it.
    state_->idle.wait(lock, [&] { return state_->queued.empty() && !state_->running; });
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(state_->mu);
    return state_->queued.size() + (state_->running ? 1 : 0);
}

bool OperationQueue::isQueueThread() const {
    std::lock_guard lock(state_->mu);
    return std::this_thread::get_id() == state_->workerId;
}

}  // namespace os
