// The authentication driver over the parallel manager, against the camera
// and relay peers.

#include "ConnectTestSupport.h"

#include "device/auth_message.h"
#include "device/authenticate_t.h"
#include "device/connect2_device_t.h"
#include "device/connect_errors.h"
#include "device/nat_connect_t.h"
#include "peers/CameraSim.h"
#include "peers/NatServerSim.h"
#include "peers/RelaySim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace connect_test;
using peers::CameraSim;
using peers::NatServerSim;
using peers::RelaySim;

namespace {

// Gives each test its own relay and camera on local ports. A test fills a connect_info_t, starts
// the driver through run() or by hand, and reads the delivered results from a recorder. In those
// results type 1 is the direct path and type 3 the relay.
struct AuthenticateTest : ::testing::Test {
    // A failed assertion in here makes gtest skip the test body, so no test runs against a peer
    // that did not start.
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(relay.start());
        ASSERT_TRUE(camera.start());
    }

    // Only starts the authentication. Results arrive through rec afterwards, so a test has to wait
    // on rec before it reads one.
    void run(const connect_info_t& info, connect_timing_t timing = {}, auth_info_t auth = guest_login())
    {
        authenticate_t* a = mem_create_object<authenticate_t>();
        a->set_timing(timing);
        a->authenticate(auth, info, rec.driver());
        // Read before the release, because this function's reference is what guarantees that the
        // object is still there.
        path_count = a->path_count();
        a->release(); // pending steps keep the driver
    }

    // Puts the port in host slot 0, the direct address. paths is a bit mask: 1 allows the direct
    // path alone, 5 (1 + 4) allows the relay as well.
    connect_info_t direct_record(uint16_t port, uint32_t paths = 1)
    {
        connect_info_t info;
        set_addr(info, 0, port);
        info.mode = 1;
        info.paths = paths;
        return info;
    }

    RelaySim relay;
    CameraSim camera{2};
    recorder_t rec;
    // Stays -1 until run() has stored a real count.
    int path_count = -1;
};

} // namespace

TEST_F(AuthenticateTest, AppRecordAuthenticatesThroughTheRelayToTheCamera)
{
    relay.setDefault(RelaySim::acceptVersion(2));
    // Once the login is accepted the relay passes traffic on to this camera, which is what the
    // heartbeat below depends on.
    relay.setCamera(camera.port());
    camera.answer(0xa01, {{0x80000a01u, 0, ""}});
    run(app_record(relay.port()));
    EXPECT_EQ(1, path_count);
    ASSERT_TRUE(rec.wait(1));
    // Waiting for one result would not notice a second one; this checks that nothing follows the
    // first.
    EXPECT_TRUE(rec.quiet(1));
    result_t r = rec.at(0);
    EXPECT_EQ(0, r.error);
    ASSERT_TRUE(r.socket);
    EXPECT_EQ(2, r.version);
    EXPECT_EQ(0, r.pending);
    EXPECT_EQ(3, r.type);
    ASSERT_TRUE(relay.waitRequests(1));
    EXPECT_EQ("2.0", relay.requests()[0].ver);

    // The socket now speaks version 2 with the camera behind the relay.
    std::string heartbeat("\x00\x00\x0a\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07", 16);
    std::string answer = exchange(r.socket.get(), heartbeat, 16);
    // The answer is the request with the top bit of the command set, 0x00000a01 becoming
    // 0x80000a01, and the last word, 7, sent back unchanged.
    EXPECT_EQ(std::string("\x80\x00\x0a\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07", 16), answer);
}

