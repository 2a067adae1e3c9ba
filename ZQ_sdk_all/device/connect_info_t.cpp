/*
 * Puts a new connect record into its empty state and gives a readable text for a policy number.
 */
#include "device/connect_info_t.h"

#include <cstring>

connect_info_t::connect_info_t()
{
    // Zero bytes make each host an empty string, so has_host is false for every entry until one is
    // filled in. policy and mode become 0 as well.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    paths = k_path_direct | k_path_nat | k_path_relay;
}

// Returns string literals, which the caller must not free; a value without a case, such as 512,
// gives the unknown text.
const char* zq_connect_policy_text(int32_t policy)
{
    switch (policy) {
    case 0: return "default policy(upnp -> relay -> simul)";
    case 1: return "controlling connects controlled's upnp address";
    case 2: return "controlled connects controlling's upnp address";
    case 3: return "controlling passive open, controlled active connect";
    case 4: return "controlled passive open, controlling active connect";
    case 5: return "controlling and controlled simultaneous open";
    case 6: return "upnp -> relay";
    case 7: return "upnp -> simul";
    case 50: return "upnp -> simul -> relay";
    case 51: return "upnp -> relay -> simul";
    default: return "unknown connect policy";
    }
}
