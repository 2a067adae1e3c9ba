// UPnP port mapping through miniupnpc against the gateway peer: the mapping
// cycle, conflicts, a mapping that disappears, and peers that connect
// through the mapping.

#include "ConnectTestSupport.h"
#include "NatTestSupport.h"

#include "nat2/pj2/connecter.h"
#include "nat2/pj2/upnp.h"
#include "peers/UpnpGatewaySim.h"
#include "testsupport/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

using peers::UpnpGatewaySim;
using Actions = std::vector<UpnpGatewaySim::Action>;

namespace {

// What the client's result callback received.
struct inbound_t {
    int status;
    std::string sn;
};

// Guards g_inbound, which is written by the callback and read by the test. The test blocks on
// g_changed until a result arrives, so the callback has to come from another thread.
std::mutex g_lock;
std::condition_variable g_changed;
std::vector<inbound_t> g_inbound;

// Takes over fd: a descriptor of 0 or more is closed here, a negative one means there is none. The
// link may be null, and its serial number is copied while the callback runs, so no pointer into
// the link is kept for the test to read later.
void on_result(connecter* link, pj_int64_t fd, trav_status_t status, void*)
{
    {
        // The inner scope ends the lock before the notify. A woken waiter can then take g_lock at
        // once and finds its record already stored.
        std::lock_guard<std::mutex> g(g_lock);
        g_inbound.push_back(inbound_t{status, link ? std::string(link->sn) : std::string()});
    }
    if (fd >= 0)
        pj_sock_close(fd);
    g_changed.notify_all();
}

xstun_client_t* test_client()
{
    // Made on the first call and then shared by the tests of this process that ask for it; nothing
    // here destroys it. Results of an earlier test can therefore still be in g_inbound, which is
    // why SetUp empties it.
    static xstun_client_t* client = xstun_client_create(&on_result, nullptr, 0, nullptr);
    return client;
}

// The returned pointers point into `all`, so the caller must keep that list alive and unchanged.
// The tests copy gateway.actions() into a local first for this reason; handing a temporary to
// named() and keeping the result would leave dangling pointers.
std::vector<const UpnpGatewaySim::Action*> named(const Actions& all, const std::string& name)
{
    std::vector<const UpnpGatewaySim::Action*> out;
    for (const auto& a : all)
        if (a.name == name)
            out.push_back(&a);
    return out;
}

// A temporary list is fine here, since the pointers are gone before the call returns.
size_t count(const Actions& all, const std::string& name)
{
    return named(all, name).size();
}

struct UpnpMappingTest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(gateway.start());
        ASSERT_NE(nullptr, test_client());
        std::lock_guard<std::mutex> g(g_lock);
        g_inbound.clear();
    }
    void TearDown() override
    {
        // A test that stops the state itself clears `started`, so the same state is not stopped a
        // second time. It also stays false when upnp_state_init fails, as the assertion leaves
        // start() first.
        if (started)
            upnp_state_stop(&state);
    }

    // Uses short waits so that checks and retries happen within a test's patience. An assertion
    // that fails in here leaves this helper but not the calling test, which then fails at its own
    // wait.
    void start(int max_inbound = 16)
    {
        upnp_config c;
        upnp_config_defaults(&c);
        // The URL is kept in a fixture member because the config holds a bare pointer to its
        // characters, and the mapping goes on working after start() has returned.
        url = gateway.descriptionUrl();
        c.desc_url = url.c_str();
        c.check_interval_ms = 150;
        c.conflict_wait_ms = 20;
        c.retry_wait_ms = 100;
        c.max_inbound = max_inbound;
        ASSERT_EQ(0, upnp_state_init(&state, test_client(), 1, &c));
        started = true;
    }

    // The published mapping, polled until it equals (addr, port) or 10 s pass.
    bool published(const std::string& addr, int port)
    {
        for (int i = 0; i < 1000; ++i) {
            char text[47] = {};
            int p = -1;
            upnp_state_get_mapped_addr(&state, text, &p);
            if (addr == text && port == p)
                return true;
            pj_thread_sleep(10);
        }
        return false;
    }

    UpnpGatewaySim gateway;
    upnp_state state{};
    std::string url;
    bool started = false;
};

