#pragma once
#include <condition_variable>
#include <mutex>

#include "os/OffLoop.h"

namespace testsupport {

// Holds the off-loop worker while it lives (or until released): work handed
// to it waits behind, so a test sees the loop turn while it is not done.
class OffLoopHold {
public:
    OffLoopHold() {
        os::OffLoop::run<int>(
            [state = state_] {
                std::unique_lock lock(state->mu);
                state->wake.wait(lock, [&] { return state->go; });
                return 0;
            },
            nullptr);
    }
    ~OffLoopHold() { release(); }
    OffLoopHold(const OffLoopHold&) = delete;
    OffLoopHold& operator=(const OffLoopHold&) = delete;
    void release() {
        {
            std::lock_guard lock(state_->mu);
            state_->go = true;
        }
        state_->wake.notify_all();
    }

private:
    struct State {
        std::mutex mu;
        std::condition_variable wake;
        bool go = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace testsupport
