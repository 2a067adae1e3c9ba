// The device-tree node: records, children, flags and the two counters that
// paging reads.
#include "DeviceTreeSupport.h"

#include "device/device_r.h"
#include "sdk_init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using devtree_test::child_ids;
using devtree_test::expect_counts_consistent;
using devtree_test::make_node;

// Returns the pointer the node itself hands out, so nothing here is to be freed by the caller. A
// command that selects no record gives nullptr, and the length goes out only when the caller asks
// for it.
_DEVICE_NODE_CONFIG* read(device_t* node, _DEVICE_COMMAND command = DEVICE_COMMAND_NODE, int* length = nullptr)
{
    _DEVICE_NODE_CONFIG* record = nullptr;
    // Starts at -1, so the 0 expected for an unknown command must have been written by the node
    // and cannot be a leftover.
    int n = -1;
    node->get_device_config(command, &record, &n);
    if (length)
        *length = n;
    return record;
}

// Compares raw bytes, so it suits a packed structure, which has no padding with chance values in
// it. For n = 0 it answers true.
bool all_zero(const void* p, size_t n)
{
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

TEST(DeviceTreeTest, RecordsFollowTheIdAndKindRules)
{
    device_t* node = device_t::create();
    int length = 0;
    _DEVICE_NODE_CONFIG* record = read(node, DEVICE_COMMAND_NODE, &length);
    ASSERT_NE(record, nullptr);
    // On a 64-bit build: 4 bytes of id, 4 of kind and two 8-byte pointers.
    EXPECT_EQ(length, 24);
    EXPECT_EQ(record->id, 0);
    EXPECT_EQ(record->type, NODE_TYPE_NONE);
    EXPECT_EQ(record->info, nullptr);

    // Writable arrays, because the payload's text fields are plain char pointers. Their addresses
    // also serve below to tell a copied text from a borrowed one.
    char name[] = "Cam", sn[] = "SN1", guid[] = "g-1";
    _DEVICE_NODE_INFO payload{};
    payload.Name = name;
    payload.SN = sn;
    payload.GuId = guid;
    payload.MediaType = 3;
    payload.Upgrade = 1;

    struct step_t {
        const char* what;
        _DEVICE_NODE_CONFIG given;
        int32_t id;
        _NODE_TYPE type;
    };
    // The rows build on each other and must stay in this order. The id goes 7, then 7 (a zero id
    // keeps it), 7 and 7 (both records with id 9 are refused whole, id included), then 8. The kind
    // goes from device to multi-channel device, stays there through the refused rows, and ends as
    // device again.
    const step_t steps[] = {
        {"{7, 1, none} stores id and kind", {7, NODE_TYPE_DEVICE, nullptr, nullptr}, 7, NODE_TYPE_DEVICE},
        {"{0, 2, payload} keeps the known id", {0, NODE_TYPE_MULTI_DEVICE, &payload, nullptr}, 7,
         NODE_TYPE_MULTI_DEVICE},
        {"kind 5 stores nothing", {9, static_cast<_NODE_TYPE>(5), nullptr, nullptr}, 7, NODE_TYPE_MULTI_DEVICE},
        {"a group record on a device payload stores nothing", {9, NODE_TYPE_GROUP, nullptr, nullptr}, 7,
         NODE_TYPE_MULTI_DEVICE},
        {"a non-zero id replaces the id", {8, NODE_TYPE_DEVICE, nullptr, nullptr}, 8, NODE_TYPE_DEVICE},
    };
    for (const step_t& s : steps) {
        // The length is given as 0 and the valid rows are still stored, so storing does not depend
        // on that argument.
        node->set_device_config(DEVICE_COMMAND_NODE, &s.given, 0);
        record = read(node);
        EXPECT_EQ(record->id, s.id) << s.what;
        EXPECT_EQ(record->type, s.type) << s.what;
        // Holds from the first row on, although that row passes no payload: taking a device kind
        // gives the node an empty payload of its own.
        ASSERT_NE(record->info, nullptr) << s.what;
        // Only the first row gives id 7, so the zero check runs once, before the second row fills
        // the payload.
        if (s.given.id == 7) {
            EXPECT_TRUE(all_zero(record->info, sizeof(_DEVICE_NODE_INFO))) << "a new device payload is empty";
        }
    }
    // The payload is packed: its fields are read by value, never bound to
    // references (which the assertion macros would take).
    auto* info = static_cast<_DEVICE_NODE_INFO*>(record->info);
    // The last row came with a null payload, yet the texts of the second row are still read here:
    // a record without payload leaves the stored one as it is.
    const char* stored_name = info->Name;
    ASSERT_NE(stored_name, nullptr);
    // Compares addresses, not characters; the text itself is checked on the next line.
    EXPECT_NE(stored_name, name) << "texts are copied";
    EXPECT_STREQ(stored_name, "Cam");
    EXPECT_STREQ(info->SN, "SN1");
    EXPECT_STREQ(info->GuId, "g-1");
    EXPECT_TRUE(info->URI == nullptr);
    EXPECT_EQ(int{info->MediaType}, 3);
    EXPECT_EQ(int{info->Upgrade}, 1);

    // Command 2: the same record with the transfer record; command 1 clears it.
    char nat[] = "10.0.0.1", relay[] = "relay.example";
    // The second NAT server is left null, so the copy has to cope with a missing text as well as
    // with present ones.
    _DEVICE_TRANSFER_INFO transfer{nat, 7000, nullptr, 0, relay, 8000};
    _DEVICE_NODE_CONFIG with_transfer{0, NODE_TYPE_NONE, nullptr, &transfer};
    node->set_device_config(DEVICE_COMMAND_NODE_TRANSFER, &with_transfer, 0);
    _DEVICE_NODE_CONFIG* second = read(node, DEVICE_COMMAND_NODE_TRANSFER, &length);
    // Both commands answer with the same record inside the node, so a pointer read earlier sees
    // later changes too.
    EXPECT_EQ(second, record);
    EXPECT_EQ(length, 24);
    ASSERT_NE(second->transfer, nullptr);
    const _DEVICE_TRANSFER_INFO* stored = second->transfer;
    EXPECT_STREQ(stored->nat_server1, "10.0.0.1");
    EXPECT_TRUE(stored->nat_server1 != nat);
    EXPECT_EQ(uint32_t{stored->nat_port1}, 7000u);
    EXPECT_TRUE(stored->nat_server2 == nullptr);
    EXPECT_STREQ(stored->relay_server, "relay.example");
    EXPECT_EQ(uint32_t{stored->relay_port}, 8000u);
    // This read must come after the checks on the transfer record: it resets the transfer pointer
    // in the very record that second points to.
    EXPECT_EQ(read(node)->transfer, nullptr);

    // Other commands select nothing; null out pointers are ignored.
    EXPECT_EQ(read(node, static_cast<_DEVICE_COMMAND>(3), &length), nullptr);
    EXPECT_EQ(length, 0);
    // This call and the next have no result to check; they pass by returning without a crash.
    node->get_device_config(DEVICE_COMMAND_NODE, nullptr, &length);
    node->set_device_config(DEVICE_COMMAND_NODE, nullptr, 0);
    node->release();
}

// One small tree: root > G > {D (single channel), M (multi-channel)}.
class DeviceTreeFixture : public ::testing::Test {
protected:
    // Only G is attached. D and M start outside the tree, so each test decides where and when they
    // are appended.
    void SetUp() override
    {
        root = make_node(0, NODE_TYPE_GROUP);
        g = make_node(10, NODE_TYPE_GROUP, "G");
        d = make_node(7, NODE_TYPE_DEVICE, "D");
        m = make_node(8, NODE_TYPE_MULTI_DEVICE, "M");
        root->append_child(g);
    }
    // Every test of this fixture ends with a recount of the whole tree, so a test that leaves a
    // counter wrong fails here even if it did not check that counter.
    void TearDown() override
    {
        expect_counts_consistent(root, "at the end");
        // Children first, as the manager deletes.
        std::vector<device_t*> order;
        // Collects the nodes in post-order before anything is unlinked, since deleting during the
        // walk would shift the lists it is reading. For root > G > {D, M} the order is D, M, G,
        // root.
        std::function<void(device_t*)> walk = [&](device_t* n) {
            for (unsigned i = 0; i < n->get_all_children_count(); ++i)
                walk(n->get_all_child_at(i));
            order.push_back(n);
        };
        walk(root);
        for (device_t* n : order) {
            // Unlinking comes before the release, so that no parent lists a node that is gone. It
            // does not release the node; that is the next step.
            if (device_t* p = n->get_parent())
                p->delete_child_from_list(n);
            n->release();
        }
        // The fixture's own nodes that a test left out of the tree.
        for (device_t* n : {d, m})
            if (n && std::find(order.begin(), order.end(), n) == order.end() &&
                std::find(loose.begin(), loose.end(), n) == loose.end())
                loose.push_back(n);
        // The search above compares addresses only, so it may look through nodes already released.
        // It keeps D and M from being released twice, whether the tree or the test's own entry in
        // loose covers them.
        for (device_t* n : loose)
            n->release();
    }

    device_t* root = nullptr;
    device_t* g = nullptr;
    device_t* d = nullptr;
    device_t* m = nullptr;
    // A node taken out with delete_child_from_list still has to be released, so it belongs here.
    // One given to remove_child does not: the test sets its pointer to null instead.
    std::vector<device_t*> loose; // nodes the test keeps out of the tree
};

TEST_F(DeviceTreeFixture, CountsFollowAppendHideShowAndDelete)
{
    // The state expected after op has run. g_children counts G's valid direct children, while the
    // two device counts cover valid devices at any depth.
    struct step_t {
        const char* what;
        std::function<void()> op;
        int g_children;
        uint32_t g_devices, root_devices;
        bool g_valid = true;
    };
    // The rows are cumulative. Hiding G takes it out of root's children but leaves the device
    // counts at 2, as D and M keep their own flags. The row after it never shows G directly:
    // hiding and showing D is enough to make G valid again. Channels change neither device count,
    // when added or when cleared.
    const step_t steps[] = {
        {"append D", [&] { g->append_child(d); }, 1, 1, 1},
        {"hide D", [&] { d->set_valid(false); }, 0, 0, 0},
        {"show D", [&] { d->set_valid(true); }, 1, 1, 1},
        {"append M", [&] { g->append_child(m); }, 2, 2, 2},
        {"channel 3 of M", [&] { EXPECT_NE(m->add_channel(3), nullptr); }, 2, 2, 2},
        {"hide G", [&] { g->set_valid(false); }, 2, 2, 2, false},
        {"show D (G was shown first)", [&] { d->set_valid(false); d->set_valid(true); }, 2, 2, 2},
        {"delete D", [&] { EXPECT_TRUE(g->delete_child_from_list(d)); loose.push_back(d); }, 1, 1, 1},
        {"delete D again", [&] { EXPECT_FALSE(g->delete_child_from_list(d)); }, 1, 1, 1},
        {"clear M's channels", [&] { m->clear_children_list(); }, 1, 1, 1},
        {"remove M", [&] { g->remove_child(m); m = nullptr; }, 0, 0, 0},
    };
    for (const step_t& s : steps) {
        s.op();
        EXPECT_EQ(g->get_children_count(), s.g_children) << s.what;
        EXPECT_EQ(g->get_dev_node_count(), s.g_devices) << s.what;
        EXPECT_EQ(root->get_dev_node_count(), s.root_devices) << s.what;
        EXPECT_EQ(g->is_valid(), s.g_valid) << s.what;
        // G is root's only child, so the count is simply G's own flag.
        EXPECT_EQ(root->get_children_count(), s.g_valid ? 1 : 0) << s.what;
        // Recounts from the flags, which also covers nodes the table has no column for, such as M
        // with its channel.
        expect_counts_consistent(root, s.what);
    }
}

TEST_F(DeviceTreeFixture, ChannelsAreMadeOnlyForTheAskedIndexesOnMultiChannelDevicesOnly)
{
    g->append_child(m);
    g->append_child(d);
    // A high index costs one node, not one per index below it.
    device_t* high = m->add_channel(4095);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(m->get_all_children_count(), 1u);
    EXPECT_EQ(m->get_children_count(), 1);
    EXPECT_EQ(high->get_parent(), m);
    EXPECT_EQ(high->type(), NODE_TYPE_NONE) << "a channel carries no record until one is stored";
    device_t* first = m->add_channel(1);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, high);
    // The number is the channel's index, not its place in the list: M has two children here, and
    // 4095 still finds one.
    EXPECT_EQ(m->get_channel(4095), high);
    EXPECT_EQ(m->get_channel(1), first);
    EXPECT_EQ(m->get_all_children_count(), 2u);
    EXPECT_EQ(root->get_dev_node_count(), 2u) << "channels are not devices";

    EXPECT_EQ(d->get_channel(0), nullptr);
    EXPECT_EQ(g->get_channel(0), nullptr);
    EXPECT_EQ(d->add_channel(0), nullptr);
    EXPECT_EQ(g->add_channel(0), nullptr);
    // The index is 1,073,741,824. It is refused without a node being made, while 4095 was
    // accepted, so the limit lies somewhere between.
    EXPECT_EQ(m->add_channel(1u << 30), nullptr) << "an index from outside past any device";
    EXPECT_EQ(m->get_all_children_count(), 2u);

    // A channel taken out of the list no longer answers for its index.
    EXPECT_TRUE(m->delete_child_from_list(first));
    // Keeping the old node alive until TearDown also gives the comparison below its meaning: a
    // freed node's address could be handed out again to the new one.
    loose.push_back(first);
    EXPECT_EQ(m->get_channel(1), nullptr);
    device_t* again = m->add_channel(1);
    EXPECT_NE(again, first);
    EXPECT_EQ(again->get_parent(), m);

    // After this, high and again are neither used nor put in loose; the list gives its channels up
    // itself.
    m->clear_children_list();
    EXPECT_EQ(m->get_children_count(), 0);
    EXPECT_EQ(g->get_dev_node_count(), 2u);
    EXPECT_EQ(m->get_channel(4095), nullptr);
    EXPECT_NE(m->add_channel(4095), nullptr) << "a cleared index is made anew";
}