// An accepted reply with an empty or unreadable body still succeeds, as version 1. A refusal keeps
// its own error code, while a reply of nothing but zero bytes and a missing reply both end as the
// general connect failure.
TEST_F(AuthenticateTest, RelayAnswersThroughTheDriver)
{
    struct row {
        const char* name;
        RelaySim::Script script;
        int error;
        int version;
    } rows[] = {
        {"accepted v1", RelaySim::acceptVersion(1), 0, 1},
        {"empty body", RelaySim::accept(""), 0, 1},
        {"not xml", RelaySim::accept("welcome"), 0, 1},
        {"refused", RelaySim::refuse(), k_err_auth_refused, 0},
        {"empty text", RelaySim::accept(std::string(3, '\0')), k_err_connect_failed, 0},
        {"stalled", RelaySim::stall(), k_err_connect_failed, 0},
    };
    connect_timing_t timing;
    // Bounds the stalled row, which ends only when the wait for a reply runs out.
    timing.reply_ms = 200;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh recorder for each row, so index 0 is this row's result.
        recorder_t one;
        relay.push(r.script);
        authenticate_t* a = mem_create_object<authenticate_t>();
        a->set_timing(timing);
        a->authenticate(guest_login(), app_record(relay.port()), one.driver());
        a->release();
        ASSERT_TRUE(one.wait(1));
        EXPECT_TRUE(one.quiet(1, 50));
        result_t got = one.at(0);
        EXPECT_EQ(r.error, got.error);
        // A socket is handed over exactly when the error is 0.
        EXPECT_EQ(r.error == 0, static_cast<bool>(got.socket));
        EXPECT_EQ(r.version, got.version);
        EXPECT_EQ(0, got.pending);
        EXPECT_EQ(3, got.type);
    }
}

// The same outcomes as for the relay, but with the camera itself answering on the direct path, so
// the type is 1.
TEST_F(AuthenticateTest, DirectCameraAnswersThroughTheDriver)
{
    struct row {
        const char* name;
        CameraSim::AuthAnswer answer;
        int error;
        int version;
    } rows[] = {
        {"v1", CameraSim::AuthAnswer::accept_v1, 0, 1},
        {"v2", CameraSim::AuthAnswer::accept_v2, 0, 2},
        {"empty body", CameraSim::AuthAnswer::accept_empty, 0, 1},
        {"no Ver", CameraSim::AuthAnswer::accept_no_ver, 0, 1},
        {"not xml", CameraSim::AuthAnswer::not_xml, 0, 1},
        {"refused", CameraSim::AuthAnswer::refuse, k_err_auth_refused, 0},
        {"empty text", CameraSim::AuthAnswer::empty_text, k_err_connect_failed, 0},
        {"never", CameraSim::AuthAnswer::never, k_err_connect_failed, 0},
    };
    connect_timing_t timing;
    timing.reply_ms = 200;
    // Counts across rows: the camera is shared by the loop and its list of requests keeps growing.
    size_t n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        CameraSim::AuthConfig config;
        config.user = "guest";
        config.answer = r.answer;
        camera.requireAuth(config);
        recorder_t one;
        authenticate_t* a = mem_create_object<authenticate_t>();
        a->set_timing(timing);
        a->authenticate(guest_login(), direct_record(camera.port()), one.driver());
        a->release();
        ASSERT_TRUE(one.wait(1));
        EXPECT_TRUE(one.quiet(1, 50));
        result_t got = one.at(0);
        EXPECT_EQ(r.error, got.error);
        EXPECT_EQ(r.error == 0, static_cast<bool>(got.socket));
        EXPECT_EQ(r.version, got.version);
        EXPECT_EQ(0, got.pending);
        EXPECT_EQ(1, got.type);
        // Waits for this row's own request, so that back() below cannot be the one from the row
        // before.
        ASSERT_TRUE(camera.waitAuthRequests(++n));
        // The request is valid in the refused and unanswered rows as well, since the scripted
        // answer, not the credential, decides the outcome there.
        EXPECT_TRUE(camera.authRequests().back().valid);
    }
}

TEST_F(AuthenticateTest, WrongCredentialIsRefusedByTheCamera)
{
    CameraSim::AuthConfig config;
    config.user = "admin";
    config.password = "12345";
    camera.requireAuth(config);
    auth_info_t auth;
    set_text(auth.user, sizeof(auth.user), "admin");
    // One character short of the configured password, so the digests differ and the camera
    // refuses.
    set_text(auth.password, sizeof(auth.password), "1234");
    run(direct_record(camera.port()), {}, auth);
    ASSERT_TRUE(rec.wait(1));
    EXPECT_EQ(k_err_auth_refused, rec.at(0).error);
    ASSERT_TRUE(camera.waitAuthRequests(1));
    EXPECT_FALSE(camera.authRequests()[0].valid);

    // The device form: the device password alone.
    recorder_t second;
    config.dev_password = "devpass";
    camera.requireAuth(config);
    // auth still carries the wrong password "1234". Success therefore shows that the device
    // password replaces user and password in the digest.
    set_text(auth.dev_password, sizeof(auth.dev_password), "devpass");
    authenticate_t* a = mem_create_object<authenticate_t>();
    a->authenticate(auth, direct_record(camera.port()), second.driver());
    a->release();
    ASSERT_TRUE(second.wait(1));
    EXPECT_EQ(0, second.at(0).error);
}

