#pragma once
// The connect record: the addresses of the paths, the device serial number,
// the connect policy, the connect mode and the enabled paths.

#include <cstdint>

// Values the NAT module knows; any 32-bit value may be stored.
enum ZQConnectPolicy : int32_t {
    ZQ_POLICY_DEFAULT = 0,
    ZQ_POLICY_CONTROLLING_TO_UPNP = 1,
    ZQ_POLICY_CONTROLLED_TO_UPNP = 2,
    ZQ_POLICY_CONTROLLING_PASSIVE = 3,
    ZQ_POLICY_CONTROLLED_PASSIVE = 4,
    ZQ_POLICY_SIMULTANEOUS = 5,
    ZQ_POLICY_UPNP_RELAY = 6,
    ZQ_POLICY_UPNP_SIMUL = 7,
    ZQ_POLICY_UPNP_SIMUL_RELAY = 50,
    ZQ_POLICY_UPNP_RELAY_SIMUL = 51,
};

// The text printed for a policy value.
const char* zq_connect_policy_text(int32_t policy);

// Connect types carried by every path result.
enum : int32_t {
    k_connect_type_direct = 1,
    k_connect_type_nat = 2,
    k_connect_type_relay = 3,
};

// Bits of connect_info_t::paths.
enum : uint32_t {
    k_path_direct = 1,
    k_path_nat = 2,
    k_path_relay = 4,
};

// 52 bytes: the port follows the host with no gap.
struct connect_addr_t {
    char host[50]; // empty: entry not used
    uint16_t port;
};

struct connect_info_t {
    // 0, 1: the device itself; 2, 3: NAT-traversal servers; 4: relay.
    connect_addr_t addr[5];
    char sn[16];
    ZQConnectPolicy policy;
    int32_t mode;   // 0 single-path manager, 1 parallel manager
    uint32_t paths; // k_path_* bits

    connect_info_t();

    bool has_host(int entry) const { return entry >= 0 && entry < 5 && addr[entry].host[0] != 0; }
};
