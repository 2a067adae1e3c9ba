/*
 * Wraps std::recursive_mutex: the owning thread may lock again and must unlock once for each
 * successful lock.
 */
#pragma once
// Recursive mutex object ("uid.impl.bas.ipc.mutex").

#include "bas/bio_base_t.h"
#include "bas/ipc_r.h"

#include <mutex>

class mutex_t : public bio_base_t<mutex_t> {
public:
    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};
