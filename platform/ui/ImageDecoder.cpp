#include "ui/ImageDecoder.h"

#include <condition_variable>
#include <mutex>

#include "os/OperationQueue.h"
#include "os/RunLoop.h"
#include "ui/Image.h"

namespace ui {

namespace {

struct Gate {
    std::mutex mu;
    std::condition_variable open;
    bool held = false;
    std::size_t waiting = 0;

    void pass() {
        std::unique_lock lock(mu);
        if (!held) return;
        ++waiting;
        lock.unlock();
        os::RunLoop::main().wake();  // a test pumping the loop looks again
        lock.lock();
        open.wait(lock, [&] { return !held; });
        --waiting;
    }
};

Gate& gate() {
    static Gate g;
    return g;
}

// Ended with the process, waiting for the job at work. What a job uses is
// made before it, so that it outlives the queue.
os::OperationQueue& queue() {
    static os::OperationQueue& q = []() -> os::OperationQueue& {
        gate();
        os::RunLoop::main();
        Image::imageNamed("");
        Image::imagesDirectory();
        static os::OperationQueue made("picture decoder");
        return made;
    }();
    return q;
}

std::atomic<std::size_t> pendingJobs{0};

}  // namespace

std::shared_ptr<ImageDecoder::Job> ImageDecoder::submit(Work work) {
    auto job = std::make_shared<Job>();
    pendingJobs.fetch_add(1, std::memory_order_relaxed);
    queue().addOperation([job, work = std::move(work)] {
        // Ends the job when its result has run on the loop, or was dropped
        // with the loop's queue, or when there is none.
        std::shared_ptr<void> end(nullptr, [job](void*) {
            job->ended_.store(true, std::memory_order_release);
            pendingJobs.fetch_sub(1, std::memory_order_relaxed);
        });
        gate().pass();
        if (job->cancelled()) return;
        Then then = work();
        if (!then) return;
        os::RunLoop::main().post([job, then = std::move(then), end = std::move(end)]() mutable {
            if (!job->cancelled()) then();
            then = nullptr;
        });
    });
    return job;
}

std::size_t ImageDecoder::pending() { return pendingJobs.load(std::memory_order_relaxed); }

void ImageDecoder::hold() {
    std::lock_guard lock(gate().mu);
    gate().held = true;
}

void ImageDecoder::release() {
    {
        std::lock_guard lock(gate().mu);
        gate().held = false;
    }
    gate().open.notify_all();
}

std::size_t ImageDecoder::held() {
    std::lock_guard lock(gate().mu);
    return gate().waiting;
}

}  // namespace ui
