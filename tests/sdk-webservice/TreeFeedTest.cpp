// The device tree filled from the platform's lists: through the loopback
// service for the demo platform, and through the reply handlers, run on the
// transport's strand, for shaped lists.

#include "WebsvcTestSupport.h"

#include "device/device_manager_r.h"

#include <atomic>
#include <set>
#include <thread>

using peers::SoapServiceSim;
using namespace ws_test;

namespace {

_DEVICE_NODE_CONFIG* record_of(device_r node, _DEVICE_COMMAND command = DEVICE_COMMAND_NODE)
{
    _DEVICE_NODE_CONFIG* r = nullptr;
    int length = 0;
    if (node)
        node->get_device_config(command, &r, &length);
    return r;
}

std::string group_name(device_r node)
{
    _DEVICE_NODE_CONFIG* r = record_of(node);
    auto* g = r && r->type == NODE_TYPE_GROUP ? static_cast<_GROUP_NODE_INFO*>(r->info) : nullptr;
    return g && g->name ? g->name : "";
}

int parent_id(device_r node)
{
    device_r parent = node ? node->get_parent() : device_r();
    _DEVICE_NODE_CONFIG* r = record_of(parent);
    return r ? r->id : -1;
}

// A GetDeviceList reply with the given DeviceInfo entries.
std::string device_list_reply(const std::string& entries)
{
    return "\r\n" + SoapServiceSim::envelope("GetDeviceList", entries, websvc::k_service_ns);
}

std::string group_list_reply(const std::string& entries)
{
    return "\r\n" + SoapServiceSim::envelope("GetGroupList", entries, websvc::k_service_ns);
}

std::string device_entry(int id, const std::string& channel, const std::string& last_update = "2026-12-12 09:59:00")
{
    return "<DeviceInfo><ID>" + std::to_string(id) + "</ID><SN>SN" + std::to_string(id) + "</SN><Name>D" +
           std::to_string(id) + "</Name><LastUpdate>" + last_update + "</LastUpdate><Channel>" + channel +
           "</Channel></DeviceInfo>";
}

std::string group_entry(int id, int parent, const std::vector<int>& devices)
{
    std::string d;
    for (int v : devices)
        d += "<int>" + std::to_string(v) + "</int>";
    return "<GroupInfo><ID>" + std::to_string(id) + "</ID><Name>G" + std::to_string(id) + "</Name><ParentID>" +
           std::to_string(parent) + "</ParentID><Devices>" + d + "</Devices></GroupInfo>";
}

class TreeFeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start());
        service = std::make_unique<service_t>(sim.port());
        tree = device_manager_r(service_t::t()->get_tree(service->self()));
        ASSERT_TRUE(tree);
    }
    void TearDown() override
    {
        tree.release();
        service.reset();
        sim.stop();
    }
    bool refresh()
    {
        answers_t<int, bool> a;
        service_t::t()->get_group_list(service->self(), a.callback());
        return a.wait() && a.first() == std::make_tuple(0, true);
    }
    void feed_devices(const std::string& entries)
    {
        service->handle(&ServiceImpl::on_device_list, "GetDeviceList", 0, device_list_reply(entries).c_str());
    }
    // The group handler chains GetDeviceList; the service closes that one
    // without an answer, so the tree keeps what the group list made, and
    // the test goes on once the chained request is over.
    void feed_groups(const std::string& entries)
    {
        SoapServiceSim::Script drop;
        drop.op = "GetDeviceList";
        drop.kind = SoapServiceSim::Kind::close;
        sim.push(drop);
        answers_t<int, bool> chained;
        service->handle(&ServiceImpl::on_group_list, "GetGroupList", 0, group_list_reply(entries).c_str(),
                        chained.callback());
        ASSERT_TRUE(chained.wait());
        EXPECT_EQ(chained.first(), std::make_tuple(websvc::k_err_bad_reply, false));
    }

    SoapServiceSim sim;
    std::unique_ptr<service_t> service;
    device_manager_r tree;
};

