// The relay path against the relay peer: acceptance, refusal, redirects,
// time limits and replies the relay should never send.

#include "ConnectTestSupport.h"

#include "device/auth_message.h"
#include "device/connect_errors.h"
#include "device/relay_connect_t.h"
#include "peers/RelaySim.h"

#include <gtest/gtest.h>

#include <optional>

using namespace connect_test;
using peers::RelaySim;

namespace {

// Runs relay connect attempts against simulated relays on the loopback address and checks the
// single result each one reports. A test scripts the relay's answers first, then connects, then
// waits on a recorder whose path is handed to connect(). relay is the first contact, and second
// stands by as a redirect target. attempt() checks for exactly one report and reads entry 0 of
// rec, so tests that make further attempts give each its own recorder_t.
struct RelayConnectTest : ::testing::Test {
    // A fatal failure here makes gtest skip the test body, so no test runs against a relay that
    // did not start.
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(relay.start());
        ASSERT_TRUE(second.start());
    }

    // One attempt to host:port; waits for its one report.
    result_t attempt(uint16_t port, int connect_ms = 10000, int reply_ms = 20000)
    {
        relay_connect_t* r = mem_create_object<relay_connect_t>();
        r->set_timing(connect_ms, reply_ms);
        auth_info_t auth = guest_login();
        r->connect("127.0.0.1", port, rec.path(), &auth, 0);
        r->release(); // the attempt keeps itself while it runs
        EXPECT_TRUE(rec.wait(1));
        EXPECT_TRUE(rec.quiet(1, 100)) << "one report only";
        // The EXPECT checks above do not leave the function, and ASSERT cannot be used where a
        // value is returned. The size check keeps at(0) from being called on an empty recorder
        // after a timeout.
        return rec.size() ? rec.at(0) : result_t();
    }

    RelaySim relay;
    RelaySim second;
    recorder_t rec;
};

} // namespace

TEST_F(RelayConnectTest, AcceptedSocketComesWithTheRelaysText)
{
    relay.push(RelaySim::acceptVersion(2));
    result_t r = attempt(relay.port());
    EXPECT_EQ(0, r.error);
    EXPECT_TRUE(r.socket);
    EXPECT_EQ(3, r.type);
    EXPECT_EQ(0, r.version); // need_auth: already answered
    EXPECT_NE(std::string::npos, r.text.find("<Ver>2.0</Ver>"));
    ASSERT_TRUE(relay.waitRequests(1));
    EXPECT_EQ("2.0", relay.requests()[0].ver);
    EXPECT_EQ("ZQ0001", relay.requests()[0].sn);
}

TEST_F(RelayConnectTest, EmptyBodyIsDeliveredWithTheBuiltInText)
{
    relay.push(RelaySim::accept(""));
    result_t r = attempt(relay.port());
    EXPECT_EQ(0, r.error);
    EXPECT_TRUE(r.socket);
    // This comparison would follow an edit to the constant; the length check below pins it at 172
    // characters.
    EXPECT_EQ(std::string(authenticate::k_relay_builtin_reply), r.text);
    EXPECT_EQ(172u, r.text.size());
}

TEST_F(RelayConnectTest, RefusalIsReportedAsRefused)
{
    relay.push(RelaySim::refuse(7));
    result_t r = attempt(relay.port());
    EXPECT_EQ(k_err_auth_refused, r.error);
    EXPECT_FALSE(r.socket);
    EXPECT_EQ(3, r.type);
}

