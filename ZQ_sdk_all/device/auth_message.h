#pragma once
// The device authentication message (command 1549): its header, the digest,
// the XML request and the reading of a reply into a protocol version, and
// of a relay's reply into redirect targets.

#include "device/auth_info_t.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CXml;

namespace authenticate {

constexpr uint32_t k_auth_command = 1549;
constexpr uint32_t k_auth_header_size = 12;
// Longest reply body read; a longer announced length fails the socket.
constexpr uint32_t k_auth_reply_max = 64 * 1024;

// command, length, param; host order in memory, big-endian on the wire.
struct zq_protocol_header_t {
    uint32_t command;
    uint32_t length;
    uint32_t param;

    // Swaps all three words between host and wire order (the same both ways).
    void transfer();
    static uint32_t i_transfer(uint32_t v);
};
static_assert(sizeof(zq_protocol_header_t) == k_auth_header_size);

// Device protocol version a reply selects.
enum protocol_version_t : int32_t {
    k_protocol_v1 = 1, // 12-byte headers
    k_protocol_v2 = 2, // 16-byte headers with a serial number
};

// Read in place of a reply whose header announces no body: the driver's and
// the relay attempt's own texts.
extern const char k_auth_builtin_reply[];  // 147 bytes
extern const char k_relay_builtin_reply[]; // 172 bytes
constexpr size_t k_auth_builtin_reply_size = 147;
constexpr size_t k_relay_builtin_reply_size = 172;

} // namespace authenticate

// The local time as 14 digits "yyyymmddhhmmss" (size >= 15).
void auth_time_string(char* out, size_t size);

// MD5 over "tevrak", the time stamp and the two credentials (a null part is
// skipped), as 32 lower-case hex digits and a terminator (out >= 33 bytes).
void auth_digest(char* out, const char* cred1, const char* cred2, const char* time_stamp);

// Builds the request document on the cursor. time_stamp null: now.
void auth_message_build(CXml& xml, const auth_info_t& auth, const char* time_stamp = nullptr);

// The framed request (12-byte header in wire order, then the XML text
// without terminator); false when the document cannot be encoded.
bool auth_request_frame(const auth_info_t& auth, std::string& out, const char* time_stamp = nullptr);

// The protocol version a reply text selects: "Ver" starting with '1', a
// missing or empty "Ver", or a text that is not XML select 1; any other
// "Ver" selects 2.
int auth_reply_version(const char* text);

// One redirect target of a relay's reply.
struct auth_redirect_target_t {
    std::string addr;
    uint16_t port = 0;
};

// Reads the "redirect" element of a relay's reply into at most two targets;
// returns how many (0: no redirect, the reply accepts).
int auth_reply_redirects(const char* text, auth_redirect_target_t out[2]);
