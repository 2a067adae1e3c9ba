// NAT traversal end to end: the attempt, the module and its client against
// the NAT server peer, whose camera-side endpoint carries the race's
// connection to a simulated camera.

#include "ConnectTestSupport.h"
#include "NatTestSupport.h"

#include "device/connect_errors.h"
#include "device/nat_connect_t.h"
#include "nat2/nat2_t.h"
#include "nat2/pj2/connecter.h"
#include "nat2/pj2/nat_trav.h"
#include "net/zq_v1_protocol.h"
#include "peers/CameraSim.h"
#include "peers/NatServerSim.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

using namespace connect_test;
using peers::CameraSim;
using peers::NatServerSim;

namespace {

// Before any test of this process makes the traversal client.
const bool g_no_upnp = (nat_test::no_process_upnp(), true);

// Runs traversals against a NAT server peer and compares two views of each: the result the caller
// gets in rec, and the predictions, notifies and final status the server recorded. The two arrive
// independently, so each side has its own wait before it is read.
struct NatTraversalTest : ::testing::Test {
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(nat.start());
    }

    // One attempt through the module as the connection manager makes it.
    void attempt(const char* host, uint16_t port, const char* sn = "ZQ0001", int policy = 0)
    {
        nat_connect_t* n = mem_create_object<nat_connect_t>(k_nat_type_nat2);
        n->connect(host, port, "10.9.9.9", 1, "10.9.9.8", 2, static_cast<ZQConnectPolicy>(policy), sn, rec.path());
        n->release(); // the report still arrives
    }

    // One attempt on a module object of its own, with a shorter time limit.
    void attempt_limited(int limit_ms, const char* sn = "ZQ0001") { attempt_limited(limit_ms, nat.port(), rec, sn); }

    // Static, with the port and the recorder passed in, so that one test can run several
    // traversals side by side. The recorder is held by reference and has to outlive the result.
    static void attempt_limited(int limit_ms, uint16_t port, recorder_t& to, const char* sn = "ZQ0001")
    {
        nat2_t* t = nat2_t::create();
        ASSERT_NE(nullptr, t);
        // The limit is set before connect starts the attempt. It is a setting of the nat2_t
        // object, which is why this helper makes one itself instead of going through
        // nat_connect_t.
        t->set_time_limit(limit_ms);
        socket_r s;
        ASSERT_TRUE(s.x_new_instance());
        // The socket's reference travels with the call and comes back with the result.
        bas::callback<void(int, socket_r)> done([&to](int e, socket_r sock) {
            // Turns the module's two-argument result into a path report with type 2 and need_auth
            // 1, the values a nat_connect_t success shows, so one recorder serves both helpers.
            // The recorder puts the socket in a retained before the travelling reference is
            // released.
            to.path()(e, sock, 2, 1, nullptr);
            sock.release();
        });
        t->connect(s, sn, "127.0.0.1", port, "", 0, "", 0, static_cast<ZQConnectPolicy>(0), done);
        t->release();
    }

    NatServerSim nat;
    recorder_t rec;
};

// Builds a 12-byte header followed by the body; body_length counts the body alone. A 4-byte body
// such as "ping" gives 16 bytes, which is why the callers read 16 back.
std::string v1_frame(uint32_t command, const std::string& body)
{
    net::net_port_header_t h{};
    h.command = command;
    h.body_length = static_cast<uint32_t>(body.size());
    unsigned char wire[12];
    net::zq_v1_protocol::write_wire<net::zq_v1_protocol>(h, wire);
    return std::string(reinterpret_cast<char*>(wire), 12) + body;
}

} // namespace

