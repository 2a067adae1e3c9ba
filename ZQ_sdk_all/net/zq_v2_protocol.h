#pragma once
// Framing rules of wire protocol version 2: a 16-byte header whose serial
// number ties every message to its exchange.

#include "net/zq_v1_protocol.h"

namespace net {

struct zq_v2_protocol : zq_v1_protocol {
    static constexpr int header_size() { return 16; }

    static bool match_command(uint32_t serial, uint32_t command, uint32_t pending_serial,
                              uint32_t pending_command)
    {
        (void)command;
        (void)pending_command;
        return serial == pending_serial;
    }
};

} // namespace net
