#pragma once
// The window's loop turned until a condition holds, measured by the loop
// thread's own CPU time per turn.
#include <algorithm>
#include <chrono>
#include <functional>
#include <time.h>

#include "os/RunLoop.h"

namespace benchturns {

inline double loopThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs `start`, then turns the main loop until `done` holds (at most 60 s);
// the longest turn's CPU (start counts as one), -1 when it never held.
inline double longestTurn(const std::function<void()>& start, const std::function<bool()>& done) {
    auto& loop = os::RunLoop::main();
    double c = loopThreadCpu();
    start();
    double longest = loopThreadCpu() - c;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until) {
        c = loopThreadCpu();
        loop.runTurn();
        longest = std::max(longest, loopThreadCpu() - c);
        loop.waitForWork(0.01);
    }
    return done() ? longest : -1;
}

}  // namespace benchturns
