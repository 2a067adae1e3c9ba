/*
 * Runs pairs of UDP sockets over real traffic and checks what their send and receive callbacks
 * report. The fixture creates sockets a and b; a typical test binds both, posts a receive on one,
 * sends from the other, then polls with wait_until because completions arrive asynchronously.
 * Callbacks write into a probe that they reach by raw pointer, so the probe and the receive
 * buffers must outlive the operations that use them. Name lookup goes through a static hook that
 * one test replaces and the teardown resets. Multicast and broadcast run in a private network
 * namespace and are skipped if it can't be set up.
 */
#include "NetTestSupport.h"

#include "net/host_lookup_t.h"
#include "net/net_errors.h"
#include "net/udp_socket_r.h"
#include "net/udp_socket_t.h"
#include "testsupport/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

using namespace net_test;
using send_cb = bas::callback<void(uint32_t, uint32_t)>;
using recv_cb = bas::callback<void(char*, int, uint32_t)>;

struct datagram_t {
    std::string sender;
    int error = -1;
    uint32_t bytes = 0;
};

// Collects completions for the polling test thread. The counts are read under the lock, but tests
// index got and sends directly, which holds only once the expected count has been seen and no
// further completion is due. The callbacks capture this, so a probe must not move or die while one
// may still run.
struct udp_probe_t {
    std::mutex lock;
    std::vector<datagram_t> got;
    std::vector<std::pair<uint32_t, uint32_t>> sends;
    recv_cb on_recv()
    {
        // The callback owns the sender text: it is copied, with null recorded as an empty string,
        // and then freed here.
        return recv_cb([this](char* sender, int e, uint32_t n) {
            std::lock_guard<std::mutex> g(lock);
            got.push_back({sender ? sender : "", e, n});
            mem_free(sender);
        });
    }
    send_cb on_send()
    {
        return send_cb([this](uint32_t e, uint32_t n) {
            std::lock_guard<std::mutex> g(lock);
            sends.emplace_back(e, n);
        });
    }
    size_t received()
    {
        std::lock_guard<std::mutex> g(lock);
        return got.size();
    }
    size_t sent()
    {
        std::lock_guard<std::mutex> g(lock);
        return sends.size();
    }
};

// Tests open on port 0 and need this to learn which port the system picked. The value is in host
// byte order, and 0 means there is no bound socket.
uint16_t local_port(udp_socket_r s)
{
    return s.x_self()->x_local_port();
}

// Tries a plain bind without address reuse, so a socket still holding the port on loopback or on
// the wildcard address makes it fail. The probe socket is closed again before returning, and a
// failed socket call also reads as not free.
bool port_is_free(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(fd);
    return ok;
}

class UdpSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(a.x_new_instance());
        ASSERT_TRUE(b.x_new_instance());
    }
    void TearDown() override
    {
        host_lookup_t::set(nullptr, nullptr);
        for (udp_socket_r* s : {&a, &b}) {
            // TearDown runs even when an assertion in SetUp failed, so a handle may still be
            // empty.
            if (!*s)
                continue;
            strand_r strand = (*s)->get_strand();
            // The close goes through the socket's own strand, and the handle is released only
            // afterwards.
            run_on(strand, [&] { (*s)->close_udp(); });
            s->release();
        }
    }
    udp_socket_r a, b;
};

TEST_F(UdpSocketTest, LoopbackDatagramArrivesWithItsSenderText)
{
    udp_probe_t probe;
    a->open_udp("127.0.0.1", 0);
    b->open_udp("127.0.0.1", 0);
    ASSERT_NE(local_port(a), 0);
    char area[64] = {};
    a->recv_from(area, sizeof(area), probe.on_recv());
    b->send_to("127.0.0.1", local_port(a), "hello", 5, probe.on_send());
    // The send and the receive may complete in either order, so both are awaited before the
    // records are read.
    ASSERT_TRUE(wait_until([&] { return probe.received() == 1 && probe.sent() == 1; }));
    EXPECT_EQ(probe.got[0].sender, "127.0.0.1");
    EXPECT_EQ(probe.got[0].error, 0);
    EXPECT_EQ(probe.got[0].bytes, 5u);
    EXPECT_EQ(std::string(area, 5), "hello");
    EXPECT_EQ(probe.sends[0], std::make_pair(0u, 5u));
}