TEST_F(RelayConnectTest, BrokenRepliesFailWithoutOverrun)
{
    // Builds a 12-byte header of three 32-bit values, highest byte first. The shifts 24, 16, 8 and
    // 0 turn a length of 100 into the bytes 00 00 00 64.
    auto header = [](uint32_t length, uint32_t param) {
        std::string h;
        for (uint32_t v : {1549u | 0x80000000u, length, param})
            for (int s = 24; s >= 0; s -= 8)
                h.push_back(static_cast<char>(v >> s));
        return h;
    };
    // The second row sends no body at all and still expects k_err_connect_failed, not the 2 of a
    // cut-off stream, so an oversized length must be rejected from the header. Four NUL bytes
    // count as an empty text and fail, unlike the empty body above that gets the built-in text.
    // The fourth row promises 100 bytes and sends 5; the fifth ends inside the header.
    struct row {
        RelaySim::Script script;
        int error;
    } rows[] = {
        {RelaySim::raw(header(authenticate::k_auth_reply_max + 1, 0) + std::string(600, 'x')), k_err_connect_failed},
        {RelaySim::raw(header(0xffffffffu, 0)), k_err_connect_failed},
        {RelaySim::raw(header(4, 0) + std::string(4, '\0')), k_err_connect_failed}, // empty text
        {RelaySim::raw(header(100, 0) + "short"), 2},                               // cut off: end of stream
        {RelaySim::raw("\x01\x02"), 2},
        {RelaySim::close(), 2},
    };
    for (auto& r : rows) {
        recorder_t one;
        relay.push(r.script);
        relay_connect_t* a = mem_create_object<relay_connect_t>();
        auth_info_t auth = guest_login();
        a->connect("127.0.0.1", relay.port(), one.path(), &auth, 0);
        a->release();
        ASSERT_TRUE(one.wait(1));
        EXPECT_EQ(r.error, one.at(0).error);
        EXPECT_FALSE(one.at(0).socket);
        EXPECT_TRUE(one.quiet(1, 50));
    }
}

TEST_F(RelayConnectTest, LongReplyWithinTheCapIsReadWhole)
{
    // The body is 28 + 4000 + 16 = 4044 characters, so k_auth_reply_max has to stay at least that
    // large for this test to pass.
    std::string body = "<Message><Ver>2.0</Ver><Pad>" + std::string(4000, 'p') + "</Pad></Message>";
    relay.push(RelaySim::accept(body));
    result_t r = attempt(relay.port());
    EXPECT_EQ(0, r.error);
    EXPECT_EQ(body, r.text);
}

TEST_F(RelayConnectTest, RedirectCases)
{
    // redirect() takes an address and port, then a local address and port. Equal pairs collapse
    // into one target, which is why the fourth row reaches second just once. A port without an
    // address is no redirect, so the first relay's own socket is delivered, while an address
    // without a port is tried and refused.
    const std::string h = "127.0.0.1";
    uint16_t p1 = second.port();
    struct row {
        const char* name;
        RelaySim::Script first;
        size_t second_connections; // connections the second relay sees
        int error;
    } rows[] = {
        {"equal addr and port: one target", RelaySim::redirect(h, p1, h, p1), 1, 0},
        {"only addr_local", RelaySim::redirect(std::nullopt, std::nullopt, h, p1), 1, 0},
        {"equal addr, other port: two targets, the first fails", RelaySim::redirect(h, closed_port(), h, p1), 1, 0},
        {"two targets, both refuse", RelaySim::redirect(h, p1, h, p1 /*same*/), 1, k_err_auth_refused},
        {"neither address: accepted as is", RelaySim::redirect(std::nullopt, p1), 0, 0},
        {"addr without port: port 0 fails", RelaySim::redirect(h, std::nullopt), 0, ECONNREFUSED},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        recorder_t one;
        // second serves all rows and its count keeps growing, so each row checks the difference.
        size_t before = second.connectionsAccepted();
        relay.push(r.first);
        // The row's expected error selects what second answers; it has no effect in rows that
        // never reach second.
        second.setDefault(r.error == k_err_auth_refused ? RelaySim::refuse() : RelaySim::acceptVersion(1));
        relay_connect_t* a = mem_create_object<relay_connect_t>();
        auth_info_t auth = guest_login();
        a->connect(h.c_str(), relay.port(), one.path(), &auth, 0);
        a->release();
        ASSERT_TRUE(one.wait(1));
        EXPECT_TRUE(one.quiet(1, 50));
        result_t got = one.at(0);
        EXPECT_EQ(r.error, got.error);
        EXPECT_EQ(r.error == 0, static_cast<bool>(got.socket));
        EXPECT_EQ(3, got.type);
        EXPECT_EQ(before + r.second_connections, second.connectionsAccepted());
        if (r.second_connections) {
            // The target got the same authentication message.
            auto reqs = second.requests();
            ASSERT_FALSE(reqs.empty());
            EXPECT_EQ("ZQ0001", reqs.back().sn);
        }
    }
}