// Returns a connected descriptor that the caller must close, or -1. Success means that the kernel
// finished the handshake; the listening side may still close the connection right after, so
// callers look for the end of the stream to see a refusal.
int connect_local(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST_F(UpnpMappingTest, MappingIsAddedRetriedOnConflictAndAddedAgainWhenGone)
{
    // The answers are queued before start(), because the mapping sends its requests by itself from
    // then on. The first AddPortMapping gets 718, the second 501 and the third, with the queue
    // empty, 0.
    gateway.pushAddAnswer(718); // conflict: another port at once
    gateway.pushAddAnswer(501); // failure: a new cycle
    start();

    // The check of an existing mapping follows a successful add, so seeing it means that both
    // refusals are over and exactly three adds are on record.
    ASSERT_TRUE(gateway.waitActions([](const Actions& a) { return count(a, "GetSpecificPortMappingEntry") >= 1; }));
    Actions seen = gateway.actions();
    auto adds = named(seen, "AddPortMapping");
    ASSERT_EQ(3u, adds.size());
    EXPECT_EQ(718, adds[0]->answer);
    EXPECT_EQ(501, adds[1]->answer);
    EXPECT_EQ(0, adds[2]->answer);
    EXPECT_NE(adds[0]->args.at("NewExternalPort"), adds[1]->args.at("NewExternalPort"));
    for (const auto* add : adds) {
        int ext = std::atoi(add->args.at("NewExternalPort").c_str());
        EXPECT_GE(ext, 0);
        EXPECT_LE(ext, 32767);
        EXPECT_EQ("TCP", add->args.at("NewProtocol"));
        EXPECT_EQ("127.0.0.1", add->args.at("NewInternalClient"));
        int internal = std::atoi(add->args.at("NewInternalPort").c_str());
        EXPECT_GE(internal, 1024);
        EXPECT_LT(internal, 2048);
    }
    // One address query belongs to each cycle. The conflict stays within its cycle and the 501
    // begins a new one: query, 718, 501, then query, 0. That gives at least two.
    EXPECT_GE(count(seen, "GetExternalIPAddress"), 2u);
    std::string ext = adds[2]->args.at("NewExternalPort");
    ASSERT_TRUE(published("198.51.100.7", std::atoi(ext.c_str())));

    // Deleted on the gateway: noticed at the next check, unpublished, added again on the same port.
    gateway.removeMapping(ext);
    // Three adds are already on record, so the fourth, at index 3 below, is the one that restores
    // the deleted mapping.
    ASSERT_TRUE(gateway.waitActions([](const Actions& a) { return count(a, "AddPortMapping") >= 4; }));
    Actions later = gateway.actions();
    auto again = named(later, "AddPortMapping");
    EXPECT_EQ(ext, again[3]->args.at("NewExternalPort"));
    ASSERT_TRUE(published("198.51.100.7", std::atoi(ext.c_str())));
    EXPECT_EQ(1u, gateway.mappings().count(ext));

    // Stopping removes the mapping.
    upnp_state_stop(&state);
    // Keeps TearDown from stopping the state again.
    started = false;
    EXPECT_EQ(0u, gateway.mappings().count(ext));
    EXPECT_TRUE(published("0.0.0.0", 0));
}

TEST_F(UpnpMappingTest, NothingIsPublishedWithoutAnExternalAddress)
{
    gateway.setExternalIp("");
    start();
    // A second address query means that the first cycle has ended without a mapping and a retry
    // has begun. The zero adds checked next therefore cover a whole cycle and not just its
    // beginning.
    ASSERT_TRUE(gateway.waitActions([](const Actions& a) { return count(a, "GetExternalIPAddress") >= 2; }));
    EXPECT_EQ(0u, count(gateway.actions(), "AddPortMapping"));
    EXPECT_TRUE(published("0.0.0.0", 0));
}

// The external address goes to the peer as an IPv4 address: a gateway
// answer that is none maps nothing and publishes nothing.
struct UpnpExternalAddressTest : UpnpMappingTest, ::testing::WithParamInterface<const char*> {};

TEST_P(UpnpExternalAddressTest, AnAnswerThatIsNoIPv4AddressMapsNothing)
{
    gateway.setExternalIp(GetParam());
    start();
    ASSERT_TRUE(gateway.waitActions([](const Actions& a) { return count(a, "GetExternalIPAddress") >= 2; }));
    EXPECT_EQ(0u, count(gateway.actions(), "AddPortMapping"));
    EXPECT_TRUE(published("0.0.0.0", 0));
}

// The values fail in different ways: no number at all, three parts instead of four, a trailing
// letter, a part above 255, and an IPv6 address.
INSTANTIATE_TEST_SUITE_P(Answers, UpnpExternalAddressTest,
                         ::testing::Values("gateway", "198.51.100", "198.51.100.7x", "300.1.2.3", "::1"));

TEST_F(UpnpMappingTest, PeerThroughTheMappingIsReportedWithItsSerialNumber)
{
    // One inbound place is enough to make the limit visible with two connections.
    start(1);
    ASSERT_TRUE(gateway.waitActions([](const Actions& a) { return count(a, "GetSpecificPortMappingEntry") >= 1; }));
    Actions seen = gateway.actions();
    // No refusal was queued, so the first add is the successful one. The test connects straight to
    // the internal port and not to the external one.
    uint16_t internal = static_cast<uint16_t>(std::atoi(named(seen, "AddPortMapping")[0]->args.at("NewInternalPort").c_str()));

    // A silent peer holds the one inbound place; the next one is closed at once.
    int silent = connect_local(internal);
    ASSERT_GE(silent, 0);
    // Gives the other side time to accept the silent peer. Without the pause the second connection
    // could be the one that gets the place.
    pj_thread_sleep(50);
    int over = connect_local(internal);
    ASSERT_GE(over, 0);
    pollfd p{over, POLLIN, 0};
    // A closed connection counts as readable, so poll reports 1 and the recv below returns 0, the
    // end of the stream.
    ASSERT_EQ(1, ::poll(&p, 1, 5000));
    char byte;
    EXPECT_EQ(0, ::recv(over, &byte, 1, 0)); // closed by this side
    ::close(over);
    ::close(silent); // sends nothing: closed, not reported

    // The place is free again once the silent peer's reader has ended;
    // until then a new peer is closed like the one above.
    int peer = -1;
    // Up to 20 tries of 500 ms, about 10 s in all. A try that meets an occupied place brings no
    // callback, so its socket is closed and peer goes back to -1 for the next round.
    for (int i = 0; i < 20 && peer < 0; ++i) {
        peer = connect_local(internal);
        ASSERT_GE(peer, 0);
        ::send(peer, "abc", 3, MSG_NOSIGNAL);
        std::unique_lock<std::mutex> g(g_lock);
        // The predicate is tested before the first wait, so a result that came in between the send
        // and this line is not missed.
        if (!g_changed.wait_for(g, std::chrono::milliseconds(500), [] { return !g_inbound.empty(); })) {
            ::close(peer);
            peer = -1;
        }
    }
    ASSERT_GE(peer, 0);
    std::lock_guard<std::mutex> g(g_lock);
    // Exactly one record shows that neither the silent peer nor the refused ones were reported.
    ASSERT_EQ(1u, g_inbound.size());
    EXPECT_EQ(TRAV_UPNP_INBOUND, g_inbound[0].status);
    EXPECT_EQ("abc", g_inbound[0].sn);
    ::close(peer);
}

TEST(UpnpMappingPortTest, ExternalPortsAreDrawnFrom0To32767)
{
    pj_srand(7);
    // Both limits start outside the range on the wrong side, so the first draw replaces them. With
    // even draws about 20000 * 1024 / 32768 = 625 ports fall below 1024, so the last check leaves
    // ample room.
    int low = 32768, high = -1, below_1024 = 0;
    for (int i = 0; i < 20000; ++i) {
        int port = upnp_random_ext_port();
        low = std::min(low, port);
        high = std::max(high, port);
        below_1024 += port < 1024;
    }
    EXPECT_GE(low, 0);
    EXPECT_LE(high, 32767);
    EXPECT_GT(high, 30000); // the whole range, not a part of it
    EXPECT_GT(below_1024, 0);
}

// The mapping finds the gateway itself: its M-SEARCH goes to the SSDP group,
// which only a network namespace of the test's own may carry on loopback.
TEST(UpnpDiscoveryTest, TheMappingFindsTheGatewayBySsdpDiscovery)
{
    ASSERT_NE(nullptr, test_client());
    // The results are collected in locals outside the lambda and checked after it. An assertion
    // inside would leave just the lambda, and a missing namespace has to end in a skip, not a
    // failure.
    int group_searches = 0;
    bool joined = false;
    bool mapped = false;
    bool published = false;
    Actions seen;
    std::string why;
    bool ran = testsupport::inPrivateNetwork(
        [&] {
            UpnpGatewaySim gateway;
            if (!gateway.start() || !(joined = gateway.joinSsdpGroup()))
                return;
            upnp_config c;
            upnp_config_defaults(&c); // no description URL: discovery
            c.discover_delay_ms = 500;
            c.check_interval_ms = 150;
            c.conflict_wait_ms = 20;
            c.retry_wait_ms = 100;
            upnp_state state{};
            if (upnp_state_init(&state, test_client(), 1, &c) != 0)
                return;
            mapped = gateway.waitActions(
                [](const Actions& a) { return count(a, "GetSpecificPortMappingEntry") >= 1; });
            // Without a mapping the loop is skipped and the stop below is reached at once.
            for (int i = 0; mapped && i < 1000; ++i) {
                char text[47] = {};
                int port = -1;
                upnp_state_get_mapped_addr(&state, text, &port);
                // The external port is drawn at random, so any port of the range will do.
                if (std::string(text) == "198.51.100.7" && port >= 0 && port <= 32767) {
                    published = true;
                    break;
                }
                pj_thread_sleep(10);
            }
            // Stopped before the actions are copied, so that the DeletePortMapping sent by the
            // stop is in `seen`, and while the gateway is still there to answer it.
            upnp_state_stop(&state);
            group_searches = gateway.groupSearches();
            seen = gateway.actions();
        },
        &why);
    if (!ran)
        GTEST_SKIP() << "SSDP discovery needs a private network namespace: " << why;
    ASSERT_TRUE(joined) << "the gateway could not join the SSDP group";
    EXPECT_GE(group_searches, 1);
    ASSERT_TRUE(mapped);
    EXPECT_TRUE(published);
    auto adds = named(seen, "AddPortMapping");
    ASSERT_GE(adds.size(), 1u);
    EXPECT_EQ("127.0.0.1", adds[0]->args.at("NewInternalClient"));
    EXPECT_EQ("TCP", adds[0]->args.at("NewProtocol"));
    EXPECT_EQ(1u, count(seen, "DeletePortMapping")); // removed at the stop
}

TEST(UpnpGatewayPeerTest, AnswersDiscoverySentToItsLoopbackPort)
{
    UpnpGatewaySim gateway;
    ASSERT_TRUE(gateway.start());
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Sent to the gateway's own UDP port instead of the multicast group, so this test needs no
    // private network.
    a.sin_port = htons(gateway.ssdpPort());
    std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST: "
                         "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(search.size()),
              ::sendto(fd, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&p, 1, 5000));
    char buf[1500];
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    ::close(fd);
    ASSERT_GT(n, 0);
    std::string reply(buf, static_cast<size_t>(n));
    // The line end is part of the search text: a longer URL that merely begins with the expected
    // one would not match.
    EXPECT_NE(std::string::npos, reply.find("LOCATION: " + gateway.descriptionUrl() + "\r\n"));
}