TEST_F(UdpSocketTest, RebindingReplacesTheSocketAndReuseIsSetBeforeBind)
{
    a->open_udp(nullptr, 0);
    uint16_t first = local_port(a);
    ASSERT_NE(first, 0);
    a->open_udp(nullptr, 0);
    EXPECT_NE(local_port(a), 0);
    EXPECT_TRUE(port_is_free(first)); // the first socket is gone

    // Address reuse before the bind: a second socket binds the same port.
    a->open_udp("127.0.0.1", 0);
    uint16_t shared = local_port(a);
    b->open_udp("127.0.0.1", shared);
    // On Linux this bind succeeds only if both sockets had reuse set; otherwise b would not report
    // a's port.
    EXPECT_EQ(local_port(b), shared);
}

TEST_F(UdpSocketTest, SendsWithoutASocketOrAnAddressReportTheirError)
{
    udp_probe_t probe;
    b->send_to("127.0.0.1", 9, "x", 1, probe.on_send()); // never bound
    ASSERT_TRUE(wait_until([&] { return probe.sent() == 1; }));
    EXPECT_EQ(probe.sends[0], std::make_pair(net::k_err_no_socket, 0u));

    b->on_send() = probe.on_send(); // without done: to on_send
    b->send_to("127.0.0.1", 9, "x", 1, nullptr);
    ASSERT_TRUE(wait_until([&] { return probe.sent() == 2; }));
    EXPECT_EQ(probe.sends[1], std::make_pair(net::k_err_no_socket, 0u));

    b->open_udp("127.0.0.1", 0);
    b->close_udp();
    b->send_to("127.0.0.1", 9, "x", 1, probe.on_send());
    ASSERT_TRUE(wait_until([&] { return probe.sent() == 3; }));
    EXPECT_EQ(probe.sends[2].first, net::k_err_no_socket);

    EXPECT_FALSE(b->join_multicast("localhost", 0, "239.1.2.3")); // names are refused
    // b was closed above, so port 0 shows that the refused join opened no socket.
    EXPECT_EQ(local_port(b), 0);
    EXPECT_FALSE(b->set_broadcast("no-such-host", 0));
    EXPECT_FALSE(b->leave_multicast("not an address"));
}

// Stands in for the resolver: 0 with the address written means found, and any other result is the
// error that the send's done callback receives.
int loopback_lookup(void*, const char* host, char* address, uint32_t size)
{
    if (std::strcmp(host, "camera.test") != 0)
        return static_cast<int>(net::k_err_host_not_found);
    std::snprintf(address, size, "127.0.0.1");
    return 0;
}

TEST_F(UdpSocketTest, NamesAreLookedUpAndAMissingNameReportsOnlyToDone)
{
    host_lookup_t::set(&loopback_lookup, nullptr);
    udp_probe_t probe, hook;
    a->open_udp("127.0.0.1", 0);
    b->open_udp("127.0.0.1", 0);
    b->on_send() = hook.on_send();
    char area[8];
    a->recv_from(area, sizeof(area), probe.on_recv());
    b->send_to("camera.test", local_port(a), "named", 5, probe.on_send());
    ASSERT_TRUE(wait_until([&] { return probe.received() == 1 && probe.sent() == 1; }));
    EXPECT_EQ(probe.sends[0], std::make_pair(0u, 5u));

    b->send_to("nowhere.test", 9, "x", 1, probe.on_send());
    ASSERT_TRUE(wait_until([&] { return probe.sent() == 2; }));
    EXPECT_EQ(probe.sends[1], std::make_pair(net::k_err_host_not_found, 0u));
    // Unlike a missing socket, a failed lookup without a done callback is not passed to on_send.
    b->send_to("nowhere.test", 9, "x", 1, nullptr);
    rt_test::drain(b->get_strand());
    // Nothing signals that a report was withheld, so the test gives it time: the first drain lets
    // the send start, the sleep covers the lookup, and the second drain runs whatever came back to
    // the strand.
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the lookup thread answers
    rt_test::drain(b->get_strand());
    EXPECT_EQ(hook.sent(), 0u);
}

