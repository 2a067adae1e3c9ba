#include "device/default_connect_policy_t.h"

#include "device/connect_info_t.h"

bool default_connect_policy_t::should_callback(int error, int type, int* pending)
{
    const bool ok = error == 0;
    const bool direct_ok = direct_ == k_succeeded;
    const bool nat_ok = nat_ == k_succeeded;
    if (type != k_connect_type_direct && type != k_connect_type_nat && type != k_connect_type_relay)
        return false;
    if (all_in()) {
        clear(pending);
        if (type == k_connect_type_relay)
            return !(direct_ok || nat_ok);
        return true;
    }
    if (type == k_connect_type_relay) {
        if (!ok || direct_ok || nat_ok)
            return false;
        if (direct_ == k_failed && nat_ == k_failed)
            clear(pending);
        return true;
    }
    // Direct and NAT mirror each other.
    const int32_t other = type == k_connect_type_nat ? direct_ : nat_;
    if (ok) {
        if (other == k_succeeded)
            return false;
        clear(pending);
        return true;
    }
    if (other == k_failed || relay_ != k_open) {
        clear(pending);
        return true;
    }
    return false;
}
