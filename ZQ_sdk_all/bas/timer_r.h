#pragma once
// Handles of the timer module ("uid.impl.bas.timer") and of the clock and
// time-text module ("uid.impl.bas.times").

#include "bas/object_ix.h"

#include <cstdint>

struct callback_m;
namespace bas {
class timer_t;
class times_t;
} // namespace bas

struct timer_vtbl_m : vtbl_m {
    void (*wait)(bas::timer_t* timer, int ms, callback_m* cb);
    void (*cancel)(bas::timer_t* timer);
};

template <class H, class Base>
class timer_ix : public Base {
public:
    using Base::Base;

    // Arms a one-shot wait of ms milliseconds; cb (a no-argument callback,
    // may be null) is emitted at expiry. Arming again replaces a pending wait,
    // whose callback is then released without being called.
    void wait(int ms, callback_m* cb) { H::x_run(&timer_vtbl_m::wait, this->x_self(), ms, cb); }

    // Cancels the pending wait; its callback is released without being called.
    void cancel() { H::x_run(&timer_vtbl_m::cancel, this->x_self()); }
};

class timer_r : public timer_ix<timer_r, object_ix_ex<timer_r, bas::timer_t, timer_vtbl_m>> {
public:
    using timer_ix::timer_ix;
    static constexpr const char* x_uid = "uid.impl.bas.timer";
    static constexpr bool x_waits = true;

    static timer_vtbl_m* timer_vtbl() { return vtbl(); }
};

// A local time, field by field.
struct time_info_t {
    int32_t year;   // four digits
    int32_t month;  // 1 to 12
    int32_t day;    // day of the month
    int32_t hour;
    int32_t minute;
    int32_t second;
};

struct times_vtbl_m : vtbl_m {
    char* (*time2string)(bas::times_t* times, uint64_t seconds);
    int64_t (*string2time)(bas::times_t* times, const char* text);
    int64_t (*get_local_time)(bas::times_t* times);
    int64_t (*get_sys_millseconds)(bas::times_t* times);
    time_info_t (*get_time_info)(bas::times_t* times, uint64_t seconds);
};

// None of the operations uses its object: they may be called on an empty handle.
template <class H, class Base>
class times_ix : public Base {
public:
    using Base::Base;

    // "yyyy-mm-dd hh:mm:ss" of the local time, newly allocated (mem_free);
    // null when the instant has no four-digit local year.
    char* time2string(uint64_t seconds) { return H::x_get(nullptr, &times_vtbl_m::time2string, this->x_self(), seconds); }

    // Reads year, month, day, hour, minute and second separated by any of
    // "- :T./" (missing fields are 0) as a local time; seconds since the epoch.
    int64_t string2time(const char* text) { return H::x_get(0, &times_vtbl_m::string2time, this->x_self(), text); }

    int64_t get_local_time() { return H::x_get(0, &times_vtbl_m::get_local_time, this->x_self()); }
    int64_t get_sys_millseconds() { return H::x_get(0, &times_vtbl_m::get_sys_millseconds, this->x_self()); }
    time_info_t get_time_info(uint64_t seconds)
    {
        return H::x_get(time_info_t{}, &times_vtbl_m::get_time_info, this->x_self(), seconds);
    }
};

class times_r : public times_ix<times_r, object_ix_ex<times_r, bas::times_t, times_vtbl_m>> {
public:
    using times_ix::times_ix;
    static constexpr const char* x_uid = "uid.impl.bas.times";
    static constexpr bool x_waits = true;

    static times_vtbl_m* times_vtbl() { return vtbl(); }
};

void timer_module_register();
