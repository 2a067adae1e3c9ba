// The device manager: lookups, pruning, name order, filter and paging over
// one tree, and the release of every node it made.
#include "DeviceTreeSupport.h"

#include "device/device_manager_r.h"
#include "device/device_manager_t.h"
#include "sdk_init.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using devtree_test::expect_counts_consistent;

// Every test gets a manager of its own with an empty tree. Nodes are made through node(), which
// also names and attaches them; the other two helpers turn the tree into lists of names that can
// be compared in one step.
class DeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before each test of this fixture, so it is called repeatedly within one process.
        sdk_init();
        manager = device_manager_t::create();
        ASSERT_NE(manager, nullptr);
        root = manager->get_root();
    }
    void TearDown() override
    {
        // Null when the test has released the manager itself. Otherwise the 0 expected from
        // release() shows that this was the last reference.
        if (manager) {
            EXPECT_EQ(manager->release(), 0);
        }
    }

    // A node made by the manager, named and attached under parent (when given).
    device_t* node(int32_t id, _NODE_TYPE type, const char* name, device_t* parent, const char* sn = nullptr)
    {
        // The pointer is borrowed: the manager holds the reference, and a test that wants to look
        // at a node after its deletion has to retain it first.
        device_t* n = manager->get_node(id, type);
        EXPECT_NE(n, nullptr);
        if (!n)
            return nullptr;
        // Both kinds of record are filled and the type picks one below. The casts are needed
        // because the fields are plain char pointers.
        _GROUP_NODE_INFO group{const_cast<char*>(name), nullptr};
        _DEVICE_NODE_INFO device{};
        device.Name = const_cast<char*>(name);
        device.SN = const_cast<char*>(sn);
        _DEVICE_NODE_CONFIG record{id, type, type == NODE_TYPE_GROUP ? static_cast<void*>(&group) : &device,
                                   nullptr};
        // The records live on this function's stack, while the tests read the names long after it
        // has returned, so the node cannot rely on these structures afterwards.
        n->set_device_config(DEVICE_COMMAND_NODE, &record, 0);
        if (sn)
            manager->update_sn(n, sn);
        // Without a parent the node stays loose: the manager knows it by id, but it is not part of
        // the tree under the root.
        if (parent)
            parent->append_child(n);
        return n;
    }

    std::vector<std::string> names_of(device_t* parent)
    {
        std::vector<std::string> names;
        for (unsigned i = 0; i < parent->get_all_children_count(); ++i) {
            const char* name = parent->get_all_child_at(i)->display_name();
            // A missing name becomes "-", so its place in the order can be checked like that of
            // any other.
            names.push_back(name ? name : "-");
        }
        return names;
    }

    std::vector<std::string> valid_devices()
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < manager->get_all_device_count(); ++i) {
            device_t* d = manager->get_all_device_at(i);
            // A missing device becomes "null", so a count larger than the devices actually
            // reachable shows up as an extra entry.
            names.push_back(d && d->display_name() ? d->display_name() : "null");
        }
        return names;
    }

    device_manager_t* manager = nullptr;
    // Borrowed from the manager and not released by the fixture.
    device_t* root = nullptr;
};

TEST_F(DeviceManagerTest, ANewManagerHoldsOnlyTheRoot)
{
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type(), NODE_TYPE_GROUP);
    EXPECT_EQ(root->id(), 0);
    EXPECT_NE(root->group_info(), nullptr);
    EXPECT_EQ(root->get_all_children_count(), 0u);
    // The root is a group and is not counted as a device.
    EXPECT_EQ(manager->get_all_device_count(), 0u);
    EXPECT_EQ(manager->get_all_device_at(0), nullptr);
    // A null node stands for the whole tree. On an empty tree sorting reports success, while
    // filtering reports false.
    EXPECT_TRUE(manager->sort(nullptr, SORT_MODE_NAME));
    EXPECT_FALSE(manager->filter(nullptr, "x"));
    EXPECT_EQ(manager->find_group_by_id(0), root);
    // The root is found under id 0 by both lookups, although it is a group.
    EXPECT_EQ(manager->find_device_by_id(0), root);
}