// Looking up a channel the device does not list changes nothing: no node,
// no count, through the node and through the module's handle.
TEST_F(DeviceTreeFixture, AChannelLookupOnlyLooks)
{
    g->append_child(m);
    device_t* two = m->add_channel(2);
    ASSERT_NE(two, nullptr);
    // All three numbers are taken before the lookups, so a channel made by mistake would show up
    // as a difference, even a hidden one.
    const uint32_t all = m->get_all_children_count();
    const int valid = m->get_children_count();
    const uint32_t devices = root->get_dev_node_count();
    device_r handle(m);
    // Indexes on both sides of the listed 2, up to one that add_channel refuses. A lookup treats
    // them alike and finds nothing.
    for (unsigned index : {0u, 1u, 3u, 63u, 4095u, 1u << 30}) {
        EXPECT_EQ(m->get_channel(index), nullptr) << index;
        EXPECT_FALSE(handle->get_channel(index)) << index;
    }
    EXPECT_EQ(m->get_channel(2), two);
    EXPECT_EQ(handle->get_channel(2).x_self(), two);
    EXPECT_EQ(m->get_all_children_count(), all);
    EXPECT_EQ(m->get_children_count(), valid);
    EXPECT_EQ(root->get_dev_node_count(), devices);
    expect_counts_consistent(root, "after the lookups");
}

