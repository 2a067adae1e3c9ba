// The search module over broadcast on the host's loopback: the addresses
// given to init take precedence (127.0.0.1/8, so requests go to
// 127.255.255.255), and the broadcast port is one the system picked for the
// responder, so suites in parallel do not meet.

#include "LanSearchSupport.h"

#include "peers/LanResponderSim.h"
#include "sdk_init.h"
#include "utility/device_search_r.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using lan_test::results_t;
using lan_test::wait_until;
using peers::LanResponderSim;
using R = LanResponderSim::Reply;

class DeviceSearchLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        start_responder({});
        ASSERT_TRUE(search.x_new_instance());
    }
    void TearDown() override
    {
        if (search) {
            search->uninit();
            search.release();
        }
        if (device)
            device->stop();
    }

    void start_responder(LanResponderSim::Options o)
    {
        o.address = "127.0.0.1";
        o.broadcast_listen = "127.255.255.255";
        o.broadcast_port = 0;
        o.multicast = false;
        device = std::make_unique<LanResponderSim>(o);
        ASSERT_TRUE(device->start());
    }

    // Given addresses first, the responder's port, resends every resend_ms.
    int init(uint32_t resend_ms = 600000)
    {
        device_search_config_t config;
        config.given_addresses_first = true;
        config.broadcast_port = device->broadcastPort();
        config.resend_ms = resend_ms;
        EXPECT_EQ(search->configure(config), 0);
        return init_again();
    }
    int init_again()
    {
        _DEVICE_SEARCH_PARAM_INL p{1, "127.0.0.1", "255.0.0.0", "127.0.0.1", 0, results.cb};
        return search->init(p);
    }

    size_t requests() { return device->requests().size(); }

    std::unique_ptr<LanResponderSim> device;
    device_search_r search;
    results_t results;
};

TEST_F(DeviceSearchLoopbackTest, LifecycleAnswers)
{
    EXPECT_EQ(search->search(), 1);
    EXPECT_EQ(search->reset_ip({"SN", "a", "b", "c", "d"}), 1);
    _CONFIG_SN_LOT_UPDATE_INFO c{};
    c.IP = "127.0.0.1";
    EXPECT_EQ(search->config_info(c), 1);
    EXPECT_EQ(search->uninit(), 1);

    ASSERT_EQ(init(), 0);
    EXPECT_EQ(init_again(), 1);
    EXPECT_EQ(search->configure({}), 1); // not while initialised
    EXPECT_EQ(search->search(), 0);
    ASSERT_TRUE(wait_until([&] { return results.count() == 1; }));
    _DEVICE_SEARCH_RES_INL r = results.all()[0];
    EXPECT_STREQ(r.SN, "SN0001");
    EXPECT_STREQ(r.host, "127.0.0.1");
    EXPECT_EQ(int(r.port), 8080);
    EXPECT_STREQ(r.sender, "127.0.0.1");

    // The broadcast search is the order alone.
    auto seen = device->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].transport, 'b');
    EXPECT_EQ(seen[0].order, "DevConfig");
    EXPECT_EQ(seen[0].text.find("<IP>"), std::string::npos);

    EXPECT_EQ(search->uninit(), 0);
    EXPECT_EQ(search->uninit(), 1);
    EXPECT_EQ(search->search(), 1);

    // Again after uninit: the port is bound again once the old socket is gone.
    ASSERT_EQ(init_again(), 0);
    ASSERT_TRUE(wait_until([&] {
        search->search();
        return wait_until([&] { return results.count() >= 2; }, 50);
    }));
}

TEST_F(DeviceSearchLoopbackTest, ScriptedRepliesInOrder)
{
    // One reply per search; the last one marks that all before it were read.
    for (R kind : {R::bytes_100, R::without_url, R::bytes_101, R::bytes_3000, R::closing_first,
                   R::url_without_port, R::one_char_values, R::description})
        device->script({kind, {}});
    ASSERT_EQ(init(), 0);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(search->search(), 0);
        ASSERT_TRUE(wait_until([&] { return requests() == static_cast<size_t>(i + 1); }));
    }
    ASSERT_TRUE(wait_until([&] { return results.count() >= 6; })) << [&] {
        std::string seen;
        for (const auto& r : results.all())
            seen += std::string(r.SN) + "/" + r.DevName + "/" + std::to_string(r.port) + " ";
        return seen;
    }();
    ASSERT_TRUE(wait_until([&] { auto all = results.all(); return std::string(all.back().DevName) == "Camera" && int(all.back().VideoChannel) == 1; }));
    auto all = results.all();
    ASSERT_EQ(all.size(), 6u); // 100 bytes and the reply without "Url" gave nothing
    EXPECT_STREQ(all[0].SN, "SN0001");      // 101 bytes
    EXPECT_STREQ(all[0].DevName, "");
    EXPECT_STREQ(all[1].DevName, "Camera"); // 3,000 bytes, parsed on its first 2,048
    EXPECT_STREQ(all[1].ChannelName, "");
    EXPECT_STREQ(all[2].DevName, "Camera"); // closing tag first
    EXPECT_STREQ(all[3].host, "127.0.0.1"); // "Url" without port
    EXPECT_EQ(int(all[3].port), 0);
    EXPECT_STREQ(all[4].DevName, "");       // one-character values
    EXPECT_STREQ(all[5].ChannelName, "Channel 1");
    for (const auto& r : all)
        EXPECT_STREQ(r.sender, "127.0.0.1");
}

