#pragma once
// Result codes of the connection and authentication family.

#include <cstdint>

enum : int32_t {
    k_err_command_timeout = 0x40900102,
    k_err_auth_refused = 0x40900103,  // device or relay refused the authentication
    k_err_not_open = 0x40900104,
    k_err_connect_failed = 0x40900105, // path failed, exchange broke off or timed out
    k_err_connect_timeout = 0x40900106, // no TCP connection in time
    k_err_nat_failed = 0x40700001,      // NAT traversal failed (also: no NAT module)
    k_err_nat_bad_socket = 0x40700003,
};