// Each record rules out every path for a different reason. The caller must still get one final
// answer, with no socket and nothing pending, instead of waiting forever.
TEST_F(AuthenticateTest, NothingToRunIsAnsweredAtOnce)
{
    struct row {
        const char* name;
        connect_info_t info;
    };
    std::vector<row> rows;
    connect_info_t empty;
    empty.mode = 1;
    rows.push_back({"no host", empty});
    connect_info_t disabled = app_record(relay.port());
    // 3 is 1 + 2, so the relay bit, 4, is clear although the relay is the only host in the record.
    disabled.paths = 3;
    rows.push_back({"relay bit clear", disabled});
    connect_info_t mode0 = app_record(relay.port());
    mode0.mode = 0;
    rows.push_back({"mode 0", mode0});
    connect_info_t mode2 = app_record(relay.port());
    // connect_manager_create() returns null for this mode, so there is nothing that could start a
    // path.
    mode2.mode = 2;
    rows.push_back({"mode without manager", mode2});
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        recorder_t one;
        authenticate_t* a = mem_create_object<authenticate_t>();
        a->authenticate(guest_login(), r.info, one.driver());
        a->release();
        ASSERT_TRUE(one.wait(1, 2000));
        EXPECT_EQ(k_err_connect_failed, one.at(0).error);
        EXPECT_FALSE(one.at(0).socket);
        EXPECT_EQ(0, one.at(0).pending);
    }
    // Checked after the loop, so it covers all rows: even those naming the relay's port never
    // connected to it.
    EXPECT_EQ(0u, relay.connectionsAccepted());
}

// Shows how the policy and the order of arrival decide whether one or two results are delivered.
// pending tells the receiver whether another result will follow.
TEST_F(AuthenticateTest, DirectAndRelayInParallel)
{
    CameraSim::AuthConfig config;
    config.user = "guest";
    config.answer = CameraSim::AuthAnswer::accept_v2;
    camera.requireAuth(config);
    connect_info_t both = direct_record(camera.port(), 5);
    set_addr(both, 4, relay.port());

    {
        SCOPED_TRACE("default policy, direct first: the relay's later success is declined and closed");
        // The relay answers once the direct socket is being authenticated.
        RelaySim::Script late = RelaySim::acceptVersion(1);
        // Holds the relay's answer back until the camera has received a login, which puts the
        // direct path ahead without relying on sleeps.
        late.gate = [this] { return camera.authRequests().size() >= 1; };
        relay.push(late);
        run(both);
        EXPECT_EQ(2, path_count);
        ASSERT_TRUE(rec.wait(1));
        EXPECT_EQ(0, rec.at(0).error);
        EXPECT_EQ(1, rec.at(0).type);
        EXPECT_EQ(2, rec.at(0).version);
        // The direct success is final under the default policy, so nothing is pending even though
        // the relay has yet to answer.
        EXPECT_EQ(0, rec.at(0).pending);
        EXPECT_TRUE(relay.waitClosedByClient(1));
        EXPECT_TRUE(rec.quiet(1));
    }
    {
        SCOPED_TRACE("relay-first policy, direct first: both delivered");
        recorder_t two;
        RelaySim::Script late = RelaySim::acceptVersion(1);
        // Only once the direct result is out, so it is delivered while the relay is pending.
        late.gate = [&two] { return two.size() >= 1; };
        relay.push(late);
        connect_info_t info = both;
        // With this policy a direct success does not end the run: it is delivered with pending 1,
        // and the relay's result follows with pending 0.
        info.policy = static_cast<ZQConnectPolicy>(3);
        authenticate_t* a = mem_create_object<authenticate_t>();
        a->authenticate(guest_login(), info, two.driver());
        a->release();
        ASSERT_TRUE(two.wait(2));
        EXPECT_EQ(1, two.at(0).type);
        EXPECT_EQ(1, two.at(0).pending);
        EXPECT_EQ(3, two.at(1).type);
        EXPECT_EQ(0, two.at(1).pending);
        EXPECT_EQ(0, two.at(1).error);
        EXPECT_EQ(1, two.at(1).version);
    }
    {
        SCOPED_TRACE("default policy, relay first: delivered pending, then the direct failure ends it");
        recorder_t two;
        // Connecting here gets no answer, so the direct path fails only when its connect time runs
        // out, which leaves the relay time to succeed first.
        unanswered_port_t nowhere;
        connect_info_t info = both;
        set_addr(info, 0, nowhere.port());
        relay.push(RelaySim::acceptVersion(2));
        connect_timing_t timing;
        // Has to be longer than the relay's whole exchange, or the direct failure could come first
        // and change the order checked below.
        timing.connect_ms = 1500;
        authenticate_t* a = mem_create_object<authenticate_t>();
        a->set_timing(timing);
        a->authenticate(guest_login(), info, two.driver());
        a->release();
        ASSERT_TRUE(two.wait(2));
        EXPECT_EQ(0, two.at(0).error);
        EXPECT_EQ(3, two.at(0).type);
        EXPECT_EQ(1, two.at(0).pending);
        // The failure is delivered although the relay already succeeded, because the receiver was
        // told that one more result was pending.
        EXPECT_EQ(k_err_connect_failed, two.at(1).error);
        EXPECT_EQ(1, two.at(1).type);
        EXPECT_EQ(0, two.at(1).pending);
    }
}

