// Request texts of the LAN search and the local network rules (routing
// table, broadcast address), without sockets.

#include "bas/mem.h"
#include "peers/LanResponderSim.h"
#include "utility/broadcast_server.h"
#include "utility/device_search_impl.h"
#include "utility/local_network_t.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using children_t = std::vector<std::pair<std::string, std::string>>;

// The children of "Message" in order, with their texts; the declaration's
// attributes go to *declaration.
children_t children_of(const char* text, std::string* declaration = nullptr)
{
    // Stays empty when the text does not parse or has another root, so a bad request shows as a
    // difference from the expected list.
    children_t out;
    TiXmlDocument doc;
    doc.Parse(text);
    if (declaration) {
        // The declaration is a sibling of the root element, so it is looked for among the
        // document's own children. Without one, *declaration is left as it was, and the caller's
        // empty string fails its comparison.
        for (TiXmlNode* n = doc.FirstChild(); n; n = n->NextSibling()) {
            if (TiXmlDeclaration* d = n->ToDeclaration())
                *declaration = std::string(d->Version()) + "|" + d->Encoding();
        }
    }
    TiXmlElement* root = doc.RootElement();
    // RootElement gives null when the text holds no element, so that is tested before Value is
    // called.
    if (!root || std::string(root->Value()) != "Message")
        return out;
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        out.emplace_back(e->Value(), e->GetText() ? e->GetText() : "");
    return out;
}

