#include "device/relay_first_connect_policy_t.h"

#include "device/connect_info_t.h"

bool relay_first_connect_policy_t::should_callback(int error, int type, int* pending)
{
    const bool ok = error == 0;
    if (type != k_connect_type_direct && type != k_connect_type_nat && type != k_connect_type_relay)
        return false;
    if (all_in()) {
        clear(pending);
        if (type == k_connect_type_relay)
            return true;
        return relay_ != k_succeeded;
    }
    if (type == k_connect_type_relay) {
        if (!ok)
            return false;
        clear(pending);
        return true;
    }
    if (!ok)
        return false;
    // A NAT success is declined after a direct or relay success; a direct
    // success after a NAT or relay success.
    const int32_t other = type == k_connect_type_nat ? direct_ : nat_;
    if (other == k_succeeded || relay_ == k_succeeded)
        return false;
    if (relay_ == k_failed) {
        clear(pending);
        return true;
    }
    return true;
}