TEST_F(DeviceTreeFixture, ValidChildrenAreReadInListOrder)
{
    device_t* a = make_node(1, NODE_TYPE_DEVICE, "A");
    device_t* b = make_node(2, NODE_TYPE_DEVICE, "B");
    device_t* c = make_node(3, NODE_TYPE_DEVICE, "C");
    for (device_t* n : {a, b, c})
        g->append_child(n);
    EXPECT_EQ(g->get_child_at(1), b) << "all valid: by position";
    // The valid children are now A and C, so position 1 moves from B to C and position 2 is past
    // the end. The full list still has B at 1.
    b->set_valid(false);
    EXPECT_EQ(g->get_children_count(), 2);
    EXPECT_EQ(g->get_child_at(0), a);
    EXPECT_EQ(g->get_child_at(1), c);
    EXPECT_EQ(g->get_child_at(2), nullptr);
    EXPECT_EQ(g->get_all_child_at(1), b);
    EXPECT_EQ(g->get_all_child_at(3), nullptr);
}

TEST_F(DeviceTreeFixture, HiddenDevicesMovedOrDeletedKeepTheCountsExact)
{
    device_t* g2 = make_node(11, NODE_TYPE_GROUP, "G2");
    root->append_child(g2);
    g->append_child(d);
    g->append_child(m);
    d->set_valid(false);
    EXPECT_EQ(root->get_dev_node_count(), 1u);

    // D was already taken off the counts when it was hidden, so the move must subtract nothing: G
    // stays at 1 for M, G2 stays at 0 and root at 1.
    g2->append_child(d); // moved while hidden
    EXPECT_EQ(g->get_all_children_count(), 1u) << "taken out of its old list";
    EXPECT_EQ(d->get_parent(), g2);
    EXPECT_EQ(g->get_dev_node_count(), 1u);
    EXPECT_EQ(g2->get_dev_node_count(), 0u);
    EXPECT_EQ(root->get_dev_node_count(), 1u);
    expect_counts_consistent(root, "after the move");

    // Showing D must now count along its new parents, G2 and root, which brings root from 1 to 2.
    d->set_valid(true);
    EXPECT_EQ(root->get_dev_node_count(), 2u);
    d->set_valid(false);
    // Hiding has already brought root back to 1; removing D must not take off a second one.
    g2->remove_child(d); // deleted while hidden
    // The pointer must not reach TearDown, which would release the node again.
    d = nullptr;
    EXPECT_EQ(root->get_dev_node_count(), 1u);
    expect_counts_consistent(root, "after the delete");
}