TEST_F(DeviceManagerTest, GetNodeMakesOneNodePerIdAndKindFamily)
{
    device_t* d5 = manager->get_node(5, NODE_TYPE_DEVICE);
    ASSERT_NE(d5, nullptr);
    EXPECT_EQ(manager->get_node(5, NODE_TYPE_DEVICE), d5);
    // The second request asks for another device type but gets the first node back: the id alone
    // decides within the devices. Groups have a map of their own, which is why id 5 can be used
    // again below.
    EXPECT_EQ(manager->get_node(5, NODE_TYPE_MULTI_DEVICE), d5) << "devices share one map";
    device_t* g5 = manager->get_node(5, NODE_TYPE_GROUP);
    ASSERT_NE(g5, nullptr);
    EXPECT_NE(g5, d5);
    EXPECT_EQ(g5->type(), NODE_TYPE_GROUP);
    EXPECT_EQ(d5->get_parent(), nullptr) << "the caller attaches";
    EXPECT_EQ(manager->find_device_by_id(5), d5);
    EXPECT_EQ(manager->find_group_by_id(5), g5);
    EXPECT_EQ(manager->find_device_by_id(6), nullptr);

    // The type is an int so that the table can hold values outside the enumeration. The rows cover
    // a negative id with a usable type, then a usable id with three types that are refused.
    struct refused_t {
        int32_t id;
        int type;
    };
    for (refused_t r : {refused_t{-1, 1}, refused_t{3, 0}, refused_t{3, 5}, refused_t{3, -2}})
        EXPECT_EQ(manager->get_node(r.id, static_cast<_NODE_TYPE>(r.type)), nullptr) << r.id << "/" << r.type;

    device_t* a = manager->get_node(1, NODE_TYPE_DEVICE);
    device_t* b = manager->get_node(2, NODE_TYPE_DEVICE);
    manager->update_sn(a, "S1");
    // S1 already belongs to a. Neither this claim by b nor b giving up its serial on the next line
    // may take the entry away from a.
    manager->update_sn(b, "S1");
    manager->update_sn(b, nullptr);
    EXPECT_EQ(manager->find_device_by_sn("S1"), a) << "the first node keeps the serial";
    EXPECT_EQ(manager->find_device_by_sn(nullptr), nullptr);
    EXPECT_EQ(manager->find_device_by_sn("S2"), nullptr);
}