TEST_F(TreeFeedTest, ARefreshBuildsTheDemoTreeAndPagesItSorted)
{
    ASSERT_TRUE(login(*service));
    sim.clearRequests();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(sim.operations(), (std::vector<std::string>{"GetTime", "GetGroupList", "GetDeviceList"}));
    tree->lock();
    EXPECT_EQ(group_name(tree->find_group_by_id(1)), "总部");
    EXPECT_EQ(group_name(tree->find_group_by_id(2)), "北京分部");
    EXPECT_EQ(parent_id(tree->find_group_by_id(2)), 1);
    EXPECT_EQ(parent_id(tree->find_group_by_id(4)), 2);
    EXPECT_EQ(parent_id(tree->find_device_by_id(101)), 1);
    EXPECT_EQ(parent_id(tree->find_device_by_id(103)), 2);
    EXPECT_EQ(parent_id(tree->find_device_by_id(105)), 0); // no group names it
    // The online window around the server time 10:00:00.
    EXPECT_TRUE(tree->find_device_by_id(101)->is_online());  // 60 s before
    EXPECT_TRUE(tree->find_device_by_id(102)->is_online());  // 899 s before
    EXPECT_FALSE(tree->find_device_by_id(103)->is_online()); // 900 s before
    EXPECT_TRUE(tree->find_device_by_id(104)->is_online());  // 60 s after
    // Records carry the user's transfer flag and the device texts.
    auto* info = static_cast<_DEVICE_NODE_INFO*>(record_of(tree->find_device_by_id(102))->info);
    EXPECT_STREQ(info->Name, "办公室");
    EXPECT_STREQ(info->SN, "ZQ00000102");
    EXPECT_EQ(info->UseTransferService, 1);
    EXPECT_EQ(tree->find_device_by_sn("ZQ00000104").x_self(), tree->find_device_by_id(104).x_self());
    EXPECT_TRUE(tree->sort(device_r(), SORT_MODE_NAME));
    ASSERT_EQ(tree->get_all_device_count(), 5u);
    std::set<int> paged;
    for (uint32_t i = 0; i < 5; ++i) {
        _DEVICE_NODE_CONFIG* r = record_of(tree->get_all_device_at(i));
        ASSERT_NE(r, nullptr);
        paged.insert(r->id);
    }
    EXPECT_EQ(paged, (std::set<int>{101, 102, 103, 104, 105}));
    EXPECT_FALSE(tree->get_all_device_at(5));
    tree->unlock();
}

TEST_F(TreeFeedTest, ChannelTextsMakeChannelNodes)
{
    struct case_t {
        const char* channel;
        _NODE_TYPE type;
        int children;                                  // channel nodes made: one per index named
        std::vector<std::pair<int, std::string>> named; // index → name
    };
    const case_t cases[] = {
        {"1:Front,2:Back", NODE_TYPE_MULTI_DEVICE, 2, {{1, "Front"}, {2, "Back"}}},
        {"1:Front", NODE_TYPE_DEVICE, 0, {}},
        {",1:A,2:B", NODE_TYPE_DEVICE, 0, {}},
        {"3:Gate:East,1:x", NODE_TYPE_MULTI_DEVICE, 2, {{3, "GateEast"}, {1, "x"}}},
        {"12,1:a", NODE_TYPE_MULTI_DEVICE, 2, {{12, ""}, {1, "a"}}},
        {"-1,1:a", NODE_TYPE_MULTI_DEVICE, 1, {{1, "a"}}},
        {"99999,2:b", NODE_TYPE_MULTI_DEVICE, 1, {{2, "b"}}},
        {"x:y,,2:b", NODE_TYPE_MULTI_DEVICE, 1, {{2, "b"}}},
        {"4095:a,1:b,4095:c", NODE_TYPE_MULTI_DEVICE, 2, {{4095, "c"}, {1, "b"}}},
    };
    int id = 300;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.channel);
        ++id;
        feed_devices(device_entry(id, c.channel));
        device_r node = tree->find_device_by_id(id);
        ASSERT_TRUE(node);
        EXPECT_EQ(record_of(node)->type, c.type);
        EXPECT_EQ(node->get_children_count(), c.children);
        for (const auto& [index, name] : c.named) {
            _DEVICE_NODE_CONFIG* r = record_of(node->get_channel(static_cast<unsigned>(index)));
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(r->type, NODE_TYPE_CHANNEL);
            auto* ch = static_cast<_CHANNEL_NODE_INFO*>(r->info);
            EXPECT_EQ(ch->index, index);
            EXPECT_EQ(std::string(ch->name ? ch->name : ""), name);
        }
    }
    // A name longer than 255 bytes is cut.
    feed_devices(device_entry(399, "1:" + std::string(400, 'n') + ",2:b"));
    auto* ch = static_cast<_CHANNEL_NODE_INFO*>(record_of(tree->find_device_by_id(399)->get_channel(1))->info);
    EXPECT_EQ(std::strlen(ch->name), 255u);
}

