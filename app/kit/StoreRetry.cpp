#include "kit/StoreRetry.h"

#include <utility>

void StoreRetry::schedule(std::function<void()> again) {
    if (id_) return;
    // The owner cancels this with itself: the timer never outlives `this`.
    id_ = os::RunLoop::main().after(kInterval, [this, again = std::move(again)] {
        id_ = 0;
        again();
    });
}

void StoreRetry::cancel() {
    if (id_) os::RunLoop::main().cancel(id_);
    id_ = 0;
}