TEST_F(DeviceManagerTest, PruningForgetsWhatItDeletes)
{
    device_t* g7 = node(7, NODE_TYPE_GROUP, "G7", root);
    device_t* g8 = node(8, NODE_TYPE_GROUP, "G8", root);
    node(1, NODE_TYPE_DEVICE, "D1", g7, "S1");
    node(2, NODE_TYPE_DEVICE, "D2", g7, "S2");
    device_t* m3 = node(3, NODE_TYPE_MULTI_DEVICE, "M3", g8, "S3");
    // Channels do not count as devices: the count below is 4, for the nodes 1 to 4.
    m3->add_channel(2);
    node(4, NODE_TYPE_DEVICE, "D4", g8, "S4");
    EXPECT_EQ(manager->get_all_device_count(), 4u);

    // Lists what is to stay. Device 1 is missing from it and goes, together with its entry in the
    // serial number lookup. The groups are not affected by this call.
    const int32_t keep_devices[] = {2, 3, 4};
    manager->clear_invalid_device(keep_devices, 3);
    EXPECT_EQ(manager->find_device_by_id(1), nullptr);
    EXPECT_EQ(manager->find_device_by_sn("S1"), nullptr);
    EXPECT_NE(manager->find_device_by_id(2), nullptr);
    EXPECT_EQ(manager->get_all_device_count(), 3u);

    const int32_t keep_groups[] = {7};
    // Group 8 goes and takes devices 3 and 4 with it, although the device list above kept them.
    // Device 2 in group 7 is the one left over.
    manager->clear_invalid_group(keep_groups, 1);
    EXPECT_EQ(manager->find_group_by_id(8), nullptr);
    EXPECT_EQ(manager->find_group_by_id(7), g7);
    for (int32_t id : {3, 4})
        EXPECT_EQ(manager->find_device_by_id(id), nullptr) << id;
    EXPECT_EQ(manager->find_device_by_sn("S3"), nullptr);
    EXPECT_EQ(manager->get_all_device_count(), 1u);
    expect_counts_consistent(root);
    (void)g8;

    // A null list and a count of 0 both mean that there is nothing to compare with, and the groups
    // stay. The device prune further down treats the same input in the opposite way and clears the
    // tree.
    manager->clear_invalid_group(nullptr, 0);
    manager->clear_invalid_group(keep_groups, 0);
    EXPECT_EQ(manager->find_group_by_id(7), g7) << "an empty group list prunes nothing";

    manager->delete_node(0);
    EXPECT_EQ(manager->get_root(), root);
    EXPECT_EQ(root->get_all_children_count(), 1u) << "deleting id 0 leaves the root and its tree";

    manager->delete_node(2);
    EXPECT_EQ(manager->find_device_by_sn("S2"), nullptr);
    EXPECT_EQ(manager->get_all_device_count(), 0u);

    // A group nested in another, so the full prune has to reach below the first level.
    node(9, NODE_TYPE_GROUP, "G9", g7);
    // An empty device list removes the groups as well, leaving the root alone. Pointers such as g7
    // must not be used after this line.
    manager->clear_invalid_device(nullptr, 0);
    EXPECT_EQ(root->get_all_children_count(), 0u);
    for (int32_t id : {7, 9})
        EXPECT_EQ(manager->find_group_by_id(id), nullptr) << id;
    EXPECT_EQ(manager->find_group_by_id(0), root);
}

TEST_F(DeviceManagerTest, NodesNobodyAttachedAreReleasedByTheFullPruneAndTheEnd)
{
    // Never attached, so a walk from the root would not find it. The manager has to release such
    // nodes through its own records.
    device_t* loose_device = manager->get_node(20, NODE_TYPE_MULTI_DEVICE);
    loose_device->add_channel(1);
    device_t* loose_group = manager->get_node(21, NODE_TYPE_GROUP);
    node(22, NODE_TYPE_DEVICE, "inside a loose group", loose_group);
    device_t* attached = node(23, NODE_TYPE_DEVICE, "attached", root);
    for (device_t* n : {loose_device, loose_group, attached})
        n->retain(); // watch the manager's reference go

    manager->clear_invalid_device(nullptr, 0);
    // The test's own reference is the one left, so those of the manager and, for the attached
    // node, of the tree are gone.
    EXPECT_EQ(loose_device->x_count(), 1);
    EXPECT_EQ(loose_group->x_count(), 1);
    EXPECT_EQ(attached->x_count(), 1);
    EXPECT_EQ(manager->find_device_by_id(20), nullptr);
    EXPECT_EQ(manager->find_group_by_id(21), nullptr);
    EXPECT_EQ(manager->find_device_by_id(22), nullptr);
    for (device_t* n : {loose_device, loose_group, attached})
        n->release();

    // The same two cases, loose and attached, this time for the end of the manager instead of a
    // prune.
    device_t* kept = manager->get_node(30, NODE_TYPE_DEVICE);
    device_t* tree = node(31, NODE_TYPE_DEVICE, "tree", root);
    kept->retain();
    tree->retain();
    EXPECT_EQ(manager->release(), 0);
    // Tells TearDown that there is nothing left to release.
    manager = nullptr;
    // Both nodes outlive their manager on the test's reference and are deleted by the releases
    // below.
    EXPECT_EQ(kept->x_count(), 1);
    EXPECT_EQ(tree->x_count(), 1);
    kept->release();
    tree->release();
}