// Through the traversal module's own client: a peer that comes in over the
// mapping has no owner, so its connection is closed once it has been read.
TEST(UpnpModuleTest, AnInboundPeerWithoutOwnerIsClosed)
{
    // The config below has to be in place before the process-wide client is made, so an existing
    // client leaves nothing to test.
    if (nat2_t::client())
        GTEST_SKIP() << "the process-wide client was made before this test";
    UpnpGatewaySim gateway;
    ASSERT_TRUE(gateway.start());
    std::string url = gateway.descriptionUrl();
    upnp_config c;
    upnp_config_defaults(&c);
    c.desc_url = url.c_str();
    c.check_interval_ms = 150;
    c.retry_wait_ms = 100;
    nat2_t::set_upnp_config(c);
    nat2_t* module = nat2_t::create();
    ASSERT_NE(nullptr, module);
    ASSERT_NE(nullptr, nat2_t::client());
    ASSERT_TRUE(gateway.waitActions([](const Actions& a) { return count(a, "AddPortMapping") >= 1; }));
    Actions seen = gateway.actions();
    auto internal = static_cast<uint16_t>(std::atoi(named(seen, "AddPortMapping")[0]->args.at("NewInternalPort").c_str()));

    int peer = connect_local(internal);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(3, ::send(peer, "abc", 3, MSG_NOSIGNAL));
    pollfd p{peer, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&p, 1, 5000)) << "the inbound connection was left open";
    char byte;
    // On Linux, closing a TCP socket with unread bytes resets the connection, and recv would
    // return -1. The 0 thus shows that "abc" was read before the close.
    EXPECT_EQ(0, ::recv(peer, &byte, 1, 0));
    ::close(peer);
    module->release();
}
