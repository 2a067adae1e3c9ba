#pragma once
// Result values the transport adds to the I/O library's error numbers.

#include <cstdint>

namespace net {

constexpr uint32_t k_err_host_not_found = 0x40900105; // a host lookup found nothing
constexpr uint32_t k_err_no_socket = 1;               // a datagram send found no open socket
constexpr uint32_t k_err_bad_header = 1;              // a received wire header was refused

} // namespace net
