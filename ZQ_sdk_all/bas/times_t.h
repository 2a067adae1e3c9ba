#pragma once
// Clock and time-text functions ("uid.impl.bas.times"); no object state.

#include "bas/bio_base_t.h"
#include "bas/timer_r.h"

#include <cstdint>

namespace bas {

class times_t : public bio_base_t<times_t> {
public:
    static char* time2string(uint64_t seconds);
    static int64_t string2time(const char* text);
    static int64_t get_local_time();
    static int64_t get_sys_millseconds();
    // Milliseconds of a clock that only moves forward (not the wall clock),
    // cut to 32 bits: compare two readings by their unsigned difference.
    static uint32_t get_steady_millseconds();
    static time_info_t get_time_info(uint64_t seconds);
};

} // namespace bas
