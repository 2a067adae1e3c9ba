#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace ui {

// The picture decoder's worker: reads, decodes and scales pictures aside
// from the main loop, one job at a time in the order given, and posts what
// each job leaves back to the main loop. A queued job holds its input (the
// file's bytes or its path), never decoded pixels: only the job at work
// decodes, so one large picture at most is being decoded at any time.
class ImageDecoder {
public:
    // Runs on the main loop with the job's result.
    using Then = std::function<void()>;
    // Runs on the worker; what it returns is posted to the main loop.
    using Work = std::function<Then()>;

    class Job {
    public:
        // Not started: it never runs. Running: what it leaves is dropped.
        void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
        bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
        // Its result has reached the main loop (or it was cancelled).
        bool ended() const { return ended_.load(std::memory_order_acquire); }

    private:
        friend class ImageDecoder;
        std::atomic<bool> cancelled_{false};
        std::atomic<bool> ended_{false};
    };

    // Queues work (from the main loop's thread).
    static std::shared_ptr<Job> submit(Work work);
    // Jobs queued or at work.
    static std::size_t pending();

    // For tests: while held, the worker waits before it starts a job; held()
    // counts the jobs waiting so (0 or 1). release() lets them go.
    static void hold();
    static void release();
    static std::size_t held();
};

}  // namespace ui
