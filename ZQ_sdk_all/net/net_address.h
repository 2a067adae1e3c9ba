#pragma once
// Address text of an end point, without exceptions.

#include <boost/asio/ip/address.hpp>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace net {

// Writes the address as dotted IPv4 or IPv6 text, cut to size with its NUL.
inline void address_text(const boost::asio::ip::address& a, char* text, uint32_t size)
{
    if (!text || size == 0)
        return;
    char full[INET6_ADDRSTRLEN] = "0.0.0.0";
    if (a.is_v4()) {
        auto bytes = a.to_v4().to_bytes();
        inet_ntop(AF_INET, bytes.data(), full, sizeof(full));
    } else {
        auto bytes = a.to_v6().to_bytes();
        inet_ntop(AF_INET6, bytes.data(), full, sizeof(full));
    }
    size_t n = std::strlen(full);
    if (n >= size)
        n = size - 1;
    std::memcpy(text, full, n);
    text[n] = 0;
}

} // namespace net