TEST_F(DeviceManagerTest, ALevelSortsGroupsThenOnlineThenOfflineByName)
{
    // D1 comes first by name and by arrival but is offline, so it must end up behind D2.
    node(10, NODE_TYPE_DEVICE, "D1", root)->set_online(false);
    node(11, NODE_TYPE_DEVICE, "D2", root)->set_online(true);
    node(1, NODE_TYPE_GROUP, "b", root);
    node(2, NODE_TYPE_GROUP, "上海", root);
    node(3, NODE_TYPE_GROUP, nullptr, root);
    node(4, NODE_TYPE_GROUP, "长沙", root); // key zs: the first reading of 长 is zhang
    node(5, NODE_TYPE_GROUP, "北京", root);
    node(6, NODE_TYPE_GROUP, "A", root);
    // Expected among the groups: ASCII names without regard to case, then Chinese ones by their
    // keys, where 北京, 上海 and 长沙 follow as bj, sh and zs, and last the group without a name.
    EXPECT_TRUE(manager->sort(root, SORT_MODE_NAME));
    EXPECT_EQ(names_of(root),
              (std::vector<std::string>{"A", "b", "北京", "上海", "长沙", "-", "D2", "D1"}));
    expect_counts_consistent(root);
}

TEST_F(DeviceManagerTest, ALevelSortIsTheComparisonOrderWithinEachList)
{
    // A large mixed level: groups, online and offline devices, names ASCII,
    // Chinese, with alternatives, not UTF-8, empty and missing.
    const char* pieces[] = {"北", "京", "长", "兙", "a", "B", " ", "1", "a|b", "\xB0", "é", "Ａ"};
    // A fixed seed, and plain remainders instead of a library distribution, give the same names on
    // every run and platform, so a failure can be repeated.
    std::mt19937 random(3);
    // Keeps the strings alive while their characters are handed to the nodes.
    std::vector<std::string> names(300);
    for (size_t i = 0; i < names.size(); ++i) {
        // 0 to 4 pieces; 0 gives an empty name, which is a different case from the missing name
        // below.
        const size_t n = random() % 5;
        for (size_t j = 0; j < n; ++j)
            names[i] += pieces[random() % std::size(pieces)];
        const int32_t id = static_cast<int32_t>(100 + i);
        // Every 17th node has no name: i = 0, 17, 34 and so on up to 289, 18 of the 300.
        const char* name = i % 17 == 0 ? nullptr : names[i].c_str();
        // Remainder 0 makes a group, 1 an online device and 2 an offline one, so each of the three
        // lists gets 100 nodes.
        if (i % 3 == 0)
            node(id, NODE_TYPE_GROUP, name, root);
        else
            node(id, NODE_TYPE_DEVICE, name, root)->set_online(i % 3 == 1);
    }
    EXPECT_TRUE(manager->sort(root, SORT_MODE_NAME));
    // The rank of the list a node belongs to. Ranks may not fall along the level, whatever the
    // names are.
    auto list_of = [](const device_t* d) {
        return d->type() == NODE_TYPE_GROUP ? 0 : d->is_online() ? 1 : 2;
    };
    ASSERT_EQ(root->get_all_children_count(), names.size());
    for (unsigned i = 1; i < root->get_all_children_count(); ++i) {
        const device_t* before = root->get_all_child_at(i - 1);
        const device_t* after = root->get_all_child_at(i);
        ASSERT_LE(list_of(before), list_of(after)) << i;
        if (list_of(before) == list_of(after)) {
            // Asks whether the later node should come strictly before the earlier one. Equal names
            // answer false in both directions and pass in either order. With a consistent
            // ordering, checking neighbours is enough for the whole list.
            ASSERT_FALSE(device_manager_t::compare_node_names(after, before))
                << i << ": " << (after->display_name() ? after->display_name() : "-") << " before "
                << (before->display_name() ? before->display_name() : "-");
        }
    }
    expect_counts_consistent(root);
}