TEST_F(NatTraversalTest, TraversalEndsInAConnectedSocketThatCarriesTheDeviceProtocol)
{
    CameraSim camera(1);
    ASSERT_TRUE(camera.start());
    camera.setEcho(true);
    ASSERT_TRUE(nat.addCamera("ZQ0001", camera.port()));

    attempt("127.0.0.1", nat.port(), "zq0001"); // the server pairs without regard to case
    ASSERT_TRUE(rec.wait(1));
    result_t r = rec.at(0);
    ASSERT_EQ(0, r.error);
    EXPECT_EQ(2, r.type);
    EXPECT_EQ(1, r.version); // still to be authenticated
    ASSERT_TRUE(r.socket);

    // A heartbeat through the traversed connection comes back from the camera.
    std::string reply = exchange(r.socket.get(), v1_frame(0xa01, "ping"), 16);
    // A failed exchange returns a 13-character text, so asking for 16 stops the test before the
    // reply is taken apart.
    ASSERT_EQ(16u, reply.size());
    EXPECT_EQ(static_cast<char>(0x80), reply[0]);
    EXPECT_EQ(static_cast<char>(0x0a), reply[2]);
    EXPECT_EQ("ping", reply.substr(12));
    EXPECT_EQ(1u, nat.cameraConnections());

    // Two predictions from one local port, on P then P+2.
    auto predicts = nat.predicts();
    ASSERT_EQ(2u, predicts.size());
    EXPECT_EQ(0, predicts[0].port_index);
    EXPECT_EQ(1, predicts[1].port_index);
    // Both predictions have to leave from the same local port, or the two ports the server sees
    // could not be compared to find how the NAT steps.
    EXPECT_EQ(predicts[0].from_port, predicts[1].from_port);
    // The serial number travels exactly as the caller wrote it; ignoring case is left to the
    // server.
    EXPECT_EQ("zq0001", predicts[0].sn);

    auto notifies = nat.notifies();
    ASSERT_EQ(1u, notifies.size());
    const NatServerSim::Notify& n = notifies[0];
    EXPECT_EQ(7, n.attr_count);
    // On loopback no NAT rewrites the port, so the predicted port is the local port itself and the
    // step between the two sightings is 0.
    EXPECT_EQ(predicts[1].from_port, n.predict.port);
    EXPECT_EQ(predicts[1].from_port, n.local.port);
    EXPECT_EQ("127.0.0.1", n.local.ip);
    EXPECT_EQ(0, n.predict_delta);
    EXPECT_EQ(7u, n.policy); // 0 is sent as 7
    EXPECT_EQ(1u, n.one);
    EXPECT_EQ("0.0.0.0", n.upnp.ip); // nothing mapped
    EXPECT_EQ(0, n.upnp.port);
    EXPECT_EQ("127.0.0.1", n.relay.ip);
    EXPECT_EQ(9768, n.relay.port);
    EXPECT_EQ("0.0.0.0", n.relayserv.ip);
    EXPECT_EQ(9768, n.relayserv.port);

    // The status report reaches the server separately from the result in rec, so it needs a wait
    // of its own.
    ASSERT_TRUE(nat.waitReports(1));
    NatServerSim::Report rep = nat.reports()[0];
    EXPECT_EQ(0u, rep.status);
    EXPECT_EQ(1u, rep.one);
    EXPECT_EQ("zq0001", rep.sn);
    EXPECT_EQ("127.0.0.1", rep.text_a);
    EXPECT_EQ("127.0.0.1", rep.text_b);
    EXPECT_LT(rep.elapsed_ms, 10000u);
    EXPECT_TRUE(rec.quiet(1));
}

TEST_F(NatTraversalTest, CameraThatConnectsToThePredictedPortIsTakenByTheRace)
{
    CameraSim camera(1);
    ASSERT_TRUE(camera.start());
    camera.setEcho(true);
    // The camera's port does not listen, so the race's own connects are
    // refused and dropped; the camera's connect reaches the race's listener.
    ASSERT_TRUE(nat.addCamera("ZQ0001", camera.port(), 1, true));
    attempt("127.0.0.1", nat.port());
    ASSERT_TRUE(rec.wait(1));
    ASSERT_EQ(0, rec.at(0).error);
    ASSERT_TRUE(rec.at(0).socket);
    std::string reply = exchange(rec.at(0).socket.get(), v1_frame(0xa01, "pong"), 16);
    EXPECT_EQ("pong", reply.substr(12));
    EXPECT_EQ(1u, nat.cameraConnections());
    EXPECT_TRUE(rec.quiet(1));
}

TEST_F(NatTraversalTest, PolicyTravelsAsGivenExceptZero)
{
    // The notify is sent before the server refuses, so the policy can be read without any camera
    // or race.
    nat.setMode(NatServerSim::Mode::refuse);
    attempt("127.0.0.1", nat.port(), "ZQ0001", 3);
    ASSERT_TRUE(rec.wait(1));
    ASSERT_TRUE(nat.waitNotifies(1));
    EXPECT_EQ(3u, nat.notifies()[0].policy);
}

