// The device session: authentication on demand, ports, heartbeat, command
// time-outs and reconnection, against the camera behind the relay.

#include "SessionSupport.h"

using namespace session_test;

namespace {

struct SessionVersions : ::testing::TestWithParam<int> {};

} // namespace

TEST_P(SessionVersions, StartBindsOnePortAndAnswersZero)
{
    Rig rig(GetParam());
    pu_proxy_t* s = rig.session();
    EXPECT_EQ(0, Rig::start(s));
    EXPECT_EQ(1, s->x_auth_count());
    EXPECT_TRUE(wait_until([&] { return s->x_bound_ports() == 1; }));
    EXPECT_EQ(GetParam() == 1 ? 1 : 0, s->x_v1_port_count());
    EXPECT_EQ(1u, rig.relay.connectionsAccepted());
    Rig::end(s);
}

TEST_P(SessionVersions, DirectLoginToTheCameraItself)
{
    Rig rig(GetParam(), true);
    pu_proxy_t* s = rig.session();
    EXPECT_EQ(0, Rig::start(s));
    ASSERT_TRUE(rig.camera.waitAuthRequests(1));
    EXPECT_TRUE(rig.camera.authRequests()[0].valid);
    Rig::end(s);
}


TEST(Session, OverlappingStartsAreEachAnsweredOnce)
{
    Rig rig(2);
    rig.relay.setDefault([] {
        RelaySim::Script s = RelaySim::acceptVersion(2);
        s.delay_ms = 100;
        return s;
    }());
    pu_proxy_t* s = rig.session();
    bas::TAsynWaiter<void(int)> first, second;
    bas::callback<void(int)> a = first.callback(), b = second.callback();
    s->start_auth(a);
    s->start_auth(b);
    ASSERT_EQ(0, first.wait(k_wait_ms));
    ASSERT_EQ(0, second.wait(k_wait_ms));
    EXPECT_EQ(0, first.v1());
    EXPECT_EQ(0, second.v1());
    EXPECT_EQ(1, s->x_auth_count()); // the second joined the running one
    Rig::end(s);
}

TEST(Session, RefusedAuthenticationAnswersTheStartAndStaysIdle)
{
    Rig rig(1);
    rig.relay.setDefault(RelaySim::refuse(1));
    pu_proxy_t* s = rig.session();
    EXPECT_EQ(k_err_auth_refused, Rig::start(s));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // several reconnect delays
    EXPECT_EQ(1, s->x_auth_count()); // nothing waits, so nothing reconnects
    Rig::end(s);
}

