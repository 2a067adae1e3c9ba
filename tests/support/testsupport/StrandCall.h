#pragma once
// Runs a job on a library strand and waits for it: reply handlers are fed
// the way the transport calls them, one at a time on its strand.

#include "bas/callback.h"
#include "bas/strand_r.h"

#include <condition_variable>
#include <functional>
#include <mutex>

inline void run_on(strand_r strand, const std::function<void()>& job)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bas::callback<void()> cb([&] {
        job();
        std::lock_guard<std::mutex> g(m);
        done = true;
        cv.notify_all();
    });
    strand.post(cb);
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return done; });
}
