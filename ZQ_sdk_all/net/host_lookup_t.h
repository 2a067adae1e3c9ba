#pragma once
// Host name to address text for the transport. The lookup never runs on an
// I/O thread: connect and send_to hand names to the lookup thread and go on
// on their strand with the answer. Tests install their own lookup function,
// so that no test needs a name service.

#include <cstdint>
#include <functional>

// Writes the first address of host as numeric text; 0, or
// net::k_err_host_not_found when the name has no address.
using net_host_lookup_fn = int (*)(void* user, const char* host, char* address, uint32_t size);

class host_lookup_t {
public:
    static constexpr uint32_t k_address_size = 64;

    // fn null: the system's lookup (getaddrinfo, IPv4 answers first).
    static void set(net_host_lookup_fn fn, void* user);

    // A numeric host passes through; a name goes through the lookup on the
    // calling thread. 0 or net::k_err_host_not_found.
    static int lookup(const char* host, char* address, uint32_t size);

    // Whether host is a numeric IPv4 or IPv6 address text.
    static bool is_numeric(const char* host);

    // Looks host up on the lookup thread and calls done there with the
    // result and the address text (empty on failure).
    static void lookup_async(const char* host, std::function<void(int, const char*)> done);
};