TEST(LanSearchRequestTest, RequestTextsPerTransportAndKind)
{
    _LOCAL_NET_INFO net{"192.168.5.20", "255.255.255.0", "192.168.5.1"};
    // The mask and gateway differ from those in net, so a request that mixed up the two sources
    // would not match.
    _RESET_IP_INL reset{"SN-1", "192.168.5.30", "192.168.5.31", "255.255.0.0", "192.168.5.254"};
    // A fixed time makes the Key element predictable.
    const char* time = "20261212181500";
    // Fills the fields of all kinds whatever the kind asked for, so an element that belongs to
    // another kind would show up in the request.
    auto config = [](uint32_t kind) {
        _CONFIG_SN_LOT_UPDATE_INFO c{};
        c.IP = "192.168.5.40";
        c.Mac = "AA:BB";
        c.WifiMac = nullptr; // a null text gives an empty element
        c.ConfigType = kind;
        c.SN = "SN-NEW";
        c.DevKey = "KEY-NEW";
        c.Lot = "LOT-9";
        c.UpdateType = 3;
        c.UpdateFile = "fw.bin";
        c.Md5 = "0123";
        return c;
    };
    // The key is made from the address of the device being configured, the IP in config, and not
    // from the local address in net.
    const std::string key = peers::LanResponderSim::expectedKey("192.168.5.40", time);
    const children_t network = {{"IP", "192.168.5.20"}, {"MASK", "255.255.255.0"}, {"GATEWAY", "192.168.5.1"}};
    // Takes the first list by value, so the shared parts can be reused. Order counts, because the
    // vectors are compared element by element.
    auto join = [](children_t a, const children_t& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const children_t set_head = {{"Order", "SetConfig"}, {"IP", "192.168.5.40"}, {"Mac", "AA:BB"}, {"WifiMac", ""}};
    const children_t set_tail = {{"Time", time}, {"Key", key}};
    // request is 0 for a search, 3 for an address reset and 4 for a configuration; transport is 1
    // for broadcast and 2 for multicast. kind becomes ConfigType and matters only to request 4.
    struct row {
        const char* what;
        int request;
        int transport;
        uint32_t kind;
        children_t expected;
    };
    // Only the search differs by transport: by broadcast it carries the Order alone, by multicast
    // the local network too. A reset carries the network on both. An unknown kind such as 7 is no
    // error: the request then has just the common head and tail.
    const std::vector<row> rows = {
        {"search, broadcast", 0, 1, 0, {{"Order", "DevConfig"}}},
        {"search, multicast", 0, 2, 0, join({{"Order", "DevConfig"}}, network)},
        {"reset, broadcast", 3, 1, 0,
         join(join({{"Order", "DevConfig"}}, network),
              {{"SN", "SN-1"}, {"CONFLICTIP", "192.168.5.30"}, {"SETIP", "192.168.5.31"}, {"SETMASK", "255.255.0.0"},
               {"SETGATEWAY", "192.168.5.254"}})},
        {"reset, multicast", 3, 2, 0,
         join(join({{"Order", "DevConfig"}}, network),
              {{"SN", "SN-1"}, {"CONFLICTIP", "192.168.5.30"}, {"SETIP", "192.168.5.31"}, {"SETMASK", "255.255.0.0"},
               {"SETGATEWAY", "192.168.5.254"}})},
        {"serial number and key", 4, 1, 0, join(join(set_head, {{"SN", "SN-NEW"}, {"DevKey", "KEY-NEW"}}), set_tail)},
        {"lot", 4, 2, 1, join(join(set_head, {{"Lot", "LOT-9"}}), set_tail)},
        {"update", 4, 1, 2,
         join(join(set_head, {{"UpdateType", "3"}, {"UpdateFile", "fw.bin"}, {"Md5", "0123"}}), set_tail)},
        {"another kind", 4, 2, 7, join(set_head, set_tail)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        _CONFIG_SN_LOT_UPDATE_INFO c = config(r.kind);
        // The text belongs to the caller, who frees it with mem_free after parsing.
        char* text = device_search_impl::build_request(r.request, r.transport, net, reset, c, time);
        ASSERT_NE(text, nullptr);
        std::string declaration;
        EXPECT_EQ(children_of(text, &declaration), r.expected);
        EXPECT_EQ(declaration, "1.0|utf-8");
        mem_free(text);
    }
    // A request number that is not handled gives null instead of an empty message, so there is
    // nothing to free.
    EXPECT_EQ(device_search_impl::build_request(1, 1, net, reset, config(0), time), nullptr);
}

TEST(LanSearchRequestTest, TimeAndKey)
{
    std::string time = device_search_impl::time2string();
    // Only the form can be checked, since the value depends on the clock: 14 digits, like the
    // fixed time used for the request texts.
    ASSERT_EQ(time.size(), 14u);
    EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos);
    // The key: upper-case MD5 of address, salt and time, as the device checks it.
    std::string key = device_search_impl::make_key("10.0.0.1", "20260101000000");
    EXPECT_EQ(key, peers::LanResponderSim::expectedKey("10.0.0.1", "20260101000000"));
    // The 16 bytes of an MD5 make 32 hexadecimal digits.
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Each of these two lines changes one character of one input, which shows that both the time
    // and the address enter the key.
    EXPECT_NE(key, device_search_impl::make_key("10.0.0.1", "20260101000001"));
    EXPECT_NE(key, device_search_impl::make_key("10.0.0.2", "20260101000000"));
}

TEST(LanSearchRequestTest, DefaultGatewayFromTheRoutingTable)
{
    // The title ends with a line break, so a row's lines follow it directly and the parser has to
    // pass over the title itself.
    const std::string head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // Gateways in the table's byte order: 192.168.1.1 is 0101A8C0.
    struct row {
        const char* what;
        std::string lines;
        const char* gateway; // null: none
        const char* iface;
    };
    const row rows[] = {
        {"one default route", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "192.168.1.1", "eth0"},
        {"gateway outside 192.168/16", "eth0\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", nullptr, nullptr},
        {"172.16 is not it either", "eth0\t00000000\t010010AC\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", nullptr, nullptr},
        {"192.169 is outside", "eth0\t00000000\t0101A9C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", nullptr, nullptr},
        {"the last one wins",
         "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "wlan0\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
         "wlan1\t00000000\t FE02A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         "192.168.2.254", "wlan1"},
        {"not the default route",
         "eth0\t0002A8C0\t0101A8C0\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", nullptr, nullptr},
        {"a route without gateway", "eth0\t00000000\t0101A8C0\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", nullptr, nullptr},
        {"a route that is down", "eth0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", nullptr, nullptr},
        {"garbage lines", "garbage\nx y\n\n\t\t\neth9\tzz\t0101A8C0\t3\n", nullptr, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Declared anew for each row, so a result of the row before cannot pass for this one's.
        std::string gateway, iface;
        bool found = local_network_t::default_gateway_in(head + r.lines, &gateway, &iface);
        EXPECT_EQ(found, r.gateway != nullptr);
        if (r.gateway) {
            EXPECT_EQ(gateway, r.gateway);
            EXPECT_EQ(iface, r.iface);
        }
    }
    // The title line alone, or nothing at all.
    std::string gateway, iface;
    EXPECT_FALSE(local_network_t::default_gateway_in(head, &gateway, &iface));
    EXPECT_FALSE(local_network_t::default_gateway_in("", &gateway, &iface));
}

TEST(LanSearchRequestTest, BroadcastAddressFromAddressAndMask)
{
    const std::pair<std::pair<const char*, const char*>, const char*> rows[] = {
        {{"192.168.1.20", "255.255.255.0"}, "192.168.1.255"},
        {{"192.168.1.20", "255.255.0.0"}, "192.168.255.255"},
        {{"127.0.0.1", "255.0.0.0"}, "127.255.255.255"},
        {{"10.1.2.3", "255.255.255.252"}, "10.1.2.3"},
        {{"192.168.1.20", "255.255.255.255"}, "192.168.1.20"},
        {{"192.168.1", "255.255.255.0"}, ""},
        {{"192.168.1.20", "mask"}, ""},
        {{"", ""}, ""},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(broadcast_server::broadcast_address(in.first, in.second), out) << in.first << " " << in.second;
    // A null address is treated like an unreadable one and gives the empty string.
    EXPECT_EQ(broadcast_server::broadcast_address(nullptr, "255.0.0.0"), "");
}

} // namespace
