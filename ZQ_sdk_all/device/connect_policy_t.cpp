/*
 * Keeps the outcome of each path and finds the row of a decision table that fits the current
 * result. Statuses and counts have to be set before decide is called, because its rows and their
 * conditions read them.
 */
#include "device/connect_policy_t.h"

#include "device/connect_info_t.h"

void connect_policy_t::set_status(int type, bool ok)
{
    int32_t v = ok ? k_succeeded : k_failed;
    switch (type) {
    case k_connect_type_direct: direct_ = v; break;
    case k_connect_type_nat: nat_ = v; break;
    case k_connect_type_relay: relay_ = v; break;
    default: break;
    }
}

void connect_policy_t::set_should_ret(int n)
{
    if (should_ret_ == 0)
        should_ret_ = n;
}

int connect_policy_t::status(int type) const
{
    switch (type) {
    case k_connect_type_direct: return direct_;
    case k_connect_type_nat: return nat_;
    case k_connect_type_relay: return relay_;
    default: return k_open;
    }
}

// The type is checked first because it becomes a shift count: type 2 tests bit value 4 in a row's
// types. The error code matters only as zero or not zero. pending is written only by a matching
// row with clear set, and otherwise keeps the caller's value.
bool connect_policy_t::decide(const rule_t* rules, size_t n, int error, int type, int* pending) const
{
    if (type < k_connect_type_direct || type > k_connect_type_relay)
        return false;
    const bool now_all_in = all_in();
    for (size_t i = 0; i < n; ++i) {
        const rule_t& r = rules[i];
        if (r.all_in != (now_all_in ? 1 : 0) || !(r.types & (1u << type)))
            continue;
        if (r.failed != rule_t::any && r.failed != (error != 0 ? 1 : 0))
            continue;
        if (r.condition && !r.condition(*this))
            continue;
        if (r.clear)
            clear(pending);
        return r.deliver;
    }
    return false;
}