// A high channel index costs one node: the nodes a device list makes follow
// the reply's own size, not the indexes it names.
TEST_F(TreeFeedTest, HighChannelIndexesMakeOneNodeEach)
{
    std::string entries;
    for (int id = 1; id <= 300; ++id)
        entries += "<DeviceInfo><ID>" + std::to_string(id) + "</ID><Channel>4095:a,1:b</Channel></DeviceInfo>";
    feed_devices(entries);
    tree->lock();
    size_t channels = 0;
    for (int id = 1; id <= 300; ++id)
        channels += tree->find_device_by_id(id).x_self()->get_all_children_count();
    EXPECT_EQ(channels, 600u);
    _DEVICE_NODE_CONFIG* r = record_of(tree->find_device_by_id(300)->get_channel(4095));
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(static_cast<_CHANNEL_NODE_INFO*>(r->info)->name, "a");
    tree->unlock();
}

// A device listed twice takes its last entry's channels: once single, it
// keeps none that no index would answer for.
TEST_F(TreeFeedTest, ADeviceListedAgainKeepsOnlyItsLastEntrysChannels)
{
    feed_devices(device_entry(221, "1:a,2:b") + device_entry(221, "1:a"));
    device_r node = tree->find_device_by_id(221);
    ASSERT_TRUE(node);
    EXPECT_EQ(record_of(node)->type, NODE_TYPE_DEVICE);
    EXPECT_EQ(node->get_children_count(), 0);
    feed_devices(device_entry(222, "1:a,2:b,3:c") + device_entry(222, "3:c,4:d"));
    node = tree->find_device_by_id(222);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->get_children_count(), 2);
    EXPECT_TRUE(record_of(node->get_channel(4)));
}

TEST_F(TreeFeedTest, WithoutServerTimeDevicesKeepTheirStateAndChannelsAreOnline)
{
    feed_devices(device_entry(201, "1:a,2:b", "2000-01-01 00:00:00") + device_entry(202, "1:a,2:b"));
    for (int id : {201, 202}) {
        device_r node = tree->find_device_by_id(id);
        ASSERT_TRUE(node);
        EXPECT_FALSE(node->is_online());
        EXPECT_TRUE(node->get_channel(1)->is_online());
    }
}

TEST_F(TreeFeedTest, ChannelsOfADeviceWithoutLastUpdateAreOnlineWhateverCameBefore)
{
    answers_t<int, bool> time;
    service_t::t()->get_server_time(service->self(), time.callback());
    ASSERT_TRUE(time.wait());
    feed_devices(device_entry(211, "1:a,2:b", "2026-12-12 08:00:00") +
                 "<DeviceInfo><ID>212</ID><Channel>1:a,2:b</Channel></DeviceInfo>");
    EXPECT_FALSE(tree->find_device_by_id(211)->is_online());
    EXPECT_FALSE(tree->find_device_by_id(211)->get_channel(1)->is_online());
    EXPECT_TRUE(tree->find_device_by_id(212)->get_channel(1)->is_online());
}