TEST_F(NatTraversalTest, RefusalEndsTheTraversalWithStatusTwo)
{
    struct row {
        const char* name;
        NatServerSim::Mode mode;
        bool with_camera;
    } rows[] = {
        {"server refuses", NatServerSim::Mode::refuse, true},
        {"no camera under that serial number", NatServerSim::Mode::pair, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A server for each row, so that reports()[0] and the count of notifies belong to that row
        // alone.
        NatServerSim server;
        ASSERT_TRUE(server.start());
        server.setMode(r.mode);
        if (r.with_camera) {
            // The serial number is registered here so that the refusal comes from the server's
            // mode and not from a missing camera. The port may be dead because no race is started.
            ASSERT_TRUE(server.addCamera("ZQ0001", closed_port()));
        }
        recorder_t one;
        nat_connect_t* n = mem_create_object<nat_connect_t>(k_nat_type_nat2);
        n->connect("127.0.0.1", server.port(), "", 0, "", 0, static_cast<ZQConnectPolicy>(0), "ZQ0001", one.path());
        n->release();
        ASSERT_TRUE(one.wait(1));
        EXPECT_EQ(k_err_nat_failed, one.at(0).error);
        EXPECT_EQ(2, one.at(0).type);
        ASSERT_TRUE(server.waitReports(1));
        EXPECT_EQ(2u, server.reports()[0].status);
        EXPECT_EQ(1u, server.notifies().size());
        EXPECT_TRUE(one.quiet(1));
    }
}

TEST_F(NatTraversalTest, SilentServerEndsAtTheTimeLimitWithStatusOne)
{
    nat.setMode(NatServerSim::Mode::silent);
    auto started = std::chrono::steady_clock::now();
    attempt_limited(300);
    ASSERT_TRUE(rec.wait(1));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(k_err_nat_failed, rec.at(0).error);
    // The bound is 290 for a limit of 300: 10 ms are left for timer rounding. It proves that the
    // failure came from the limit and not from an earlier error.
    EXPECT_GE(took, std::chrono::milliseconds(290));
    ASSERT_TRUE(nat.waitReports(1));
    EXPECT_EQ(1u, nat.reports()[0].status);
    EXPECT_EQ(1u, nat.predicts().size()); // never answered, never asked again
    EXPECT_TRUE(rec.quiet(1));
}

TEST_F(NatTraversalTest, ControlLinkFailuresReportStatusFour)
{
    // The server closes at the first record; then no server at all.
    nat.setMode(NatServerSim::Mode::close);
    attempt("127.0.0.1", nat.port());
    ASSERT_TRUE(rec.wait(1));
    EXPECT_EQ(k_err_nat_failed, rec.at(0).error);

    attempt("127.0.0.1", closed_port());
    // Both attempts report into the same recorder, so the second result is awaited as number 2 and
    // read at index 1.
    ASSERT_TRUE(rec.wait(2));
    EXPECT_EQ(k_err_nat_failed, rec.at(1).error);
    EXPECT_TRUE(rec.quiet(2));
}

TEST_F(NatTraversalTest, UnusableServerHostFailsBeforeAnyConnection)
{
    // A host name, an empty text and a malformed address: each has to end in one failure report,
    // where the direct path stays silent when it has no host.
    for (const char* host : {"natserver", "", "1.2.3:4"}) {
        SCOPED_TRACE(host);
        recorder_t one;
        nat_connect_t* n = mem_create_object<nat_connect_t>(k_nat_type_nat2);
        n->connect(host, nat.port(), "", 0, "", 0, static_cast<ZQConnectPolicy>(0), "ZQ0001", one.path());
        n->release();
        ASSERT_TRUE(one.wait(1));
        EXPECT_EQ(k_err_nat_failed, one.at(0).error);
    }
    // The port given belongs to a running server, so an empty list shows that the host was turned
    // down before anything was sent.
    EXPECT_TRUE(nat.predicts().empty());
}

TEST_F(NatTraversalTest, RaceWonAfterTheTimeLimitIsNotReportedAgain)
{
    CameraSim camera(1);
    ASSERT_TRUE(camera.start());
    ASSERT_TRUE(nat.addCamera("ZQ0001", camera.port()));
    nat.setStartDelay(450); // the race waits this long; the link's limit ends first
    attempt_limited(250);
    ASSERT_TRUE(rec.wait(1));
    EXPECT_EQ(k_err_nat_failed, rec.at(0).error);
    ASSERT_TRUE(nat.waitReports(1));
    EXPECT_EQ(1u, nat.reports()[0].status);
    // The race still connects, and its late winner is closed, not reported.
    EXPECT_TRUE(rec.quiet(1, 1500));
    // One connection at the camera proves that the race really ran and won. Without this check the
    // silence above could also mean that nothing had happened.
    EXPECT_EQ(1u, nat.cameraConnections());
}

TEST_F(NatTraversalTest, StreamingServerEndsItsLinkAtTheLimitWhileOtherTraversalsKeepTheirOwn)
{
    using clock = std::chrono::steady_clock;
    // Reaching 1000 streamed records and then the other traversal's 300 ms must together fit into
    // these 1500 ms, or the streamed link ends first and the check for zero results fails.
    constexpr int k_streamed_limit_ms = 1500;
    constexpr int k_other_limit_ms = 300;
    struct row {
        const char* name;
        NatServerSim::Stream what;
        std::vector<const char*> logged_once;
    } rows[] = {
        {"records for another serial number",
         NatServerSim::Stream::foreign,
         {"message tsx_id error", "xstun_msg_peer_decode failed", "receive UNKNOWN message"}},
        {"PING-PONG answers", NatServerSim::Stream::pingpong, {"receive PING-PONG"}},
    };
    nat.setMode(NatServerSim::Mode::silent); // the other traversal's server
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        NatServerSim streaming;
        ASSERT_TRUE(streaming.start());
        streaming.setMode(NatServerSim::Mode::stream);
        streaming.setStream(r.what);
        // Made afresh for each row before any traversal starts: construction empties the shared
        // list of lines, so the counts below cover this row only.
        nat_test::log_capture_t log(true);
        recorder_t streamed, other;

        const auto started = clock::now();
        attempt_limited(k_streamed_limit_ms, streaming.port(), streamed);
        // Once the stream runs, a traversal to a server that never answers.
        while (streaming.flooded() < 1000 && clock::now() - started < std::chrono::seconds(20))
            pj_thread_sleep(5);
        // The loop also ends after 20 s, so this tells a stream that is running from one that
        // never got going.
        ASSERT_GE(streaming.flooded(), 1000u);
        const auto other_started = clock::now();
        attempt_limited(k_other_limit_ms, nat.port(), other);

        // It ends at its own limit, long before the streamed link's.
        ASSERT_TRUE(other.wait(1, 30000));
        const auto other_took = clock::now() - other_started;
        EXPECT_EQ(k_err_nat_failed, other.at(0).error);
        EXPECT_GE(other_took, std::chrono::milliseconds(k_other_limit_ms - 10));
        // Read right after the other result: the streamed link must still be open, which shows
        // that the two links were served side by side.
        EXPECT_EQ(0u, streamed.size()) << "the other traversal waited for the streamed link";

        // The streamed link ends at its limit while the stream still runs.
        ASSERT_TRUE(streamed.wait(1, 30000));
        const auto took = clock::now() - started;
        EXPECT_EQ(k_err_nat_failed, streamed.at(0).error);
        EXPECT_GE(took, std::chrono::milliseconds(k_streamed_limit_ms - 10));
        // The slack of 8 s is for loaded machines; what matters is that a server which keeps
        // sending cannot put the limit off for good.
        EXPECT_LT(took, std::chrono::milliseconds(k_streamed_limit_ms + 8000));
        ASSERT_TRUE(streaming.waitReports(1));
        EXPECT_EQ(1u, streaming.reports()[0].status); // the time limit
        // The server notices the closed link some time after the result, so it gets at least 10 s
        // (2000 sleeps of 5 ms) to see its stream cut.
        for (int i = 0; i < 2000 && !streaming.streamCut(); ++i)
            pj_thread_sleep(5);
        EXPECT_TRUE(streaming.streamCut()) << "the stream ended before the link";

        // One line for the whole stream, and a bounded log.
        for (const char* line : r.logged_once)
            EXPECT_EQ(1u, log.count(line)) << line;
        // The first record of a kind is logged by its own line; later ones share this single line,
        // whatever their number or kind.
        EXPECT_EQ(1u, log.count("more records of kinds logged already on this link"));
        // The capture is process-wide, so the lines of the other traversal count towards these 20
        // as well.
        EXPECT_LT(log.size(), 20u) << log.all();
        EXPECT_TRUE(streamed.quiet(1));
        EXPECT_TRUE(other.quiet(1));
    }
}