TEST(Session, AnAuthenticationThatNeverEndsMeetsTheDeadline)
{
    Rig rig(1);
    rig.relay.setDefault(RelaySim::stall());
    session_timing_t t = quick_timing();
    t.connect.reply_ms = 600000; // the driver alone would wait ten minutes
    t.auth_deadline_ms = 200;
    pu_proxy_t* s = rig.session(t);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(k_err_connect_failed, Rig::start(s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    Rig::end(s);
}

TEST(Session, StartWhileACommandIsPendingIsRefused)
{
    Rig rig(2);
    rig.relay.setDefault(RelaySim::stall());
    session_timing_t t = quick_timing();
    t.auth_deadline_ms = 60000;
    pu_proxy_t* s = rig.session(t);
    bas::TAsynWaiter<void(PROTO_DEV_INFO_RESP_, int)> info;
    s->get_device_info(info.callback());
    ASSERT_TRUE(wait_until([&] { return s->x_pending_count() == 1; }));
    EXPECT_EQ(k_err_auth_refused, Rig::start(s));
    EXPECT_EQ(1, s->x_auth_count());
    Rig::end(s); // answers the waiting command
    ASSERT_EQ(0, info.wait(k_wait_ms));
    EXPECT_EQ(k_err_not_open, info.v2());
}

TEST(Session, SettersRefuseTextsLongerThanTheirFields)
{
    sdk_init();
    pu_proxy_t* s = pu_proxy_t::create();
    const std::string h49(49, 'h'), h50(50, 'h');
    struct {
        const char* what;
        std::function<bool()> call;
        bool accepted;
    } cases[] = {
        {"user 255", [&] { return s->set_auth_info(std::string(255, 'u').c_str(), "p", "sn", AUTH_TYPE_DEFAULT); }, true},
        {"user 256", [&] { return s->set_auth_info(std::string(256, 'u').c_str(), "p", "sn", AUTH_TYPE_DEFAULT); }, false},
        {"password 49", [&] { return s->set_auth_info("u", std::string(49, 'p').c_str(), "sn", AUTH_TYPE_DEFAULT); }, true},
        {"password 50", [&] { return s->set_auth_info("u", std::string(50, 'p').c_str(), "sn", AUTH_TYPE_DEFAULT); }, false},
        {"sn 13", [&] { return s->set_auth_info("u", "p", std::string(13, 's').c_str(), AUTH_TYPE_DEFAULT); }, true},
        {"sn 14", [&] { return s->set_auth_info("u", "p", std::string(14, 's').c_str(), AUTH_TYPE_DEFAULT); }, false},
        {"device password 32", [&] { return s->set_auth_info(std::string(32, 'p').c_str(), "sn", AUTH_TYPE_DEFAULT); }, true},
        {"device password 33", [&] { return s->set_auth_info(std::string(33, 'p').c_str(), "sn", AUTH_TYPE_DEFAULT); }, false},
        {"host 49", [&] { return s->set_connect_info(h49.c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, "sn", 0, 1, 4); }, true},
        {"host 50", [&] { return s->set_connect_info(0, 0, 0, 0, 0, 0, 0, 0, h50.c_str(), 1, "sn", 0, 1, 4); }, false},
        {"all null", [&] { return s->set_connect_info(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 1, 4); }, true},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.accepted, c.call()) << c.what;
    Rig::end(s);
}

// ---- heartbeat ----

TEST(Heartbeat, ASilentCameraIsDroppedAtTheSeventhTick)
{
    CameraSim::DeviceConfig config;
    config.answer_heartbeat = false;
    Rig rig(1, false, config);
    session_timing_t t = quick_timing();
    t.heartbeat_ms = 250;
    t.heartbeat_drop_ms = 1500; // six intervals, as 60 s are six of 10 s
    pu_proxy_t* s = rig.session(t);
    ASSERT_EQ(0, Rig::start(s));
    ASSERT_TRUE(rig.camera.waitConnections(1));
    ASSERT_TRUE(rig.camera.waitClosedByClient(0));
    // Ticks one to six each sent a heartbeat; the seventh closed the link.
    EXPECT_EQ(6u, rig.camera.receivedWith(0xa01).size());
    EXPECT_TRUE(wait_until([&] { return s->x_bound_ports() == 0; }));
    Rig::end(s);
}

TEST(Heartbeat, RefusedHeartbeatsCountAsSilenceAnsweredOnesKeepTheLink)
{
    for (uint32_t param : {0u, 1u}) {
        CameraSim::DeviceConfig config;
        config.heartbeat_param = param;
        Rig rig(2, false, config);
        session_timing_t t = quick_timing();
        t.heartbeat_ms = 50;
        t.heartbeat_drop_ms = 150;
        pu_proxy_t* s = rig.session(t);
        ASSERT_EQ(0, Rig::start(s));
        ASSERT_TRUE(rig.camera.waitConnections(1));
        if (param == 0) {
            ASSERT_TRUE(rig.camera.waitReceivedCode(0xa01, 12));
            EXPECT_FALSE(rig.camera.waitClosedByClient(0, 50));
        } else {
            EXPECT_TRUE(rig.camera.waitClosedByClient(0));
        }
        Rig::end(s);
    }
}

// The ports of many sessions tick on the service's shared timer wheels: each
// connection gets its own heartbeats, none of them early.
TEST(Heartbeat, ManySessionsEachKeepTheirOwnBeat)
{
    constexpr int k_sessions = 24;
    Rig rig(2, true);
    session_timing_t t = quick_timing();
    t.heartbeat_ms = 100;
    std::vector<pu_proxy_t*> sessions;
    // Before the first login: every beat counted below came after it, also
    // when the logins themselves take a few intervals.
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < k_sessions; ++i) {
        sessions.push_back(rig.session(t));
        ASSERT_EQ(0, Rig::start(sessions.back()));
    }
    ASSERT_TRUE(rig.camera.waitConnections(k_sessions));
    auto beats_of = [&](int connection) {
        size_t n = 0;
        for (const auto& m : rig.camera.receivedWith(0xa01))
            n += m.connection == connection;
        return n;
    };
    ASSERT_TRUE(wait_until([&] {
        for (int c = 0; c < k_sessions; ++c)
            if (beats_of(c) < 3)
                return false;
        return true;
    }));
    // Never early: no connection has more beats than its interval allows.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    for (int c = 0; c < k_sessions; ++c)
        EXPECT_LE(beats_of(c), size_t(elapsed.count() / t.heartbeat_ms + 1)) << c;
    for (pu_proxy_t* s : sessions)
        EXPECT_EQ(1, s->x_bound_ports()); // every heartbeat answered: no link dropped
    for (pu_proxy_t* s : sessions)
        Rig::end(s);
}

// Closing gives back the waits a session and its ports had armed at once:
// with heartbeats and checks far off, the sessions and their strands still
// go right after the close.
TEST(Heartbeat, CloseCancelsTheArmedWaits)
{
    Rig rig(2, true);
    session_timing_t t = quick_timing();
    t.heartbeat_ms = 600000;
    t.check_ms = 600000;
    const int64_t strands = asio_svc_instance()->strand_count();
    const int32_t live = counter_t<pu_proxy_t>::get_count();
    std::vector<pu_proxy_t*> sessions;
    for (int i = 0; i < 8; ++i) {
        sessions.push_back(rig.session(t));
        ASSERT_EQ(0, Rig::start(sessions.back()));
    }
    ASSERT_TRUE(wait_until([&] {
        for (pu_proxy_t* s : sessions)
            if (s->x_bound_ports() != 1)
                return false;
        return true;
    }));
    for (pu_proxy_t* s : sessions)
        Rig::end(s);
    // At most what there was before: what an earlier test in this process
    // left may still be going away meanwhile.
    EXPECT_TRUE(wait_until([&] { return counter_t<pu_proxy_t>::get_count() <= live; }));
    EXPECT_TRUE(wait_until([&] { return asio_svc_instance()->strand_count() <= strands; }));
}

// ---- command time-out ----

TEST(CommandTimeout, AnUnansweredCommandIsAnsweredOnceAfterTheTimeOut)
{
    Rig rig(2);
    rig.camera.handle(0x502, [](const CameraSim::Message&) { return std::vector<CameraSim::Reply>{}; });
    pu_proxy_t* s = rig.session();
    ASSERT_EQ(0, Rig::start(s));
    bas::TAsynWaiter<void(PROTO_DEV_INFO_RESP_, int)> info;
    auto t0 = std::chrono::steady_clock::now();
    s->get_device_info(info.callback());
    ASSERT_EQ(0, info.wait(k_wait_ms));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(k_err_command_timeout, info.v2());
    EXPECT_EQ(0, int(info.v1().total_channel));
    // Between the time-out and the time-out plus one check interval (and
    // some slack for a loaded machine). The session stamps whole
    // milliseconds, so the time-out may come up to one early by this clock.
    EXPECT_GE(took.count(), 400 - 1);
    EXPECT_LT(took.count(), 400 + 50 + 1000);
    Rig::end(s);
}

TEST(CommandTimeout, AStalledStreamIsReportedAtEveryCheckUntilItCloses)
{
    CameraSim::DeviceConfig config;
    config.max_frames = 3;
    config.frame_interval_ms = 5;
    Rig rig(1, false, config);
    pu_proxy_t* s = rig.session();
    FrameLog log;
    OpenAnswer<PROTO_OPEN_RTV_RESP_> open;
    auto* v = s->open_real_time_video({0, 1, 1}, {}, log.callback());
    v->request_open(open.callback(), true);
    ASSERT_TRUE(open.wait());
    ASSERT_EQ(0, open.error());
    ASSERT_TRUE(log.wait_frames(3));
    ASSERT_TRUE(wait_until([&] { return log.errors().size() == 1; }));
    // One more report per check while the stream stays silent, never more.
    int checks = s->x_check_count();
    ASSERT_TRUE(wait_until([&] { return log.errors().size() >= 6; }));
    auto errors = log.errors();
    EXPECT_LE(errors.size(), size_t(1 + s->x_check_count() - checks + 1));
    for (const auto& e : errors)
        EXPECT_EQ(k_err_command_timeout, e.error);
    EXPECT_EQ(3u, log.frames()); // the reports carry no frame

    // Closed: the stream leaves the pending list, the check loop stops with
    // it, and so do the reports.
    v->close();
    size_t at_close = log.errors().size();
    ASSERT_TRUE(wait_until([&] { return s->x_pending_count() == 0 && !s->x_check_armed(); }));
    ASSERT_TRUE(drain(s));
    EXPECT_LE(log.errors().size(), at_close + 1); // one may have been under way
    v->release();
    Rig::end(s);
}

// An idle session arms no check: its heartbeats go on while its check loop
// does not run. A command starts the loop; the first check after the
// command has gone ends it.
TEST(CommandTimeout, TheCheckRunsOnlyWhileCommandsArePending)
{
    Rig rig(2);
    session_timing_t t = quick_timing();
    t.heartbeat_ms = 50;
    pu_proxy_t* s = rig.session(t);
    ASSERT_EQ(0, Rig::start(s));
    ASSERT_TRUE(rig.camera.waitReceivedCode(0xa01, 4)); // four check intervals
    ASSERT_TRUE(drain(s));
    EXPECT_EQ(0, s->x_check_count());
    EXPECT_FALSE(s->x_check_armed());

    bas::TAsynWaiter<void(PROTO_DEV_INFO_RESP_, int)> info;
    s->get_device_info(info.callback());
    ASSERT_EQ(0, info.wait(k_wait_ms));
    EXPECT_EQ(0, info.v2());
    ASSERT_TRUE(wait_until([&] { return s->x_check_count() >= 1 && !s->x_check_armed(); }));
    ASSERT_TRUE(drain(s));
    EXPECT_EQ(0, s->x_pending_count());
    int checks = s->x_check_count();
    ASSERT_TRUE(rig.camera.waitReceivedCode(0xa01, rig.camera.receivedWith(0xa01).size() + 4));
    EXPECT_EQ(checks, s->x_check_count());
    Rig::end(s);
}

TEST_P(SessionVersions, ARunningRemoteRecordingIsNotTimedOut)
{
    Rig rig(GetParam());
    pu_proxy_t* s = rig.session();
    UnsignedAnswer started, stopped;
    remote_record_command_t* r = s->remote_record(3, started.callback());
    ASSERT_TRUE(started.wait());
    EXPECT_EQ(0u, started.value());
    auto start = rig.camera.receivedWith(0x900);
    ASSERT_EQ(1u, start.size());
    EXPECT_NE(std::string::npos, start[0].body.find("<Channel>3</Channel>"));
    // Quiet for well beyond the time-out.
    int checks = s->x_check_count();
    ASSERT_TRUE(wait_until([&] { return s->x_check_count() >= checks + 12; }));
    r->request_close(stopped.callback());
    ASSERT_TRUE(stopped.wait());
    EXPECT_EQ(0u, stopped.value());
    auto stop = rig.camera.receivedWith(0x901);
    ASSERT_EQ(1u, stop.size());
    EXPECT_EQ(start[0].body, stop[0].body);
    r->close();
    r->release();
    Rig::end(s);
}

// A device that answers a stop twice reaches the stop callback once: the
// waiter behind it is gone after the first answer.
TEST_P(SessionVersions, ARepeatedStopAnswerIsDeliveredOnce)
{
    Rig rig(GetParam());
    rig.camera.handle(0x901, [](const CameraSim::Message& m) {
        return std::vector<CameraSim::Reply>{{0x80000901u, 0, m.body}, {0x80000901u, 7, m.body}};
    });
    pu_proxy_t* s = rig.session();
    UnsignedAnswer started;
    remote_record_command_t* r = s->remote_record(3, started.callback());
    ASSERT_TRUE(started.wait());
    std::mutex lock;
    std::vector<unsigned int> stops;
    r->request_close(bas::callback<void(unsigned int)>([&](unsigned int v) {
        std::lock_guard<std::mutex> g(lock);
        stops.push_back(v);
    }));
    // A later exchange on the same connection comes after both answers.
    bas::TAsynWaiter<void(PROTO_DEV_INFO_RESP_, int)> info;
    s->get_device_info(info.callback());
    ASSERT_EQ(0, info.wait(k_wait_ms));
    {
        std::lock_guard<std::mutex> g(lock);
        ASSERT_EQ(1u, stops.size());
        EXPECT_EQ(0u, stops[0]);
    }
    r->close();
    r->release();
    Rig::end(s);
}

// ---- reconnection ----

TEST(Reconnect, ADroppedLinkIsRebuiltWhileAStreamIsWanted)
{
    CameraSim::DeviceConfig config;
    config.frame_interval_ms = 5;
    Rig rig(2, false, config);
    pu_proxy_t* s = rig.session();
    FrameLog log;
    OpenAnswer<PROTO_OPEN_RTV_RESP_> open;
    auto* v = s->open_real_time_video({0, 1, 1}, {}, log.callback());
    v->request_open(open.callback(), true);
    ASSERT_TRUE(open.wait());
    ASSERT_EQ(0, open.error());
    ASSERT_TRUE(log.wait_frames(3));
    rig.camera.fault(0, CameraSim::Fault::close);
    ASSERT_TRUE(wait_until([&] { return !log.errors().empty(); }));
    EXPECT_EQ(0x40900000, log.errors()[0].error & 0x4ff00000);
    size_t before = log.frames();
    ASSERT_TRUE(rig.relay.waitConnections(2));
    ASSERT_TRUE(log.wait_frames(before + 3)); // the stream came back by itself
    EXPECT_EQ(2u, rig.camera.receivedWith(0x101).size());
    v->close();
    v->release();
    Rig::end(s);
}

// One fault on a link that came only just now (the session's clock, which
// the test holds, never moves): the link is made again at once and the
// frames come back, without the reconnect delay, which only links that keep
// breaking wait.
TEST_P(SessionVersions, ALinkBrokenOnceRightAfterItWasMadeIsMadeAgainAtOnce)
{
    struct Case {
        const char* what;
        CameraSim::Fault fault; // after three frames; none: the frame does it
    } cases[] = {
        {"cut mid-frame", CameraSim::Fault::reset_mid_body},
        {"cut mid-header", CameraSim::Fault::reset_mid_header},
        {"a header with bad command bits", CameraSim::Fault::bad_header},
        {"closed", CameraSim::Fault::close},
        {"one frame longer than 16 MiB", CameraSim::Fault::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraSim::DeviceConfig config;
        config.frame_interval_ms = 5;
        if (c.fault == CameraSim::Fault::none) {
            auto sent = std::make_shared<std::atomic<bool>>(false);
            config.video_body_bytes = [sent](int, size_t index) -> size_t {
                return index == 3 && !sent->exchange(true) ? 0x1000001 : 0;
            };
        }
        Rig rig(GetParam(), false, config);
        DrivenClock& clock = DrivenClock::make();
        session_timing_t timing = clock.timing();
        timing.command_timeout_ms = 60000; // the only error is the fault's
        pu_proxy_t* s = rig.session(timing);
        FrameLog log;
        OpenAnswer<PROTO_OPEN_RTV_RESP_> open;
        auto* v = s->open_real_time_video({0, 1, 1}, {}, log.callback());
        v->request_open(open.callback(), true);
        ASSERT_TRUE(open.wait());
        ASSERT_EQ(0, open.error());
        ASSERT_TRUE(log.wait_frames(3));
        if (c.fault != CameraSim::Fault::none)
            rig.camera.fault(0, c.fault);
        ASSERT_TRUE(wait_until([&] { return !log.errors().empty(); }));
        const size_t before = log.frames();
        ASSERT_TRUE(log.wait_frames(before + 3)) << "the stream did not come back";
        EXPECT_EQ(2, s->x_auth_count());
        EXPECT_EQ(2u, rig.relay.connectionsAccepted());
        EXPECT_EQ(2u, rig.camera.receivedWith(0x101).size());
        EXPECT_EQ(1u, log.errors().size());
        EXPECT_EQ(0u, clock.wheel.x_armed()) << "a reconnect wait was armed";
        v->close();
        v->release();
        Rig::end(s);
    }
}

namespace {

// Waits until the subscriber has heard of `breaks` broken links and the
// session has run what the last break queued: a reconnect at once would
// have begun by then.
bool broken_links(pu_proxy_t* s, const FrameLog& log, size_t breaks)
{
    return wait_until([&] { return log.errors().size() >= breaks && s->x_bound_ports() == 0; }) && drain(s) &&
           drain(s);
}

// A camera sending 5 ms frames whose fourth frame of a stream is longer than
// the library reads (16 MiB + 1): on the first `times` streams, or on every
// one (-1).
CameraSim::DeviceConfig long_frames(int times)
{
    CameraSim::DeviceConfig config;
    config.frame_interval_ms = 5;
    auto sent = std::make_shared<std::atomic<int>>(0);
    config.video_body_bytes = [sent, times](int, size_t index) -> size_t {
        return index == 3 && (times < 0 || sent->fetch_add(1) < times) ? 0x1000001 : 0;
    };
    return config;
}

// The session's timing on the test's clock; the only errors are the refused frames'.
session_timing_t clock_timing(DrivenClock& clock)
{
    session_timing_t timing = clock.timing();
    timing.command_timeout_ms = 60000;
    return timing;
}

} // namespace

// A camera that sends a frame longer than the library reads (16 MiB + 1) on
// every link it is given. The first break is made good at once; the link
// made again breaks as quickly, and from then on each link waits the delay:
// one link per delay of the session's clock, which the test moves, where
// the session once reconnected about 3 times a second.
TEST(Reconnect, LinksThatKeepBreakingAtOnceAreMadeOncePerDelay)
{
    Rig rig(2, false, long_frames(-1));
    DrivenClock& clock = DrivenClock::make();
    session_timing_t timing = clock_timing(clock);
    pu_proxy_t* s = rig.session(timing);
    FrameLog log;
    OpenAnswer<PROTO_OPEN_RTV_RESP_> open;
    auto* v = s->open_real_time_video({0, 1, 1}, {}, log.callback());
    v->request_open(open.callback(), true);
    ASSERT_TRUE(open.wait());
    ASSERT_EQ(0, open.error());
    ASSERT_TRUE(broken_links(s, log, 2));
    EXPECT_EQ(2, s->x_auth_count());
    EXPECT_EQ(0x40900106, log.errors()[0].error); // the port's refused header
    // The wait ends on a grain of the wheel: never early, at most one grain late.
    const int late = static_cast<int>(bas::timer_wheel_t::grain(timing.reconnect_ms));
    constexpr int k_delays = 4;
    for (int d = 1; d <= k_delays; ++d) {
        SCOPED_TRACE("delay " + std::to_string(d));
        clock.advance(timing.reconnect_ms - 1);
        ASSERT_TRUE(drain(s));
        ASSERT_TRUE(drain(s));
        EXPECT_EQ(1 + d, s->x_auth_count()) << "made again before the delay";
        clock.advance(late);
        ASSERT_TRUE(broken_links(s, log, size_t(2 + d)));
        EXPECT_EQ(2 + d, s->x_auth_count());
    }
    // Two links at the start, then one per delay.
    EXPECT_EQ(size_t(2 + k_delays), rig.relay.connectionsAccepted());
    EXPECT_EQ(size_t(2 + k_delays), log.errors().size());
    EXPECT_EQ(3u * (2 + k_delays), log.frames());
    v->close();
    v->release();
    Rig::end(s);
}

// The run of quick breaks ends with a link that lasts: after two links that
// broke at once and a third that came after the delay and lasted it, a cut
// of that third link is made good at once again.
TEST(Reconnect, ALinkThatLastedIsMadeAgainAtOnceAfterQuickBreaks)
{
    Rig rig(2, false, long_frames(2));
    DrivenClock& clock = DrivenClock::make();
    session_timing_t timing = clock_timing(clock);
    pu_proxy_t* s = rig.session(timing);
    FrameLog log;
    OpenAnswer<PROTO_OPEN_RTV_RESP_> open;
    auto* v = s->open_real_time_video({0, 1, 1}, {}, log.callback());
    v->request_open(open.callback(), true);
    ASSERT_TRUE(open.wait());
    ASSERT_EQ(0, open.error());
    ASSERT_TRUE(broken_links(s, log, 2));
    EXPECT_EQ(2, s->x_auth_count());
    clock.advance(timing.reconnect_ms + static_cast<int>(bas::timer_wheel_t::grain(timing.reconnect_ms)));
    ASSERT_TRUE(log.wait_frames(6 + 3)); // the third link carries the stream
    EXPECT_EQ(3, s->x_auth_count());
    clock.advance(timing.reconnect_ms); // it lasted
    ASSERT_TRUE(rig.camera.waitConnections(3));
    rig.camera.fault(2, CameraSim::Fault::reset_mid_body);
    ASSERT_TRUE(wait_until([&] { return log.errors().size() == 3; }));
    const size_t before = log.frames();
    ASSERT_TRUE(log.wait_frames(before + 3)) << "the stream did not come back";
    EXPECT_EQ(4, s->x_auth_count());
    EXPECT_EQ(0u, clock.wheel.x_armed());
    v->close();
    v->release();
    Rig::end(s);
}

// Quick breaks in a row are links each made right after the break before
// it. A stream asked for again well after such a run (it was given up
// meanwhile) starts afresh: its first quick break is made good at once.
TEST(Reconnect, AStreamAskedForLaterStartsAfreshAfterQuickBreaks)
{
    Rig rig(2, false, long_frames(2));
    DrivenClock& clock = DrivenClock::make();
    session_timing_t timing = clock_timing(clock);
    pu_proxy_t* s = rig.session(timing);
    FrameLog first;
    OpenAnswer<PROTO_OPEN_RTV_RESP_> open;
    auto* v = s->open_real_time_video({0, 1, 1}, {}, first.callback());
    v->request_open(open.callback(), true);
    ASSERT_TRUE(open.wait());
    ASSERT_TRUE(broken_links(s, first, 2));
    v->close();
    v->release();
    ASSERT_TRUE(wait_until([&] { return s->x_pending_count() == 0; }));
    clock.advance(3 * timing.reconnect_ms); // the wait ends with nothing to connect
    ASSERT_TRUE(drain(s));
    EXPECT_EQ(2, s->x_auth_count());

    FrameLog later;
    OpenAnswer<PROTO_OPEN_RTV_RESP_> again;
    auto* w = s->open_real_time_video({0, 1, 1}, {}, later.callback());
    w->request_open(again.callback(), true);
    ASSERT_TRUE(again.wait());
    ASSERT_EQ(0, again.error());
    ASSERT_TRUE(later.wait_frames(3));
    ASSERT_TRUE(rig.camera.waitConnections(3));
    rig.camera.fault(2, CameraSim::Fault::reset_mid_body);
    ASSERT_TRUE(wait_until([&] { return !later.errors().empty(); }));
    const size_t before = later.frames();
    ASSERT_TRUE(later.wait_frames(before + 3)) << "the stream did not come back";
    EXPECT_EQ(4, s->x_auth_count());
    w->close();
    w->release();
    Rig::end(s);
}

TEST(Reconnect, AnIdleSessionStaysDisconnected)
{
    Rig rig(1);
    pu_proxy_t* s = rig.session();
    ASSERT_EQ(0, Rig::start(s));
    ASSERT_TRUE(rig.camera.waitConnections(1));
    rig.camera.fault(0, CameraSim::Fault::close);
    ASSERT_TRUE(wait_until([&] { return s->x_bound_ports() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(1u, rig.relay.connectionsAccepted());
    EXPECT_EQ(1, s->x_auth_count());
    Rig::end(s);
}

INSTANTIATE_TEST_SUITE_P(Versions, SessionVersions, ::testing::Values(1, 2));