// The service and its tree end with the owner's handle, on the owner's
// thread, even while a request in flight still holds the service: nothing of
// them is left to end on the transport's thread beside the process's exit.
TEST_F(TreeFeedTest, TheServiceAndItsTreeEndWithTheOwnersHandleEvenWithARequestInFlight)
{
    feed_devices(device_entry(231, "1:a,2:b"));
    SoapServiceSim::Script stall;
    stall.op = "GetTime";
    stall.kind = SoapServiceSim::Kind::stall;
    sim.push(stall);
    answers_t<int, bool> time;
    service_t::t()->get_server_time(service->self(), time.callback());
    ASSERT_TRUE(sim.waitRequests(1));
    // Read as soon as the owner's handle is gone, while the request may
    // still be in flight.
    size_t answered = 0;
    int64_t tree_holders = 0;
    std::atomic<bool> started{false};
    std::thread ending([&] {
        started = true;
        service.reset();
        answered = time.count();
        tree_holders = tree.x_self()->x_count();
    });
    EXPECT_TRUE(wait_until([&] { return started.load(); }));
    sim.stop(); // the stalled request fails: the transport's last work with the service
    ending.join();
    EXPECT_EQ(answered, 1u) << "the owner's handle went before the request";
    EXPECT_EQ(tree_holders, 1) << "the service still held the tree";
}

TEST_F(TreeFeedTest, GroupsMoveAndSweepDevices)
{
    feed_groups(group_entry(2, 0, {7, 8}) + group_entry(4, 0, {}));
    feed_devices(device_entry(7, "") + device_entry(8, "") + device_entry(9, ""));
    EXPECT_EQ(parent_id(tree->find_device_by_id(7)), 2);
    EXPECT_EQ(parent_id(tree->find_device_by_id(9)), 0); // new and in no group: under the root
    // Device 9 moves into group 4; device 8 stays where it is.
    feed_groups(group_entry(2, 0, {7, 8}) + group_entry(4, 0, {9}));
    EXPECT_EQ(parent_id(tree->find_device_by_id(9)), 4);
    EXPECT_EQ(parent_id(tree->find_device_by_id(8)), 2);
    // A device list without device 7 deletes it.
    feed_devices(device_entry(8, "") + device_entry(9, ""));
    EXPECT_FALSE(tree->find_device_by_id(7));
    EXPECT_TRUE(tree->find_device_by_id(8));
    // After an empty device list the sweep deletes nothing, and only the root stays.
    feed_groups(group_entry(2, 0, {8}));
    feed_devices("");
    EXPECT_FALSE(tree->find_group_by_id(2));
    EXPECT_EQ(tree->get_all_device_count(), 0u);
}

TEST_F(TreeFeedTest, AChildGroupListedBeforeItsParentIsMadeByTheNextList)
{
    const std::string list = group_entry(6, 5, {}) + group_entry(5, 0, {});
    feed_groups(list);
    EXPECT_TRUE(tree->find_group_by_id(5));
    EXPECT_FALSE(tree->find_group_by_id(6));
    feed_groups(list);
    EXPECT_EQ(parent_id(tree->find_group_by_id(6)), 5);
}

TEST_F(TreeFeedTest, TransferConfigurationsGiveDevicesTheirServers)
{
    ASSERT_TRUE(login(*service));
    ASSERT_TRUE(refresh());
    answers_t<int, bool> a;
    service_t::t()->get_transfer_service_info_ex(service->self(), a.callback());
    ASSERT_TRUE(a.wait());
    EXPECT_EQ(a.first(), std::make_tuple(0, true));
    _DEVICE_NODE_CONFIG* r = record_of(tree->find_device_by_id(102), DEVICE_COMMAND_NODE_TRANSFER);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(static_cast<_DEVICE_NODE_INFO*>(r->info)->UseTransferService, 2);
    ASSERT_NE(r->transfer, nullptr);
    EXPECT_STREQ(r->transfer->nat_server1, "127.0.0.3");
    EXPECT_EQ(r->transfer->nat_port1, 9003u);
    EXPECT_STREQ(r->transfer->relay_server, "127.0.0.3");
    EXPECT_EQ(r->transfer->relay_port, 9200u);
}

