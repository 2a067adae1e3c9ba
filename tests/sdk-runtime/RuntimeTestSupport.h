#pragma once
// Helpers of the runtime suite: waiting (bounded) for work on the library's
// I/O threads.

#include "bas/callback.h"
#include "bas/strand_r.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace rt_test {

// Polls pred until it holds or a generous bound passes (sanitizer builds are
// slow); answers pred's last value.
inline bool wait_until(const std::function<bool()>& pred, int timeout_ms = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Returns once everything posted to the strand before it has run.
inline bool drain(strand_r strand)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    bas::callback<void()> marker([done] { done->store(true); });
    strand.post(marker);
    return wait_until([&] { return done->load(); });
}

// A gate that a handler waits on, to hold a strand busy.
struct gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    void hold()
    {
        entered = true;
        wait_until([this] { return open.load(); }, 60000);
    }
};

} // namespace rt_test