TEST(NatRaceTest, ConnectTargetsFollowTheDevicesDelta)
{
    struct row {
        int16_t delta;
        uint16_t port;
        // Target k is port + k * delta for k = 1 to 3: 40000 with -2 gives 39998, 39996, 39994.
        // Delta 0 gives the port itself, once. Delta 2 is used as 1, so from 65535 the sums 65536,
        // 65537, 65538 wrap to 0, 1, 2.
        std::vector<uint16_t> targets;
    } rows[] = {
        {0, 40000, {40000}},
        {5, 40000, {40001, 40002, 40003}}, // above 1: used as 1
        {1, 40000, {40001, 40002, 40003}},
        {-2, 40000, {39998, 39996, 39994}},
        {2, 65535, {0, 1, 2}}, // 16-bit
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.delta);
        pj_uint16_t ports[NAT_TRAV_CONNECTS] = {};
        int n = nat_trav_targets(r.delta, r.port, ports);
        // Built from the first n entries, so a wrong count fails just as a wrong port does.
        EXPECT_EQ(std::vector<uint16_t>(ports, ports + n), r.targets);
    }
}

namespace {

void ignore_result(connecter*, pj_int64_t, trav_status_t, void*) {}

// The client of the race tests, whose results go nowhere.
xstun_client_t* race_client()
{
    // Created on first use and then shared by the tests that ask for it, so each has to take its
    // own links and sockets off it again. Null if creation failed, which the callers check.
    static xstun_client_t* client = xstun_client_create(&ignore_result, nullptr, 0, nullptr);
    return client;
}

// Takes the port in host order. Port 0 lets the system choose a free one at bind.
pj_sockaddr_in loopback_addr(uint16_t port = 0)
{
    pj_sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Counts the calling thread only: time asleep in select costs nothing, and the work of the
// client's other threads does not blur the figure.
double thread_cpu_ms()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

} // namespace

TEST(NatRaceTest, RefusedConnectsAreDroppedInsteadOfSpinning)
{
    xstun_client_t* client = race_client();
    ASSERT_NE(nullptr, client);
    // Ports held by bound sockets that never listen: connects to them are refused.
    pj_sockaddr_in local = loopback_addr();
    pj_sock_t held[2];
    uint16_t refused[2];
    for (int i = 0; i < 2; ++i) {
        // The sockets stay open for the whole race, so the two ports remain taken and nobody else
        // can start listening on them.
        held[i] = trv_socket_tcp(&local);
        ASSERT_NE(PJ_INVALID_SOCKET, held[i]);
        pj_sockaddr_in a{};
        int len = sizeof(a);
        pj_sock_getsockname(held[i], &a, &len);
        refused[i] = pj_ntohs(a.sin_port);
    }
    xstun_peer_info peer{};
    xstun_addr_set(&peer.predict, "127.0.0.1", refused[0]);
    xstun_addr_set(&peer.upnp, "127.0.0.1", refused[1]);
    nat_trav_t* trav = nat_trav_new(client, &peer, &local, nullptr);
    ASSERT_NE(nullptr, trav);
    // The race blocks this thread for up to 400 ms. Asleep in select it uses hardly any processor
    // time; spinning it would use close to all 400, well over the 150 allowed below.
    trav->budget_ms = 400;
    trav->step_ms = 1;
    trav->mode = 1;
    double cpu = thread_cpu_ms();
    EXPECT_EQ(PJ_INVALID_SOCKET, nat_trav_statr(trav));
    EXPECT_LT(thread_cpu_ms() - cpu, 150.0) << "select spun on refused sockets";
    // A refused socket stays ready for select, which would then return at once every time. Closing
    // it and marking its slot invalid is what lets the race sleep.
    EXPECT_EQ(PJ_INVALID_SOCKET, trav->sock[0]);
    EXPECT_EQ(PJ_INVALID_SOCKET, trav->upnp_sock);
    nat_trav_destory(trav);
    for (pj_sock_t fd : held)
        pj_sock_close(fd);
}

namespace {

// A CTRLLED-INFO record for sn whose device predicts only the given port.
xstun_msg ctrlled_info(const char* sn, uint16_t predict_port)
{
    xstun_msg msg;
    xstun_msg_init(&msg, XSTUN_CTRLLED_INFO, sn, static_cast<int>(strlen(sn)));
    xstun_attr a{};
    // The port goes to offset 2 and the address to offset 4, both in network byte order: port
    // 40000, which is 0x9C40, is stored as 9C 40.
    a.type = XSTUN_ATTR_PREDICT;
    a.value[1] = 1;
    uint16_t port = htons(predict_port);
    memcpy(a.value + 2, &port, 2);
    uint32_t ip = htonl(INADDR_LOOPBACK);
    memcpy(a.value + 4, &ip, 4);
    xstun_msg_add_attr(&msg, &a);
    return msg;
}

} // namespace

TEST(NatRaceTest, RaceTimesComeFromTheLinkAndTheClientCountsRunningRaces)
{
    xstun_client_t* client = race_client();
    ASSERT_NE(nullptr, client);
    pj_sockaddr_in server = loopback_addr(9); // never connected: the record is handed in directly

    pj_lock_acquire(client->lock);
    // The link is created but not started, so no control connection runs and the test alone
    // decides when a record reaches it.
    connecter* link = ctrling_connect(client, nullptr, &server, 60000);
    pj_lock_release(client->lock);
    ASSERT_NE(nullptr, link);
    // The defaults, unless set.
    EXPECT_EQ(5000, link->race_times.budget_ms);
    EXPECT_EQ(500, link->race_times.max_wait_ms);
    EXPECT_EQ(100, link->race_times.step_ms);

    // A device port that refuses leaves the race only its listener: it
    // selects for its whole budget, which is the link's.
    pj_sockaddr_in local = loopback_addr();
    pj_sock_t held = trv_socket_tcp(&local);
    ASSERT_NE(PJ_INVALID_SOCKET, held);
    pj_sockaddr_in a{};
    int len = sizeof(a);
    pj_sock_getsockname(held, &a, &len);
    link->local = local; // the race listens on a port of its own
    connecter_set_sn(link, "ZQ0001");
    // A budget of 30 ms against the default 5000, far enough apart for the wait below to tell
    // which one the race used.
    const nat_trav_times times{30, 0, 0};
    connecter_set_race_times(link, &times);

    auto started = std::chrono::steady_clock::now();
    pj_lock_acquire(client->lock);
    xstun_msg info = ctrlled_info("ZQ0001", pj_ntohs(a.sin_port));
    EXPECT_EQ(PJ_FALSE, ctrling_hand_msg(&info, link));
    // Handing in the record is what starts the race, and the client counts it from that moment.
    EXPECT_EQ(1, xstun_client_races(client));
    pj_lock_release(client->lock);
    // Gives up after 4 s, before the default budget of 5 s is over: a race that ignored the link's
    // times would still be counted then.
    while (xstun_client_races(client) > 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(4))
        pj_thread_sleep(5);
    EXPECT_EQ(0, xstun_client_races(client)) << "the race kept the default budget of 5 s";

    pj_lock_acquire(client->lock);
    connecter_destroy(link);
    pj_lock_release(client->lock);
    // Closed only now, so that the device's port kept refusing for as long as the race ran.
    pj_sock_close(held);
}

namespace {

// What the flood client's result callback saw of its link (under its lock).
struct link_outcome {
    bool done = false;
    // Starts at a value the test does not expect, so an outcome nobody filled in cannot pass for a
    // refusal.
    trav_status_t status = TRAV_CONNECTED;
    pj_uint32_t notifies = 0;
    pj_uint32_t repeats = 0;
    pj_size_t send_peak = 0;
};
// The client is created with no user data, so its callback leaves the outcome here. Read and write
// it only under the client's lock.
link_outcome g_outcome;

void keep_outcome(connecter* link, pj_int64_t fd, trav_status_t status, void*)
{
    // A connected socket handed to the callback is its to close; a negative fd means there is
    // none.
    if (fd >= 0)
        pj_sock_close(fd);
    g_outcome.done = true;
    g_outcome.status = status;
    g_outcome.notifies = link->notifies;
    g_outcome.repeats = link->predict_repeats;
    g_outcome.send_peak = link->send_peak;
    // The counters are copied out first because the link is gone after this call. The test
    // therefore must not touch its link pointer once it has let go of the lock.
    connecter_destroy(link);
}

xstun_client_t* outcome_client()
{
    // A client of its own, because the result callback is fixed when the client is created and
    // race_client's drops the results.
    static xstun_client_t* client = xstun_client_create(&keep_outcome, nullptr, 0, nullptr);
    return client;
}

} // namespace

TEST(NatControlLinkTest, FloodedAnswersAreAnsweredOnceWithoutQueueingOrLoggingPerCopy)
{
    xstun_client_t* client = outcome_client();
    ASSERT_NE(nullptr, client);
    constexpr size_t k_copies = 40000;
    struct row {
        const char* name;
        int flooded; // 0: on P, 1: on P+2
        // The first copy is the answer itself and the others are repeats, so 40000 copies count as
        // 39999.
        pj_uint32_t repeats;
    } rows[] = {
        {"the second answer copied: one NOTIFY-CONTROLLED", 1, k_copies - 1},
        {"the first answer copied: one reconnect, the copies left unread", 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        NatServerSim server;
        ASSERT_TRUE(server.start());
        server.setMode(NatServerSim::Mode::flood);
        server.setFlood(r.flooded, k_copies);
        nat_test::log_capture_t log;

        pj_sockaddr_in addr = loopback_addr(server.port());
        // Held until the link is started: the callback runs under this lock, so it cannot write an
        // outcome before the old one is cleared and the link is set up.
        pj_lock_acquire(client->lock);
        g_outcome = link_outcome{};
        connecter* link = ctrling_connect(client, nullptr, &addr, 60000);
        if (link) {
            connecter_set_sn(link, "ZQ0001");
            connecter_set_relay(link, "127.0.0.1", 9768, 0);
        }
        // A failed creation becomes an error code here, so the assertion, which leaves the
        // function, comes after the lock is released.
        pj_status_t started = link ? connecter_start(link) : PJ_EINVAL;
        pj_lock_release(client->lock);
        ASSERT_EQ(PJ_SUCCESS, started);

        // The refusal behind the copies ends the link: every copy before it was read.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        link_outcome seen;
        do {
            pj_thread_sleep(5);
            pj_lock_acquire(client->lock);
            // Works on a copy taken under the lock, so the checks below read one consistent
            // outcome.
            seen = g_outcome;
            pj_lock_release(client->lock);
        } while (!seen.done && std::chrono::steady_clock::now() < until);
        ASSERT_TRUE(seen.done);
        EXPECT_EQ(TRAV_REFUSED, seen.status);
        EXPECT_EQ(1u, seen.notifies);
        EXPECT_EQ(r.repeats, seen.repeats);
        // At most one message was ever waiting to go out: the copies did not each queue a reply.
        EXPECT_LE(seen.send_peak, static_cast<pj_size_t>(XSTUN_MSG_SIZE));
        EXPECT_EQ(2u, server.predicts().size());
        EXPECT_EQ(1u, log.count("SEND xstun_create_msg_notify_ctrolled"));
        EXPECT_EQ(r.repeats ? 1u : 0u, log.count("PREDICT answer repeated"));
        EXPECT_LT(log.size(), 20u) << "lines of one traversal, not of each copy";
        if (r.flooded == 1) {
            // Only this row reads all the copies. In the other the link moves to a new connection
            // and leaves them unread, so the server need not get them all out.
            EXPECT_EQ(k_copies, server.flooded());
        }
    }
}

namespace {

// Leaves no remainder, so each read starts with an empty buffer, and returns true to keep the
// socket reading. The user data is the test's counter.
pj_bool_t count_read(pj_activesock_t* a, void*, pj_size_t, pj_status_t, pj_size_t* remainder)
{
    ++*static_cast<int*>(pj_activesock_get_user_data(a));
    *remainder = 0;
    return PJ_TRUE;
}

pj_bool_t count_datagram(pj_activesock_t* a, void*, pj_size_t, const void*, int, pj_status_t)
{
    ++*static_cast<int*>(pj_activesock_get_user_data(a));
    return PJ_TRUE;
}

} // namespace

TEST(NatIoQueueTest, AReadySocketIsReadOneBufferPerPoll)
{
    // A queue polled only here; queues live as long as the process.
    static pj_caching_pool cp;
    static pj_pool_t* pool = nullptr;
    // The queue is set up once, at first use, and stays null if the pool or the queue could not be
    // made. The pool's factory is static too because the pool depends on it.
    static pj_ioqueue_t* queue = [] {
        pj_caching_pool_init(&cp, nullptr, 0);
        pj_ioqueue_t* q = nullptr;
        pool = pj_pool_create(&cp.factory, "ioqueue_test", 4096, 1024, nullptr);
        return pool && pj_ioqueue_create(pool, 16, &q) == PJ_SUCCESS ? q : nullptr;
    }();
    ASSERT_NE(nullptr, queue);
    constexpr int k_waiting = 16;
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        SCOPED_TRACE(type == SOCK_STREAM ? "stream" : "datagrams");
        int pair[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair));
        char record[XSTUN_MSG_SIZE] = {};
        // All 16 records wait in the socket before the first poll, so a reader that loops until
        // empty would take them in one go.
        for (int i = 0; i < k_waiting; ++i)
            ASSERT_EQ(static_cast<ssize_t>(sizeof(record)), ::send(pair[1], record, sizeof(record), 0));
        int reads = 0;
        pj_activesock_cb cb{};
        cb.on_data_read = &count_read;
        cb.on_data_recvfrom = &count_datagram;
        pj_activesock_t* asock = nullptr;
        ASSERT_EQ(PJ_SUCCESS, pj_activesock_create(nullptr, pair[0], type, nullptr, queue, &cb, &reads, &asock));
        // The read size equals the record size, so on the stream too, where records have no
        // borders, 16 records make 16 reads.
        ASSERT_EQ(PJ_SUCCESS, pj_activesock_start_read(asock, nullptr, XSTUN_MSG_SIZE, 0));
        // Everything waiting is taken, a buffer's worth per poll: the poller's
        // timers and other sockets come between.
        const pj_time_val now{0, 0};
        for (int poll = 1; poll <= k_waiting; ++poll) {
            EXPECT_EQ(1, pj_ioqueue_poll(queue, &now));
            // After poll 5 exactly 5 records have been read. Draining the socket in one poll would
            // show 16 here at poll 1.
            EXPECT_EQ(poll, reads);
        }
        EXPECT_EQ(0, pj_ioqueue_poll(queue, &now));
        EXPECT_EQ(k_waiting, reads);
        // This closes pair[0] as well, so only the far end is left to close by hand.
        pj_activesock_close(asock);
        ::close(pair[1]);
    }
}

