/*
 * Gathers the records a LAN search delivers through a callback, so a test can wait on their number
 * or look one up while more may still arrive. One mutex covers the callback and the three readers.
 */
#pragma once
// Helpers of the LAN search suites: a collector of the search module's
// results and bounded waiting.

#include "bas/callback.h"
#include "sdk-runtime/RuntimeTestSupport.h"
#include "utility/device_search_records.h"

#include <mutex>
#include <string>
#include <vector>

namespace lan_test {

using rt_test::wait_until;

struct results_t {
    std::mutex lock;
    std::vector<_DEVICE_SEARCH_RES_INL> got;
    // The lambda keeps this, so the struct must outlive whatever still holds cb.
    bas::callback<void(_DEVICE_SEARCH_RES_INL, int)> cb{[this](_DEVICE_SEARCH_RES_INL r, int code) {
        std::lock_guard<std::mutex> g(lock);
        if (code == 0)
            got.push_back(r);
    }};

    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return got.size();
    }
    std::vector<_DEVICE_SEARCH_RES_INL> all()
    {
        std::lock_guard<std::mutex> g(lock);
        return got;
    }
    bool has_sn(const std::string& sn)
    {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& r : got)
            if (sn == r.SN)
                return true;
        return false;
    }
};

} // namespace lan_test
