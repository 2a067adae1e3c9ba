/*
 * Holds the decision table that ranks a direct or NAT socket above one from the relay. The
 * conditions look at the stored status of the other paths, and decide takes the first row that
 * fits, so a row with a condition must stand before its general fallback.
 */
#include "device/default_connect_policy_t.h"

#include "device/connect_info_t.h"

#include <iterator>

namespace {

using rule_t = connect_policy_t::rule_t;

constexpr uint8_t k_direct = 1u << k_connect_type_direct;
constexpr uint8_t k_nat = 1u << k_connect_type_nat;
constexpr uint8_t k_relay = 1u << k_connect_type_relay;
constexpr int8_t k_any = rule_t::any;
constexpr int S = connect_policy_t::k_succeeded;
constexpr int F = connect_policy_t::k_failed;
constexpr int O = connect_policy_t::k_open;

bool direct_or_nat_succeeded(const connect_policy_t& p)
{
    return p.status(k_connect_type_direct) == S || p.status(k_connect_type_nat) == S;
}
// A path still open does not count as failed, so a relay success leaves pending set while either
// path may yet report.
bool direct_and_nat_failed(const connect_policy_t& p)
{
    return p.status(k_connect_type_direct) == F && p.status(k_connect_type_nat) == F;
}
bool direct_succeeded(const connect_policy_t& p) { return p.status(k_connect_type_direct) == S; }
bool nat_succeeded(const connect_policy_t& p) { return p.status(k_connect_type_nat) == S; }
// Any relay status but k_open counts as done, whether the relay succeeded or failed.
bool direct_failed_or_relay_done(const connect_policy_t& p)
{
    return p.status(k_connect_type_direct) == F || p.status(k_connect_type_relay) != O;
}
bool nat_failed_or_relay_done(const connect_policy_t& p)
{
    return p.status(k_connect_type_nat) == F || p.status(k_connect_type_relay) != O;
}

// all in, types, error, condition, clear, deliver
const rule_t k_rules[] = {
    {1, k_direct | k_nat, k_any, nullptr, true, true},
    {1, k_relay, k_any, direct_or_nat_succeeded, true, false},
    {1, k_relay, k_any, nullptr, true, true},
    {0, k_relay, 1, nullptr, false, false},
    {0, k_relay, 0, direct_or_nat_succeeded, false, false},
    {0, k_relay, 0, direct_and_nat_failed, true, true},
    {0, k_relay, 0, nullptr, false, true},
    {0, k_nat, 0, direct_succeeded, false, false},
    {0, k_nat, 0, nullptr, true, true},
    {0, k_nat, 1, direct_failed_or_relay_done, true, true},
    {0, k_nat, 1, nullptr, false, false},
    {0, k_direct, 0, nat_succeeded, false, false},
    {0, k_direct, 0, nullptr, true, true},
    {0, k_direct, 1, nat_failed_or_relay_done, true, true},
    {0, k_direct, 1, nullptr, false, false},
};

} // namespace

// Example with three results expected: the relay succeeds first while the others are open, so it
// is delivered and pending stays. If direct succeeds next, it is delivered too and pending becomes
// 0. Had direct come first, the later relay success would have been declined.
bool default_connect_policy_t::should_callback(int error, int type, int* pending)
{
    return decide(k_rules, std::size(k_rules), error, type, pending);
}