TEST_F(RelayConnectTest, RedirectTargetsAreTriedFirstInFirstOut)
{
    RelaySim third;
    ASSERT_TRUE(third.start());
    const std::string h = "127.0.0.1";
    // relay -> (second, third); second -> (relay again): third is tried
    // before the target second added.
    relay.push(RelaySim::redirect(h, second.port(), h, third.port()));
    // The queue goes from (second, third) to (third, relay) at this answer. Third refuses, which
    // does not end the attempt while a target is left, and relay then accepts. Were the newest
    // target taken first, relay would accept before third was contacted, and third's count would
    // be 0.
    second.push(RelaySim::redirect(h, relay.port()));
    third.push(RelaySim::refuse());
    relay.push(RelaySim::acceptVersion(2));
    result_t r = attempt(relay.port());
    EXPECT_EQ(0, r.error);
    EXPECT_EQ(2u, relay.connectionsAccepted());
    EXPECT_EQ(1u, second.connectionsAccepted());
    EXPECT_EQ(1u, third.connectionsAccepted());
}

TEST_F(RelayConnectTest, RedirectChainsStopAfterEight)
{
    relay_connect_t* a = mem_create_object<relay_connect_t>();
    // The extra reference keeps the object alive after its report, so redirects_followed() can
    // still be read. The two releases below match creation and this retain.
    a->retain();
    // Seven redirects then an acceptance: followed to the end.
    for (int i = 0; i < 7; ++i)
        relay.push(RelaySim::redirect("127.0.0.1", relay.port()));
    relay.push(RelaySim::acceptVersion(1));
    auth_info_t auth = guest_login();
    a->connect("127.0.0.1", relay.port(), rec.path(), &auth, 0);
    ASSERT_TRUE(rec.wait(1));
    EXPECT_EQ(0, rec.at(0).error);
    EXPECT_EQ(7, a->redirects_followed());
    a->release();
    a->release();

    // A relay that redirects to itself forever ends with a failure.
    recorder_t loop;
    // The first attempt used up the eight pushed scripts, so this default now answers each
    // connection. The ninth answer is a redirect as well, but it is not followed and the attempt
    // fails.
    relay.setDefault(RelaySim::redirect("127.0.0.1", relay.port()));
    size_t before = relay.connectionsAccepted();
    relay_connect_t* b = mem_create_object<relay_connect_t>();
    b->connect("127.0.0.1", relay.port(), loop.path(), &auth, 0);
    b->release();
    ASSERT_TRUE(loop.wait(1));
    EXPECT_TRUE(loop.quiet(1, 100));
    EXPECT_EQ(k_err_connect_failed, loop.at(0).error);
    EXPECT_FALSE(loop.at(0).socket);
    EXPECT_EQ(before + 9, relay.connectionsAccepted()); // the first answer and eight redirects
}

TEST_F(RelayConnectTest, StalledRelayAndUnansweredConnectRunOutOfTime)
{
    relay.push(RelaySim::stall());
    // The connection succeeds here, so the 150 ms reply limit is the one that ends the attempt. It
    // reports k_err_connect_failed, whereas the connect limit below has its own code,
    // k_err_connect_timeout.
    result_t stalled = attempt(relay.port(), 10000, 150);
    EXPECT_EQ(k_err_connect_failed, stalled.error);
    EXPECT_FALSE(stalled.socket);

    unanswered_port_t nowhere;
    recorder_t late;
    relay_connect_t* a = mem_create_object<relay_connect_t>();
    // The short limit is now the connect one; with 20 seconds left for the reply, it alone can
    // produce the error.
    a->set_timing(150, 20000);
    auth_info_t auth = guest_login();
    a->connect("127.0.0.1", nowhere.port(), late.path(), &auth, 0);
    a->release();
    ASSERT_TRUE(late.wait(1));
    EXPECT_EQ(k_err_connect_timeout, late.at(0).error);
    EXPECT_EQ(3, late.at(0).type);
}

TEST_F(RelayConnectTest, NullHostStartsNothing)
{
    relay_connect_t* a = mem_create_object<relay_connect_t>();
    auth_info_t auth = guest_login();
    a->connect(nullptr, relay.port(), rec.path(), &auth, 0);
    a->release();
    // A null host gives no report at all, not even an error, so a caller must not wait for one.
    EXPECT_TRUE(rec.quiet(0, 100));
    EXPECT_EQ(0u, relay.connectionsAccepted());
}
