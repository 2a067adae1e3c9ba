#pragma once
// One-shot timer on the shared I/O service ("uid.impl.bas.timer").

#include "bas/bio_base_t.h"
#include "bas/timer_r.h"

#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <mutex>

namespace bas {

class timer_t : public bio_base_t<timer_t> {
public:
    timer_t();

    void wait(int ms, callback_m* cb);
    void cancel();

    // Expiry handlers run so far, whatever their status.
    uint64_t x_handled() const { return __atomic_load_n(&handled_, __ATOMIC_ACQUIRE); }

private:
    bool i_current(uint64_t generation) const
    {
        return __atomic_load_n(&generation_, __ATOMIC_ACQUIRE) == generation;
    }

    // Each wait has its generation; re-arming or cancelling moves it on, so an
    // expiry already queued (on the service or on the callback's strand)
    // calls nothing once its wait was replaced.
    std::mutex lock_;
    boost::asio::steady_timer timer_;
    uint64_t generation_ = 0;
    uint64_t handled_ = 0;
};

} // namespace bas
