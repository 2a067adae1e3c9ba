#pragma once
// Framing rules of wire protocol version 1: a 12-byte header, replies
// matched to their exchange by command code and the follow-up table.

#include "net/net_port_header_t.h"

#include <cstdint>

namespace net {

struct zq_v1_protocol {
    static constexpr int header_size() { return 12; }

    static uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

    // Big-endian wire order <-> host order; each is its own inverse.
    static void transfer_in(net_port_header_t& h)
    {
        h.command = swap32(h.command);
        h.body_length = swap32(h.body_length);
        h.param = swap32(h.param);
        h.serial_id = swap32(h.serial_id);
    }
    static void transfer_out(net_port_header_t& h) { transfer_in(h); }

    // Writes the header's first header_size bytes in wire order to out.
    template <class P>
    static void write_wire(const net_port_header_t& h, unsigned char* out)
    {
        const uint32_t words[4] = {h.command, h.body_length, h.param, h.serial_id};
        for (int w = 0; w < P::header_size() / 4; ++w) {
            out[w * 4 + 0] = static_cast<unsigned char>(words[w] >> 24);
            out[w * 4 + 1] = static_cast<unsigned char>(words[w] >> 16);
            out[w * 4 + 2] = static_cast<unsigned char>(words[w] >> 8);
            out[w * 4 + 3] = static_cast<unsigned char>(words[w]);
        }
    }

    // Host order: bits 24-30 set, or a body above 16 MiB.
    static bool is_bad_header(const net_port_header_t& h)
    {
        return (h.command & 0x7f000000u) != 0 || h.body_length > k_max_body_length;
    }

    static bool is_request_command(uint32_t command)
    {
        switch (command & 0xffffu) {
        case 0x102: case 0x202: case 0x60c: case 0x703: case 0x704: case 0x804: case 0x1002:
            return false;
        default:
            return (command & k_reply_flag) == 0;
        }
    }

    static bool is_longlive_command(uint32_t command)
    {
        switch (command & 0xffffu) {
        case 0x101: case 0x201: case 0x301: case 0x702: case 0x803: case 0x1001: case 0x1213:
            return true;
        default:
            return false;
        }
    }

    // The opening code a follow-up message belongs to; 0 when none.
    static uint32_t opening_code_of(uint32_t code)
    {
        switch (code) {
        case 0x102: case 0x103: case 0x104: return 0x101;
        case 0x202: case 0x203: return 0x201;
        case 0x303: return 0x301;
        case 0x60c: return 0x1213;
        case 0x703: case 0x704: case 0x705: case 0x707: case 0x708: case 0x709: case 0x710: return 0x702;
        case 0x804: return 0x803;
        case 0x1002: return 0x1001;
        case 0x1105: case 0x1106: case 0x1107: return 0x1104;
        default: return 0;
        }
    }

    static bool match_command(uint32_t serial, uint32_t command, uint32_t pending_serial,
                              uint32_t pending_command)
    {
        (void)serial;
        (void)pending_serial;
        uint32_t code = command & 0xffffu;
        uint32_t opening = pending_command & 0xffffu;
        return code == opening || opening_code_of(code) == opening;
    }
};

} // namespace net
