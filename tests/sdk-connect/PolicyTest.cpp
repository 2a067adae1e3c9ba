// The two connect policies' decision tables, row by row.

#include "device/connect_info_t.h"
#include "device/default_connect_policy_t.h"
#include "device/relay_first_connect_policy_t.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Feeds connect policies tables of states and checks two answers of should_callback(): whether the
// finished attempt is delivered, and whether the caller's pending value is cleared. run() loads a
// row's statuses and counts into a new policy, makes the call and compares both answers, so the
// two table tests differ in their rows and policy type alone. The last test covers the setters
// that the tables rely on.
constexpr int O = connect_policy_t::k_open;
constexpr int S = connect_policy_t::k_succeeded;
constexpr int F = connect_policy_t::k_failed;

// Types 1, 2 and 3 go with direct, nat and relay, as run() passes them. deliver and cleared are
// independent: a success may be delivered with pending left at 1, or withheld with pending set to
// 0.
struct row {
    bool all_in;
    int type;
    int error;
    int direct, nat, relay; // statuses before the decision (the examined type's included)
    bool deliver;
    bool cleared;
};

void set(connect_policy_t& p, int type, int status)
{
    // An open status is made by not calling set_status(), whose bool can express just success or
    // failure.
    if (status != O)
        p.set_status(type, status == S);
}

template <class Policy>
void run(const row* rows, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const row& r = rows[i];
        // One policy per row, because the first non-zero should_ret sticks and statuses would
        // carry over.
        Policy p;
        p.set_should_ret(3);
        // The counts alone stage all_in, 3 of 3 results against 1 of 3, however many statuses the
        // row sets.
        p.set_ret_count(r.all_in ? 3 : 1);
        set(p, 1, r.direct);
        set(p, 2, r.nat);
        set(p, 3, r.relay);
        int pending = 1;
        EXPECT_EQ(r.deliver, p.should_callback(r.error, r.type, &pending)) << "row " << i;
        EXPECT_EQ(r.cleared ? 0 : 1, pending) << "row " << i;
    }
}

} // namespace

TEST(PolicyTest, DefaultPolicyTable)
{
    // A relay success with the others open, {false, 3, 0, O, O, S}, is delivered but leaves
    // pending at 1; once direct and NAT have both failed, it is cleared too. The last row shows
    // that a type outside 1 to 3 is turned down even when all results are in.
    const row rows[] = {
        // all in
        {true, 1, 0, S, O, O, true, true},
        {true, 2, 5, O, F, F, true, true},
        {true, 3, 0, S, O, S, false, true},
        {true, 3, 0, O, S, S, false, true},
        {true, 3, 5, F, F, F, true, true},
        {true, 3, 0, F, F, S, true, true},
        // relay, not all in
        {false, 3, 5, O, O, F, false, false},
        {false, 3, 0, S, O, S, false, false},
        {false, 3, 0, O, S, S, false, false},
        {false, 3, 0, F, F, S, true, true},
        {false, 3, 0, O, O, S, true, false},
        {false, 3, 0, F, O, S, true, false},
        // NAT
        {false, 2, 0, S, S, O, false, false},
        {false, 2, 0, O, S, O, true, true},
        {false, 2, 5, F, F, O, true, true},
        {false, 2, 5, O, F, S, true, true},
        {false, 2, 5, O, F, F, true, true},
        {false, 2, 5, O, F, O, false, false},
        // direct
        {false, 1, 0, S, S, O, false, false},
        {false, 1, 0, S, O, O, true, true},
        {false, 1, 5, F, F, O, true, true},
        {false, 1, 5, F, O, S, true, true},
        {false, 1, 5, F, O, O, false, false},
        // other types never
        {false, 4, 0, O, O, O, false, false},
        {true, 0, 0, O, O, O, false, false},
    };
    run<default_connect_policy_t>(rows, std::size(rows));
}

TEST(PolicyTest, RelayFirstPolicyTable)
{
    // Relay success is delivered here even after direct has succeeded, {false, 3, 0, S, O, S},
    // where the default policy withholds it. Before all are in, a direct or NAT success clears
    // pending if relay has failed, and leaves it at 1 if relay is open.
    const row rows[] = {
        // all in
        {true, 3, 0, O, O, S, true, true},
        {true, 3, 5, S, O, F, true, true},
        {true, 1, 0, S, O, S, false, true},
        {true, 2, 0, O, S, S, false, true},
        {true, 1, 0, S, O, F, true, true},
        {true, 2, 5, O, F, O, true, true},
        // relay, not all in
        {false, 3, 0, O, O, S, true, true},
        {false, 3, 0, S, O, S, true, true},
        {false, 3, 5, O, O, F, false, false},
        // NAT success
        {false, 2, 0, S, S, O, false, false},
        {false, 2, 0, O, S, S, false, false},
        {false, 2, 0, O, S, F, true, true},
        {false, 2, 0, O, S, O, true, false},
        // direct success
        {false, 1, 0, S, S, O, false, false},
        {false, 1, 0, S, O, S, false, false},
        {false, 1, 0, S, O, F, true, true},
        {false, 1, 0, S, O, O, true, false},
        // direct or NAT failure
        {false, 1, 5, F, O, F, false, false},
        {false, 2, 5, O, F, O, false, false},
        {false, 5, 0, O, O, O, false, false},
    };
    run<relay_first_connect_policy_t>(rows, std::size(rows));
}

TEST(PolicyTest, ShouldRetIsFixedByTheFirstNonZeroValue)
{
    default_connect_policy_t p;
    // Zero does not count as a value, so 2 is the first to stick and 3 changes nothing.
    p.set_should_ret(0);
    p.set_should_ret(2);
    p.set_should_ret(3);
    EXPECT_EQ(2, p.should_ret());
    p.set_status(7, true); // ignored
    EXPECT_EQ(connect_policy_t::k_open, p.status(1));
    EXPECT_EQ(connect_policy_t::k_open, p.status(2));
    EXPECT_EQ(connect_policy_t::k_open, p.status(3));
}
