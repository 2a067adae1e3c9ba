#include "os/OffLoop.h"

#include <atomic>

#include "os/OperationQueue.h"

namespace os {

namespace {

std::atomic<std::size_t> offLoopPending{0};
std::atomic<std::uint64_t> offLoopHanded{0};

OperationQueue& offLoopQueue() {
    static OperationQueue queue("off-loop");
    return queue;
}

// Counts one piece of work until the task that hands it back has run, or
// was dropped with the loop's queue.
struct OffLoopTicket {
    OffLoopTicket() {
        ++offLoopPending;
        ++offLoopHanded;
    }
    ~OffLoopTicket() { --offLoopPending; }
    OffLoopTicket(const OffLoopTicket&) = delete;
    OffLoopTicket& operator=(const OffLoopTicket&) = delete;
};

}  // namespace

std::size_t OffLoop::pending() { return offLoopPending.load(); }

std::uint64_t OffLoop::handedOff() { return offLoopHanded.load(); }

bool OffLoop::isWorkerThread() { return offLoopQueue().isQueueThread(); }

void OffLoop::submit(std::function<void()> work, std::function<void()> back, RunLoop& loop) {
    auto ticket = std::make_shared<OffLoopTicket>();
    offLoopQueue().addOperation([ticket, work = std::move(work), back = std::move(back), &loop]() mutable {
        work();
        loop.post([ticket = std::move(ticket), back = std::move(back)] { back(); });
    });
}

}  // namespace os
