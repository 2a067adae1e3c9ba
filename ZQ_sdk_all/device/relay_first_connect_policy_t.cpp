/*
 * Decides when a path's result goes to the caller, by handing a fixed rule table to the base
 * class's decide. The table favours the relay: its success has an unconditional delivering row,
 * while direct and NAT successes have rows that depend on how the other paths ended.
 */
#include "device/relay_first_connect_policy_t.h"

#include "device/connect_info_t.h"

#include <iterator>

namespace {
namespace relay_first {

using rule_t = connect_policy_t::rule_t;

// One bit for each connect type, so a single row can cover several, as k_direct | k_nat does.
constexpr uint8_t k_direct = 1u << k_connect_type_direct;
constexpr uint8_t k_nat = 1u << k_connect_type_nat;
constexpr uint8_t k_relay = 1u << k_connect_type_relay;
constexpr int8_t k_any = rule_t::any;
constexpr int S = connect_policy_t::k_succeeded;
constexpr int F = connect_policy_t::k_failed;

// A relay whose status is neither S nor F satisfies neither of these two tests, which leaves the
// rows without a condition.
bool relay_succeeded(const connect_policy_t& p) { return p.status(k_connect_type_relay) == S; }
bool relay_failed(const connect_policy_t& p) { return p.status(k_connect_type_relay) == F; }
bool direct_or_relay_succeeded(const connect_policy_t& p)
{
    return p.status(k_connect_type_direct) == S || relay_succeeded(p);
}
bool nat_or_relay_succeeded(const connect_policy_t& p)
{
    return p.status(k_connect_type_nat) == S || relay_succeeded(p);
}

// all in, types, error, condition, clear, deliver
const rule_t k_rules[] = {
    {1, k_relay, k_any, nullptr, true, true},
    {1, k_direct | k_nat, k_any, relay_succeeded, true, false},
    {1, k_direct | k_nat, k_any, nullptr, true, true},
    {0, k_relay, 0, nullptr, true, true},
    {0, k_relay, 1, nullptr, false, false},
    {0, k_nat, 0, direct_or_relay_succeeded, false, false},
    {0, k_nat, 0, relay_failed, true, true},
    {0, k_nat, 0, nullptr, false, true},
    {0, k_direct, 0, nat_or_relay_succeeded, false, false},
    {0, k_direct, 0, relay_failed, true, true},
    {0, k_direct, 0, nullptr, false, true},
    {0, k_direct | k_nat, 1, nullptr, false, false},
};

} // namespace relay_first
} // namespace

bool relay_first_connect_policy_t::should_callback(int error, int type, int* pending)
{
    return decide(relay_first::k_rules, std::size(relay_first::k_rules), error, type, pending);
}