TEST_F(DeviceTreeFixture, GroupsFilledBeforeTheyAreAttachedCountTheirDevices)
{
    // The platform's lists may name a group's devices before the group's
    // place: counts must not depend on the order.
    device_t* sub = make_node(12, NODE_TYPE_GROUP, "Sub");
    sub->append_child(d);
    sub->append_child(m);
    d->set_valid(false);
    // Attaching adds the group's whole count to every level above: Sub brings 1 (M, as D is
    // hidden) to both G and root.
    g->append_child(sub);
    EXPECT_EQ(g->get_dev_node_count(), 1u);
    EXPECT_EQ(root->get_dev_node_count(), 1u);
    // The move takes 1 off G and root and adds 1 to root again, so G falls to 0 and root ends
    // unchanged.
    root->append_child(sub); // moved up a level
    EXPECT_EQ(g->get_dev_node_count(), 0u);
    EXPECT_EQ(root->get_dev_node_count(), 1u);
    expect_counts_consistent(root);

    // A node that becomes a device after it was attached is counted then.
    device_t* late = device_t::create();
    sub->append_child(late);
    EXPECT_EQ(root->get_dev_node_count(), 1u);
    _DEVICE_NODE_CONFIG record{20, NODE_TYPE_DEVICE, nullptr, nullptr};
    // The change of kind has to reach the ancestors' counters, not just the node: root goes from 1
    // to 2 with no append in between.
    late->set_device_config(DEVICE_COMMAND_NODE, &record, 0);
    EXPECT_EQ(root->get_dev_node_count(), 2u);
}