TEST(NatControlLinkTest, SendsToAPeerThatReadsNothingStopAtTheBound)
{
    xstun_client_t* client = race_client();
    ASSERT_NE(nullptr, client);
    // A connection whose far end reads nothing until told to; small buffers fill fast.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    pj_sockaddr_in addr = loopback_addr();
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    ASSERT_EQ(0, ::listen(listener, 1));
    socklen_t len = sizeof(addr);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    pj_sock_t fd = PJ_INVALID_SOCKET;
    ASSERT_EQ(PJ_SUCCESS, pj_sock_socket(pj_AF_INET(), SOCK_STREAM, 0, &fd));
    int small = 4096;
    ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    // The listener's backlog completes the connection, so one thread can connect first and accept
    // afterwards.
    ASSERT_EQ(PJ_SUCCESS, pj_sock_connect(fd, &addr, sizeof(addr)));
    int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));

    pj_activesock_cb cb{};
    pj_activesock_t* asock = nullptr;
    // Attached to the client's queue, whose own polling sends what is pending; the test never
    // polls here.
    ASSERT_EQ(PJ_SUCCESS, pj_activesock_create(nullptr, fd, SOCK_STREAM, nullptr, client->ioqueue, &cb, nullptr,
                                               &asock));
    char record[XSTUN_MSG_SIZE] = {};
    pj_status_t status = PJ_SUCCESS;
    pj_size_t most = 0;
    pj_lock_acquire(client->lock);
    // PJ_EPENDING means the record was taken and waits, so the loop goes on. The cap of 100000
    // ends the test even if sends were never turned down.
    for (int i = 0; i < 100000 && (status == PJ_SUCCESS || status == PJ_EPENDING); ++i) {
        pj_ssize_t size = sizeof(record);
        status = pj_activesock_send(asock, nullptr, record, &size, 0);
        most = std::max(most, pj_activesock_get_pending(asock));
    }
    pj_lock_release(client->lock);
    EXPECT_EQ(PJ_STATUS_FROM_OS(ENOBUFS), status);
    EXPECT_LE(most, static_cast<pj_size_t>(PJ_ACTIVESOCK_MAX_PENDING));
    // A record is turned down only when it no longer fits, so the highest fill lies less than one
    // record below the bound. A lower peak would mean sends stopped too early.
    EXPECT_GT(most, static_cast<pj_size_t>(PJ_ACTIVESOCK_MAX_PENDING - XSTUN_MSG_SIZE));

    // Once the peer reads, what waited goes out and sends are taken again.
    char sink[65536];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The peer reads without blocking and sleeps 1 ms when nothing is there, which gives the
    // client's thread time to send more.
    while (pj_activesock_get_pending(asock) > 0 && std::chrono::steady_clock::now() < until)
        if (::recv(peer, sink, sizeof(sink), MSG_DONTWAIT) <= 0)
            pj_thread_sleep(1);
    EXPECT_EQ(0u, pj_activesock_get_pending(asock));
    pj_ssize_t size = sizeof(record);
    pj_lock_acquire(client->lock);
    // Shows that the refusal was not lasting: with the queue empty again, a record may go out at
    // once or wait, and both count as taken.
    status = pj_activesock_send(asock, nullptr, record, &size, 0);
    pj_lock_release(client->lock);
    EXPECT_TRUE(status == PJ_SUCCESS || status == PJ_EPENDING) << status;

    pj_activesock_close(asock);
    ::close(peer);
    ::close(listener);
}
