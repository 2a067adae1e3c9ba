#pragma once
// The device wire header, in host byte order inside the library. On the wire
// every word is big-endian: command, body length, parameter (12 bytes,
// version 1) and the serial number (16 bytes, version 2).

#include <cstdint>

namespace net {

struct net_port_header_t {
    uint32_t command;     // low 16 bits: code; bit 31: reply; bits 24-30 must be 0
    uint32_t body_length; // body bytes after the header
    uint32_t param;       // passed through (replies carry a result code)
    uint32_t serial_id;   // version 2 only
};

constexpr uint32_t k_max_body_length = 0x1000000;
constexpr uint32_t k_cmd_live_video = 0x101;
constexpr uint32_t k_cmd_heartbeat = 0xa01;
constexpr uint32_t k_reply_flag = 0x80000000u;

} // namespace net
