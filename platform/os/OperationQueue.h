#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace os {

// A serial operation queue: operations run one after another, in the order
// added, on the queue's one worker thread. The destructor cancels what has
// not started and waits for the operation running.
class OperationQueue {
public:
    using Operation = std::function<void()>;

    explicit OperationQueue(std::string name = {});
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    const std::string& name() const { return name_; }
    void addOperation(Operation operation);
    // Drops the operations that have not started; the running one goes on.
    void cancelAllOperations();
    // Waits until nothing is queued or running. From one of the queue's own
    // operations it would wait for itself: it returns at once instead.
    void waitUntilAllOperationsAreFinished();
    // Queued plus running.
    std::size_t operationCount() const;
    // Whether the calling thread is the queue's worker.
    bool isQueueThread() const;

private:
    struct State;
    std::string name_;
    std::shared_ptr<State> state_;  // shared with the worker, which may outlive the queue
};

}  // namespace os