TEST_F(AuthenticateTest, ReplyWithoutVerHandsOverToTheNextRecord)
{
    CameraSim::AuthConfig config;
    config.user = "guest";
    config.answer = CameraSim::AuthAnswer::accept_no_ver;
    camera.requireAuth(config);
    RelaySim::Script late = RelaySim::acceptVersion(2);
    // Makes sure that the camera has its login request before the relay can answer.
    late.gate = [this] { return camera.authRequests().size() >= 1; };
    relay.push(late);
    connect_info_t both = direct_record(camera.port(), 5);
    set_addr(both, 4, relay.port());
    run(both);
    ASSERT_TRUE(rec.wait(1));
    EXPECT_EQ(0, rec.at(0).error);
    // A reply without Ver counts as accepted with version 1, and the direct result is still the
    // one delivered.
    EXPECT_EQ(1, rec.at(0).version);
    EXPECT_EQ(1, rec.at(0).type);
    // The relay's result behind it is examined: declined, its socket closed.
    EXPECT_TRUE(relay.waitClosedByClient(1));
    EXPECT_TRUE(rec.quiet(1));
}

TEST_F(AuthenticateTest, NatPathFailureIsCountedOnce)
{
    // The NAT server refuses the traversal; the relay answers only once the
    // NAT path has failed, so the relay's result is the last one.
    NatServerSim nat;
    ASSERT_TRUE(nat.start());
    nat.setMode(NatServerSim::Mode::refuse);
    RelaySim::Script gated = RelaySim::acceptVersion(1);
    // Opens once the NAT server has received a report, which here marks the failure of the NAT
    // path.
    gated.gate = [&nat] { return !nat.reports().empty(); };
    relay.setDefault(gated);
    connect_info_t info = app_record(relay.port());
    // 2 + 4: NAT and relay, without the direct path.
    info.paths = 6;
    set_addr(info, 2, nat.port());

    // NAT attempts alive up to the limit: the NAT path is neither counted nor started.
    std::vector<nat_connect_t*> alive;
    // Loops on the live count instead of creating a fixed number, so attempts that already exist
    // are taken into account.
    while (counter_t<nat_connect_t>::get_count() < connect2_device_t::k_max_nat_attempts)
        alive.push_back(mem_create_object<nat_connect_t>(k_nat_type_nat2));
    // Ungated for this half: no NAT attempt is started, so no report would ever arrive to open the
    // gate.
    relay.setDefault(RelaySim::acceptVersion(1));
    run(info);
    EXPECT_EQ(1, path_count);
    ASSERT_TRUE(rec.wait(1));
    EXPECT_EQ(0, rec.at(0).error);
    EXPECT_EQ(3, rec.at(0).type);
    EXPECT_EQ(0, rec.at(0).pending);
    EXPECT_TRUE(rec.quiet(1));
    // The NAT server heard nothing, so the path was really skipped and not merely left out of the
    // count.
    EXPECT_TRUE(nat.predicts().empty());

    // One below the limit: counted, started, and failed; the relay still
    // completes the authentication.
    relay.setDefault(gated);
    alive.back()->release();
    // The pointer must leave the list together with its reference, or the loop at the end would
    // release it a second time.
    alive.pop_back();
    recorder_t second;
    authenticate_t* a = mem_create_object<authenticate_t>();
    a->authenticate(guest_login(), info, second.driver());
    EXPECT_EQ(2, a->path_count());
    a->release();
    ASSERT_TRUE(second.wait(1));
    // The NAT failure is not delivered as a result of its own; it only lowers what is pending, so
    // the relay's success arrives with 0.
    EXPECT_TRUE(second.quiet(1));
    EXPECT_EQ(0, second.at(0).error);
    EXPECT_EQ(3, second.at(0).type);
    EXPECT_EQ(0, second.at(0).pending);
    EXPECT_EQ(1u, nat.notifies().size());
    // Attempts left alive would keep the count near the limit and could stop the NAT path in later
    // tests of the same process.
    for (nat_connect_t* n : alive)
        n->release();
}