TEST_F(DeviceManagerTest, TheWholeTreeSortsEveryLevelAndKeepsChildrenWithoutRecords)
{
    device_t* g = node(1, NODE_TYPE_GROUP, "G", root);
    node(2, NODE_TYPE_DEVICE, "Cam 9", g);
    node(3, NODE_TYPE_DEVICE, "Cam 10", g);
    node(4, NODE_TYPE_DEVICE, "楼道", g);
    node(7, NODE_TYPE_GROUP, "A", root);
    // Added last but online, so it has to move to the front of its level.
    device_t* m = node(5, NODE_TYPE_MULTI_DEVICE, "M", g);
    m->set_online(true);
    for (unsigned i : {0u, 1u, 2u}) // three channels without records
        m->add_channel(i);
    _CHANNEL_NODE_INFO second{1, const_cast<char*>("b-channel")};
    // The record carries the id of the owning device, 5; the channel itself is told by the index
    // in `second`.
    _DEVICE_NODE_CONFIG record{5, NODE_TYPE_CHANNEL, &second, nullptr};
    m->get_channel(1)->set_device_config(DEVICE_COMMAND_NODE, &record, 0);

    // Called without a node, so one call has to sort the root's level, the level of G and the
    // channels of M.
    EXPECT_TRUE(manager->sort(nullptr, SORT_MODE_NAME));
    EXPECT_EQ(names_of(root), (std::vector<std::string>{"A", "G"}));
    // Online M first; then the offline ones, spaces out of the keys
    // ("Cam10" < "Cam9") and Chinese after ASCII.
    EXPECT_EQ(names_of(g), (std::vector<std::string>{"M", "Cam 10", "Cam 9", "楼道"}));
    // Two of the three channels have no name to compare. They must still be there afterwards,
    // behind the named one.
    EXPECT_EQ(m->get_all_children_count(), 3u) << "channels without a record stay in the list";
    EXPECT_STREQ(m->get_all_child_at(0)->display_name(), "b-channel");
    expect_counts_consistent(root);
}

TEST_F(DeviceManagerTest, ChannelLookupByIndexSurvivesSorting)
{
    device_t* m = node(5, NODE_TYPE_MULTI_DEVICE, "M", root);
    m->set_online(true);
    // The names run against the indexes, so sorting by name turns the list round to 3, 2, 1. A
    // lookup that took the index for a position would then return the wrong channel.
    const std::vector<std::pair<unsigned, const char*>> channels = {{1, "Yard"}, {2, "Back"}, {3, "Attic"}};
    for (const auto& [index, name] : channels) {
        _CHANNEL_NODE_INFO info{static_cast<int32_t>(index), const_cast<char*>(name)};
        _DEVICE_NODE_CONFIG record{5, NODE_TYPE_CHANNEL, &info, nullptr};
        m->add_channel(index)->set_device_config(DEVICE_COMMAND_NODE, &record, 0);
    }
    EXPECT_TRUE(manager->sort(nullptr, SORT_MODE_NAME));
    EXPECT_EQ(names_of(m), (std::vector<std::string>{"Attic", "Back", "Yard"})) << "shown in name order";
    for (const auto& [index, name] : channels) {
        device_t* c = m->get_channel(index);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->display_name(), name) << "channel " << index;
        ASSERT_NE(c->channel_info(), nullptr);
        EXPECT_EQ(c->channel_info()->index, static_cast<int32_t>(index));
    }
    // The indexes begin at 1 here. Asking for 0 must give null and neither the first channel nor a
    // new one.
    EXPECT_EQ(m->get_channel(0), nullptr) << "an index not listed has no channel";
    EXPECT_EQ(m->get_all_children_count(), 3u) << "lookups after the sort make no new channels";
    expect_counts_consistent(root);
}

