#pragma once
// The connection of a web-service transport and the time it was made.

#include "net/socket_r.h"

#include <cstdint>

struct CSockTime {
    socket_r socket;
    int64_t connect_time = 0; // local seconds of the connect; 0: not reusable
};
