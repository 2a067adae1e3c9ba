#pragma once
// Result values the transport adds to the I/O library's error numbers.

#include <cstdint>

#include <boost/system/error_code.hpp>

namespace net {

constexpr uint32_t k_err_host_not_found = 0x40900105; // a host lookup found nothing
constexpr uint32_t k_err_no_socket = 1;               // a datagram send found no open socket
constexpr uint32_t k_err_bad_header = 1;              // a received wire header was refused

// The number a completion reports: 0 for success, else the I/O library's.
inline uint32_t error_value(const boost::system::error_code& ec)
{
    return ec ? static_cast<uint32_t>(ec.value()) : 0;
}

} // namespace net