TEST_F(DeviceTreeFixture, AppendRefusesCyclesAndNeverListsANodeTwice)
{
    device_t* sub = make_node(12, NODE_TYPE_GROUP, "Sub");
    g->append_child(sub);
    sub->append_child(d);

    // With root > G > Sub > D, each of these four calls would put a node below itself. They must
    // leave lists and parents untouched, since the recursive walks would never end on a cycle.
    g->append_child(g);
    sub->append_child(g);
    sub->append_child(root);
    d->append_child(sub);
    EXPECT_EQ(child_ids(root), "10");
    EXPECT_EQ(child_ids(g), "12");
    EXPECT_EQ(child_ids(sub), "7");
    EXPECT_EQ(g->get_parent(), root);
    EXPECT_EQ(root->get_parent(), nullptr);

    // Appending a node that has a parent moves it, so no separate delete is needed and root still
    // counts D once.
    g->append_child(d); // from sub to g: one list only
    g->append_child(d); // again: stays once, at the end
    EXPECT_EQ(child_ids(g), "12,7");
    EXPECT_EQ(child_ids(sub), "");
    EXPECT_EQ(root->get_dev_node_count(), 1u);
}

TEST(DeviceTreeModuleTest, TheRegisteredTableReachesTheNode)
{
    sdk_init();
    device_r node;
    // The handle is empty until this succeeds, and the calls below go through it, hence the
    // assertion that stops the test.
    ASSERT_TRUE(node.x_new_instance());
    _DEVICE_NODE_CONFIG record{5, NODE_TYPE_MULTI_DEVICE, nullptr, nullptr};
    node.set_device_config(DEVICE_COMMAND_NODE, &record, 24);
    // x_valid tells whether the handle holds a node at all; is_valid, used further down, is the
    // node's own shown or hidden flag.
    EXPECT_FALSE(node.get_channel(1).x_valid()) << "a lookup makes no channel";
    device_r channel = node.add_channel(1);
    ASSERT_TRUE(channel.x_valid());
    EXPECT_EQ(channel.get_parent(), node);
    EXPECT_EQ(node.get_children_count(), 1);
    EXPECT_EQ(node.get_child_at(0), channel);
    EXPECT_EQ(node.get_channel(1), channel);
    node.set_online(true);
    EXPECT_TRUE(node.is_online());
    // Hiding the channel through its own handle must lower the parent's count from 1 to 0,
    // although the handle still holds the node.
    channel.set_valid(false);
    EXPECT_FALSE(channel.is_valid());
    EXPECT_EQ(node.get_children_count(), 0);
    // Clears a list whose one channel is hidden and no longer counted, so the count must stay at 0
    // and not drop below it.
    node.clear_children_list();
    EXPECT_EQ(node.get_children_count(), 0);
    EXPECT_EQ(node.release(), 0);
}

} // namespace