TEST_F(DeviceSearchLoopbackTest, SearchIsResentAtTheIntervalUntilUninit)
{
    ASSERT_EQ(init(20), 0);
    ASSERT_EQ(search->search(), 0);
    ASSERT_TRUE(wait_until([&] { return requests() >= 4; }));
    for (const auto& r : device->requests())
        EXPECT_EQ(r.order, "DevConfig");
    EXPECT_GE(results.count(), 1u);
    EXPECT_EQ(search->uninit(), 0);
    size_t after = requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // several intervals
    EXPECT_LE(requests(), after + 1); // at most one that was already under way
}

TEST_F(DeviceSearchLoopbackTest, ANewSearchGoesOutAtOnceAndRestartsTheInterval)
{
    ASSERT_EQ(init(), 0); // resend far away
    ASSERT_EQ(search->search(), 0);
    ASSERT_TRUE(wait_until([&] { return requests() == 1; }));
    ASSERT_EQ(search->search(), 0);
    ASSERT_TRUE(wait_until([&] { return requests() == 2; }));
}

TEST_F(DeviceSearchLoopbackTest, ResetAndConfigurationOverBroadcastReachTheDevice)
{
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(search->search(), 0);
    ASSERT_TRUE(wait_until([&] { return results.count() == 1; }));

    // After a search the broadcast transport still sends later requests.
    ASSERT_EQ(search->reset_ip({"SN0001", "127.0.0.1", "127.0.0.1", "255.0.0.0", "127.0.0.254"}), 0);
    ASSERT_TRUE(wait_until([&] { return requests() == 2; }));
    auto seen = device->requests();
    EXPECT_TRUE(seen[1].applied);
    EXPECT_NE(seen[1].text.find("<SETGATEWAY>127.0.0.254</SETGATEWAY>"), std::string::npos);
    EXPECT_NE(seen[1].text.find("<GATEWAY>127.0.0.1</GATEWAY>"), std::string::npos);

    // Serial number and key: the device checks the key and takes them.
    _CONFIG_SN_LOT_UPDATE_INFO c{};
    c.IP = "127.0.0.1";
    c.Mac = "00:11:22:33:44:55";
    c.WifiMac = "00:11:22:33:44:56";
    c.ConfigType = 0;
    c.SN = "SN-NEW";
    c.DevKey = "KEY-NEW";
    ASSERT_EQ(search->config_info(c), 0);
    ASSERT_TRUE(wait_until([&] { return requests() == 3; }));
    seen = device->requests();
    EXPECT_EQ(seen[2].order, "SetConfig");
    EXPECT_TRUE(seen[2].key_ok);
    EXPECT_TRUE(seen[2].applied);
    EXPECT_EQ(device->sn(), "SN-NEW");
    EXPECT_EQ(device->devKey(), "KEY-NEW");

    // A lot for another device: sent, checked, not applied here.
    c.IP = "127.0.0.9";
    c.ConfigType = 1;
    c.Lot = "LOT-X";
    ASSERT_EQ(search->config_info(c), 0);
    ASSERT_TRUE(wait_until([&] { return requests() == 4; }));
    seen = device->requests();
    EXPECT_TRUE(seen[3].key_ok);
    EXPECT_FALSE(seen[3].applied);
    EXPECT_EQ(device->lot(), "LOT-1");

    // Without an address nothing is sent.
    c.IP = nullptr;
    EXPECT_EQ(search->config_info(c), 0);
    ASSERT_EQ(search->search(), 0);
    ASSERT_TRUE(wait_until([&] { return requests() == 5; }));
    EXPECT_EQ(device->requests()[4].order, "DevConfig");
}

TEST_F(DeviceSearchLoopbackTest, NoCallbackAfterUninitEvenForRepliesUnderWay)
{
    device->stop();
    LanResponderSim::Options o;
    o.replies_per_request = 200;
    start_responder(o);
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(search->search(), 0);
    ASSERT_TRUE(wait_until([&] { return results.count() >= 1; }));
    EXPECT_EQ(search->uninit(), 0);
    size_t at_uninit = results.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the rest of the burst arrives or is dropped
    EXPECT_EQ(results.count(), at_uninit);
}

TEST_F(DeviceSearchLoopbackTest, ReleasingTheObjectEndsTheSearch)
{
    ASSERT_EQ(init(20), 0);
    ASSERT_EQ(search->search(), 0);
    ASSERT_TRUE(wait_until([&] { return requests() >= 2; }));
    search.release(); // the last reference: uninit on the way out
    size_t after = requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(requests(), after + 1);
}

} // namespace