TEST_F(DeviceManagerTest, FilterKeepsMatchesAndTheGroupsThatLeadToThem)
{
    device_t* g1 = node(1, NODE_TYPE_GROUP, "G1", root);
    device_t* g2 = node(2, NODE_TYPE_GROUP, "G2", root);
    device_t* inner = node(3, NODE_TYPE_GROUP, "Inner", g2);
    device_t* cam12 = node(10, NODE_TYPE_DEVICE, "Cam12", g1, "A1");
    // The name does not contain "12" but the serial number does, so this device tests the match by
    // serial. It sits two groups deep, so both groups have to stay visible with it.
    device_t* x12y = node(11, NODE_TYPE_DEVICE, "Lobby", inner, "X12Y");
    // Has no serial number. It stays visible under each filter text used here, including "Cam" and
    // "3", which its name does not contain.
    device_t* no_sn = node(12, NODE_TYPE_DEVICE, "Gate", g1);
    device_t* cam3 = node(13, NODE_TYPE_DEVICE, "Cam3", g1, "Z9");
    device_t* g3 = node(4, NODE_TYPE_GROUP, "G3", root);
    node(14, NODE_TYPE_DEVICE, "Cam4", g3, "Z8");
    EXPECT_EQ(manager->get_all_device_count(), 5u);

    EXPECT_TRUE(manager->filter(nullptr, "12"));
    EXPECT_TRUE(cam12->is_valid());
    EXPECT_TRUE(x12y->is_valid());
    EXPECT_TRUE(no_sn->is_valid());
    EXPECT_FALSE(cam3->is_valid());
    EXPECT_TRUE(g1->is_valid());
    EXPECT_TRUE(g2->is_valid());
    EXPECT_TRUE(inner->is_valid());
    // Its one device, Cam4, does not match, so the group is hidden too.
    EXPECT_FALSE(g3->is_valid());
    EXPECT_EQ(manager->get_all_device_count(), 3u);
    EXPECT_EQ(valid_devices(), (std::vector<std::string>{"Cam12", "Gate", "Lobby"}));
    expect_counts_consistent(root, "filtered");

    // Cam3 was hidden by the filter before and is back now: a filter starts from the whole tree
    // and not from the previous result.
    EXPECT_TRUE(manager->filter(nullptr, "Cam"));
    EXPECT_EQ(valid_devices(), (std::vector<std::string>{"Cam12", "Gate", "Cam3", "Cam4"}));

    // No text means no filter, and whatever was hidden becomes valid again.
    EXPECT_TRUE(manager->filter(nullptr, nullptr));
    EXPECT_EQ(manager->get_all_device_count(), 5u);
    for (device_t* n : {g1, g2, g3, inner, cam3})
        EXPECT_TRUE(n->is_valid());
    expect_counts_consistent(root, "unfiltered");

    // Limited to g1. Cam12 is hidden there, while Lobby and Cam4 lie outside and keep the state
    // that the unfiltered pass gave them.
    EXPECT_TRUE(manager->filter(g1, "3"));
    EXPECT_EQ(valid_devices(), (std::vector<std::string>{"Gate", "Cam3", "Lobby", "Cam4"}));
}

