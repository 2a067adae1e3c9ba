#pragma once
// A process-wide count of the live objects of T: T derives from counter_t<T>.

#include <atomic>
#include <cstdint>

template <class T>
class counter_t {
public:
    counter_t() { count_.fetch_add(1, std::memory_order_acq_rel); }
    counter_t(const counter_t&) { count_.fetch_add(1, std::memory_order_acq_rel); }
    ~counter_t() { count_.fetch_sub(1, std::memory_order_acq_rel); }
    counter_t& operator=(const counter_t&) = default;

    static int32_t get_count() { return count_.load(std::memory_order_acquire); }

private:
    static inline std::atomic<int32_t> count_{0};
};