// A reply replaces the stored configurations; one naming a device the tree
// does not hold is passed over and the ones after it still apply.
TEST_F(TreeFeedTest, TransferConfigurationsAreReplacedAndAnAbsentDeviceIsSkipped)
{
    ASSERT_TRUE(login(*service));
    ASSERT_TRUE(refresh());
    answers_t<int, bool> a;
    service_t::t()->get_transfer_service_info_ex(service->self(), a.callback());
    ASSERT_TRUE(a.wait());
    ASSERT_EQ(a.first(), std::make_tuple(0, true));
    auto config = [](int device, const char* service_id, int use) {
        return "<DeviceTransferConfig><DeviceID>" + std::to_string(device) + "</DeviceID><UseTransferService>" +
               std::to_string(use) + "</UseTransferService><ServiceID>" + service_id + "</ServiceID></DeviceTransferConfig>";
    };
    const std::string reply =
        "\r\n" + SoapServiceSim::envelope("GetDeviceTransferConfig", config(999, "TS-A", 1) + config(101, "TS-A", 7),
                                           websvc::k_service_ns);
    for (int round = 0; round < 3; ++round) {
        answers_t<int, bool> b;
        service->handle(&ServiceImpl::on_device_transfer_config, "GetDeviceTransferConfig", 0, reply.c_str(),
                        b.callback());
        EXPECT_EQ(b.first(), std::make_tuple(0, true));
    }
    EXPECT_EQ(service->impl()->device_transfer_configs().size(), 2u) << "each reply replaces the list";
    _DEVICE_NODE_CONFIG* r = record_of(tree->find_device_by_id(101), DEVICE_COMMAND_NODE_TRANSFER);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(static_cast<_DEVICE_NODE_INFO*>(r->info)->UseTransferService, 7) << "applied after the absent device";
    ASSERT_NE(r->transfer, nullptr);
    EXPECT_STREQ(r->transfer->nat_server1, "127.0.0.1");
    // An unreadable reply keeps the list and the tree.
    answers_t<int, bool> c;
    service->handle(&ServiceImpl::on_device_transfer_config, "GetDeviceTransferConfig", 0,
                    "\r\n<html><body>busy</body></html>", c.callback());
    EXPECT_EQ(c.first(), std::make_tuple(websvc::k_err_bad_reply, false));
    EXPECT_EQ(service->impl()->device_transfer_configs().size(), 2u);
}

TEST_F(TreeFeedTest, AddGroupAndDeviceInfoKeepWhatTheyNeedTillTheReply)
{
    ASSERT_TRUE(refresh());
    std::string name = "新组";
    answers_t<int, bool> added;
    service_t::t()->add_group(service->self(), name.c_str(), "c", 2, added.callback());
    name.assign("overwritten by the caller"); // the request keeps its own copy
    ASSERT_TRUE(added.wait());
    EXPECT_EQ(added.first(), std::make_tuple(0, true));
    EXPECT_EQ(group_name(tree->find_group_by_id(50)), "新组");
    EXPECT_EQ(parent_id(tree->find_group_by_id(50)), 2);
    // The node may leave the tree before the reply; the request holds it.
    device_r node = tree->find_device_by_id(101);
    ASSERT_TRUE(node);
    SoapServiceSim::Script slow;
    slow.op = "GetDeviceInfoByIDNew";
    slow.pieces = 64;
    sim.push(slow);
    answers_t<int, bool> info;
    service_t::t()->get_device_info(service->self(), "101", &node, info.callback());
    tree->lock();
    tree->delete_node(101);
    tree->unlock();
    ASSERT_TRUE(info.wait());
    EXPECT_EQ(info.first(), std::make_tuple(0, true));
}

} // namespace