TEST_F(DeviceManagerTest, PagingWalksValidDevicesInDisplayOrder)
{
    device_t* g1 = node(1, NODE_TYPE_GROUP, "G1", root);
    device_t* g2 = node(2, NODE_TYPE_GROUP, "G2", root);
    device_t* d1 = node(10, NODE_TYPE_DEVICE, "d1", g1);
    device_t* d2 = node(11, NODE_TYPE_DEVICE, "d2", g1);
    device_t* d3 = node(12, NODE_TYPE_DEVICE, "d3", g2);
    // One index runs through the whole tree, group after group: d1 is 0, d2 is 1 and d3, in the
    // second group, is 2.
    EXPECT_EQ(manager->get_all_device_at(0), d1);
    EXPECT_EQ(manager->get_all_device_at(2), d3);
    EXPECT_EQ(manager->get_all_device_at(3), nullptr);
    // This index would be negative as a signed 32-bit number and must not pass a range check that
    // way.
    EXPECT_EQ(manager->get_all_device_at(0x80000000u), nullptr);

    // A hidden device takes up no index, so those behind it move up by one.
    d1->set_valid(false);
    EXPECT_EQ(manager->get_all_device_at(0), d2);
    EXPECT_EQ(manager->get_all_device_at(1), d3);
    EXPECT_EQ(manager->get_all_device_count(), 2u);

    // A hidden device moved to another group, then deleted: still exact.
    g2->append_child(d1);
    EXPECT_EQ(manager->get_all_device_count(), 2u);
    EXPECT_EQ(manager->get_all_device_at(1), d3);
    // d1 was hidden and is not part of the count. Deleting it must not lower the count a second
    // time, so it stays at 2.
    manager->delete_node(10);
    EXPECT_EQ(manager->get_all_device_count(), 2u);
    EXPECT_EQ(manager->get_all_device_at(2), nullptr);
    expect_counts_consistent(root);

    // Groups that arrive before their parent count once attached.
    device_t* late = node(3, NODE_TYPE_GROUP, "late", nullptr);
    node(13, NODE_TYPE_DEVICE, "d4", late);
    // The device was put into the group while the group was loose, so its count has to reach g1
    // and the root with this one call.
    g1->append_child(late);
    // d4 comes before d3 because its group hangs under g1, which is walked to the end before g2.
    EXPECT_EQ(valid_devices(), (std::vector<std::string>{"d2", "d4", "d3"}));
}

TEST_F(DeviceManagerTest, GroupsCannotBeMovedUnderThemselves)
{
    device_t* g1 = node(1, NODE_TYPE_GROUP, "G1", root);
    device_t* g2 = node(2, NODE_TYPE_GROUP, "G2", g1);
    node(10, NODE_TYPE_DEVICE, "d", g2);
    // Would close a ring, as g2 already lies below g1. The call must leave both parents as they
    // are, and so must the attempt to put g2 into itself.
    g2->append_child(g1);
    g2->append_child(g2);
    EXPECT_EQ(g1->get_parent(), root);
    EXPECT_EQ(g2->get_parent(), g1);
    // Sorting and filtering go down the tree level by level, so with a ring in it they would not
    // come to an end.
    EXPECT_TRUE(manager->sort(nullptr, SORT_MODE_NAME));
    EXPECT_TRUE(manager->filter(nullptr, "d"));
    EXPECT_EQ(valid_devices(), (std::vector<std::string>{"d"}));
}

TEST_F(DeviceManagerTest, TheModuleTableServesTheFeedUnderTheRecursiveLock)
{
    // Works on a manager of its own, separate from the fixture's, through the handle classes
    // instead of plain pointers.
    device_manager_r handle;
    ASSERT_TRUE(handle.x_new_instance());
    handle.lock();
    // Needs a matching unlock: the two locks here are undone by the two unlocks below, before the
    // handle is released.
    handle.lock(); // the holder may lock again
    device_r group = handle.get_node(1, NODE_TYPE_GROUP);
    device_r device = handle.get_node(2, NODE_TYPE_DEVICE);
    handle.get_root().append_child(group);
    group.append_child(device);
    handle.update_sn(device, "SN-2");
    EXPECT_EQ(handle.find_device_by_sn("SN-2"), device);
    EXPECT_EQ(handle.find_group_by_id(1), group);
    EXPECT_EQ(handle.get_all_device_count(), 1u);
    EXPECT_EQ(handle.get_all_device_at(0), device);
    // An empty handle stands for the whole tree, as a null pointer does in the direct call.
    EXPECT_TRUE(handle.sort(device_r(), SORT_MODE_NAME));
    EXPECT_TRUE(handle.filter(group, nullptr));
    handle.unlock();
    handle.unlock();
    EXPECT_EQ(handle.release(), 0);
}

} // namespace
