#pragma once
// Step watchdog of a request: armed for one step, it closes the step's socket
// when the time runs out, so that the pending socket operation completes with
// an error on the owner's strand, where the owner then sees `timed_out`.

#include "bas/active_object_tt.h"
#include "bas/timer_r.h"
#include "net/socket_r.h"

#include <cstdint>

class timeout_assist_t : public bas::active_object_tt<timeout_assist_t> {
public:
    timeout_assist_t();
    ~timeout_assist_t();

    // Runs the expiry on the owner's strand.
    void set_time_strand(strand_r strand) { set_strand(strand); }

    // Arms the watchdog for ms milliseconds, replacing a pending wait; cb
    // (may be null) is held until the next start and called at expiry.
    void time_start(int ms, callback_m* cb, socket_r socket);
    void time_cancel();
    // Whether the watchdog fired since the last time_start.
    bool get_timeout_status() const { return timed_out_; }

private:
    void on_timeout(retained<socket_r> socket, uint64_t generation);

    callback_m* callback_ = nullptr;
    timer_r timer_;
    bool timed_out_ = false;
    uint64_t generation_ = 0; // an expiry of an earlier arming is ignored
};
