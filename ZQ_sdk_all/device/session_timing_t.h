#pragma once
// Time limits of a device session and its ports, in milliseconds. The
// defaults are the library's; a test sets smaller ones on the session.

#include "device/connect_timing_t.h"

namespace bas {
class timer_wheel_t;
}

struct session_timing_t {
    int check_ms = 5000;            // walk of the pending commands for time-outs
    int command_timeout_ms = 15000; // a carried command without any message
    int reconnect_ms = 5000;        // after a failed authentication, and after quick breaks in a row
    int auth_deadline_ms = 45000;   // one authentication, whatever its paths do
    int heartbeat_ms = 10000;       // heartbeat interval of every port
    int heartbeat_drop_ms = 60000;  // silence after which a port drops its link
    connect_timing_t connect;       // the authentication's own limits
    // The reconnect wait runs on this wheel, and the age of a link is read
    // on its clock (a test drives one); null: the service's wheel.
    bas::timer_wheel_t* reconnect_wheel = nullptr;
};