TEST_F(UdpSocketTest, SenderTextNobodyTakesIsFreed)
{
    a->open_udp("127.0.0.1", 0);
    b->open_udp("127.0.0.1", 0);
    char area[8];
    // No done callback and no hook: the object frees the text itself.
    a->recv_from(area, sizeof(area), nullptr);
    b->send_to("127.0.0.1", local_port(a), "1", 1, nullptr);

    // A done callback closed before its delivery ran: freed as well.
    strand_r owner;
    ASSERT_TRUE(owner.x_new_instance());
    udp_probe_t probe;
    recv_cb cb = probe.on_recv();
    // Deliveries of this callback now go through owner, which the gate below keeps busy, so the
    // completion for "2" has to queue there.
    cb.set_strand(owner);
    rt_test::gate busy;
    bas::callback<void()> hold([&busy] { busy.hold(); });
    owner.post(hold);
    ASSERT_TRUE(wait_until([&] { return busy.entered.load(); }));
    char second[8];
    a->recv_from(second, sizeof(second), cb);
    b->send_to("127.0.0.1", local_port(a), "2", 1, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rt_test::drain(a->get_strand());
    // Closing comes while the delivery is held back and before the gate opens; in the other order
    // the probe would receive the text and free it itself.
    cb.reset();
    busy.open = true;
    rt_test::drain(owner);
    EXPECT_EQ(probe.received(), 0u); // LeakSanitizer checks both texts were freed
    cb.release();
    owner.release();
}

// ---- multicast and broadcast, only inside a network namespace of our own ----

TEST_F(UdpSocketTest, MulticastAndBroadcastInsideAPrivateNetwork)
{
    udp_probe_t probe;
    // The lambda only records outcomes here; they are asserted after the skip decision.
    bool joined = false, left = false, broadcast = false;
    std::string why;
    bool ran = testsupport::inPrivateNetwork(
        [&] {
            // a was never opened, so the join itself must bind the socket whose port is used
            // below.
            joined = a->join_multicast("0.0.0.0", 0, "239.255.7.7");
            b->open_udp("127.0.0.1", 0);
            if (!joined)
                return;
            char area[16];
            a->recv_from(area, sizeof(area), probe.on_recv());
            b->send_to("239.255.7.7", local_port(a), "group", 5, nullptr);
            wait_until([&] { return probe.received() == 1; });
            left = a->leave_multicast("239.255.7.7");

            udp_socket_r listener;
            listener.x_new_instance();
            listener->open_udp(nullptr, 0);
            broadcast = b->set_broadcast("127.0.0.1", 0);
            char bytes[16];
            listener->recv_from(bytes, sizeof(bytes), probe.on_recv());
            b->send_to("127.255.255.255", local_port(listener), "all", 3, nullptr);
            wait_until([&] { return probe.received() == 2; });
            strand_r strand = listener->get_strand();
            // TearDown covers only a and b, so this local socket is closed here.
            run_on(strand, [&] { listener->close_udp(); });
            listener.release();
        },
        &why);
    if (!ran)
        GTEST_SKIP() << "multicast and broadcast need a private network namespace: " << why;
    EXPECT_TRUE(joined);
    // Fatal, because the checks below index both records.
    ASSERT_EQ(probe.received(), 2u);
    EXPECT_EQ(probe.got[0].bytes, 5u);
    EXPECT_EQ(probe.got[0].sender, "127.0.0.1");
    EXPECT_TRUE(left);
    EXPECT_FALSE(a->leave_multicast("239.255.7.7")); // no longer a member
    EXPECT_TRUE(broadcast);
    EXPECT_EQ(probe.got[1].bytes, 3u);
}

} // namespace