// The expected number of results follows from the record alone: a path counts when its bit is set
// and a host is present.
TEST_F(AuthenticateTest, ManagerCountsWhatItStarts)
{
    connect_info_t info;
    set_addr(info, 1, camera.port()); // only the second device address
    // Nothing listens on this port, which does not matter here because no connection is made to
    // decide the count.
    set_addr(info, 2, closed_port());
    set_addr(info, 4, relay.port());
    connect_manager_t* m = connect_manager_create(1);
    ASSERT_NE(nullptr, m);
    m->set_connect_info(info);
    EXPECT_EQ(3, m->get_should_ret());
    EXPECT_EQ(3, m->get_should_ret()); // decided once
    connect_manager_release(m, 1);

    // All hosts stay in the record; clearing the other bits is enough to switch the direct and NAT
    // paths off, and the count falls from 3 to 1.
    info.paths = 4;
    m = connect_manager_create(1);
    m->set_connect_info(info);
    EXPECT_FALSE(m->direct_enabled());
    EXPECT_FALSE(m->nat_enabled());
    EXPECT_TRUE(m->relay_enabled());
    EXPECT_EQ(1, m->get_should_ret());
    connect_manager_release(m, 1);

    EXPECT_EQ(nullptr, connect_manager_create(2));
    // Releasing null is allowed, so a caller need not treat a mode without a manager specially.
    connect_manager_release(nullptr, 2);
}

TEST_F(AuthenticateTest, RelayOnlyConnectOfTheManager)
{
    relay.push(RelaySim::acceptVersion(2));
    relay.push(RelaySim::refuse());
    connect_manager_t* m = connect_manager_create(1);
    ASSERT_NE(nullptr, m);
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::pair<int, bool>> got; // error, socket valid
    // The callback captures the lock, the condition and the list by reference, so both reports
    // have to be in before this test returns; the wait below sees to that.
    auto report = bas::callback<void(int, socket_r, int, int)>([&](int e, socket_r s, int, int) {
        std::lock_guard<std::mutex> g(lock);
        got.emplace_back(e, static_cast<bool>(s));
        cv.notify_all();
    });
    m->rly_connect("127.0.0.1", relay.port(), report);
    m->rly_connect("127.0.0.1", relay.port(), report);
    // Released while both connects may still be running: each must report even though the caller
    // has let go of the manager.
    connect_manager_release(m, 1);
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(cv.wait_for(g, std::chrono::milliseconds(k_wait_ms), [&] { return got.size() >= 2; }));
    // The two connects may finish in either order. Sorting by error code puts the success, 0, in
    // front of the refusal.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::make_pair(0, true), got[0]);
    EXPECT_EQ(std::make_pair(static_cast<int>(k_err_auth_refused), false), got[1]);
}

TEST_F(AuthenticateTest, CameraChecksTheTimeStamp)
{
    CameraSim::AuthConfig config;
    config.user = "guest";
    std::string frame;
    ASSERT_TRUE(auth_request_frame(guest_login(), frame, "20240102030405"));
    // readAuth() takes the text alone, so the 12 header bytes are cut off.
    CameraSim::AuthRequest old = CameraSim::readAuth(frame.substr(12), config);
    // The digest is the known answer for this user and stamp, so the age of the stamp is what
    // makes the request invalid.
    EXPECT_EQ("9601da4d0b4ed2eb183df5dbd5e796fc", old.digest);
    EXPECT_FALSE(old.valid); // a stamp from long ago
    // Without a time argument the frame is stamped with the current time, and the same login is
    // valid.
    ASSERT_TRUE(auth_request_frame(guest_login(), frame));
    EXPECT_TRUE(CameraSim::readAuth(frame.substr(12), config).valid);
}
