#pragma once
#include <functional>

#include "os/RunLoop.h"

// A local store read again later while it cannot be read now (another
// process holds it, its file is damaged): one timer of the window's loop at
// a time, gone with its owner. Nothing waits on the store meanwhile.
class StoreRetry {
public:
    static constexpr double kInterval = 2.0;

    StoreRetry() = default;
    StoreRetry(const StoreRetry&) = delete;
    StoreRetry& operator=(const StoreRetry&) = delete;
    ~StoreRetry() { cancel(); }

    // `again` runs once after kInterval, unless a try is already due.
    void schedule(std::function<void()> again);
    void cancel();
    bool pending() const { return id_ != 0; }

private:
    os::RunLoop::TimerId id_ = 0;
};
