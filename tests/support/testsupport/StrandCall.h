#pragma once
// Runs a job on a library strand and waits for it: reply handlers are fed
// the way the transport calls them, one at a time on its strand, never
// beside a handler the strand is running. Shared by the suites and the fuzz
// targets.

#include "bas/callback.h"
#include "bas/strand_r.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

// The job reads the caller's stack, so the caller never returns before it
// ran: a strand that does not run it within a minute (a handler stuck on it)
// ends the process with a message instead of leaving the job behind.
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
    if (!cv.wait_for(g, std::chrono::minutes(1), [&] { return done; })) {
        std::fprintf(stderr, "run_on: the strand did not run the job within a minute\n");
        std::abort();
    }
}
