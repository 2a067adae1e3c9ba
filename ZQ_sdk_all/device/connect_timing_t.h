#pragma once
// Time limits of one authentication, in milliseconds. The defaults are the
// library's; a test sets smaller ones on the object it drives.

struct connect_timing_t {
    int connect_ms = 10000;    // one TCP connection of the relay or direct path
    int reply_ms = 20000;      // the authentication reply
    int single_try_ms = 20000; // one try of the single-path manager
};
