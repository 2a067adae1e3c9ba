#pragma once
// Result codes of the device session beyond the connection family.

#include "device/connect_errors.h"

enum : int32_t {
    // A device answer that cannot be read: an open reply without its body, a
    // body or description that is not one "Message" document, or one that
    // reports an impossible channel count.
    k_err_bad_reply = 0x40900107,
};

// A reply's param above this is an error code; at or below, a result.
inline constexpr uint32_t k_session_error_floor = 0x409000ffu;
