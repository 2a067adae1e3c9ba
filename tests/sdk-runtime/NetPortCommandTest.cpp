/*
 * Drives exchanges of a network port against a simulated camera, for two protocol versions. An
 * exchange is a command object queued on the port: messages from the camera are matched to it, by
 * serial in version 2 and by command code in version 1, and delivered through its callback. Queue
 * work runs on the port's strand, so tests run code there, wait for a condition or drain the
 * strand before they check results. Reference counts show who still holds an exchange, and a test
 * that opens one releases its own reference at the end.
 */
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace net_test;
using peers::CameraSim;
using command_t = net::net_port_command_t;
using header_t = net::net_port_header_t;

// Extends the port harness with what exchange tests share: opening a command, and reading the
// queue length and the number of closed reports. The caller of open owns one reference and must
// release it; the queue holds a second one until the exchange is closed or the port goes.
template <class P>
struct exchange_harness : port_harness<P> {
    // An outgoing exchange opened with command, queued on the port; the
    // recorder gets what the port routes to it.
    command_t* open(uint32_t command, recorder_t& rec, const std::string& body = "", bool send = true)
    {
        command_t* c = mem_create_object<command_t>();
        // Header and callback are set before the command is queued, so no reply can arrive while
        // the callback is unset. The serial starts as 0; version 2 fills it in later, counting 1,
        // 2, while version 1 leaves it at 0.
        c->header = {command, 0, 0, 0};
        c->response_cb = rec.callback();
        run_on(this->strand, [&] {
            this->port->i_add_command(retained<command_t*>(c));
            if (send) {
                buffer* b = body.empty() ? nullptr : make_body(body);
                // send_request gets the buffer before this function gives up its own reference;
                // with an empty body there is no buffer and a null is passed.
                c->send_request(c->header, b);
                if (b)
                    b->release();
            }
        });
        return c;
    }
    size_t queued()
    {
        size_t n = 0;
        run_on(this->strand, [&] { n = this->port->x_queued_commands(); });
        return n;
    }
    size_t closed_count()
    {
        std::lock_guard<std::mutex> g(this->lock);
        return this->closed.size();
    }
};

TEST(NetExchangeTest, Version2RoutesBySerialWhateverTheCommand)
{
    exchange_harness<net::zq_v2_protocol> h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.bind());
    recorder_t first, second;
    command_t* a = h.open(0x101, first);
    command_t* b = h.open(0x101, second);
    EXPECT_EQ(a->header.serial_id, 1u);
    EXPECT_EQ(b->header.serial_id, 2u);
    ASSERT_TRUE(h.camera.waitReceived(4)); // each 0x101 behind its heartbeat header
    EXPECT_EQ(h.camera.received()[2].command, 0xa01u);
    EXPECT_EQ(h.camera.received()[3].serial, 2u);

    int conn = h.connection();
    // Serial 2 belongs to second, so the first two messages go there although 0x80000202 is no
    // reply to 0x101. Serial 9 fits no exchange and is reported as unknown.
    h.camera.send(conn, {0x102, CameraSim::k_body_from_text, 0, 2, "frame"});
    h.camera.send(conn, {0x80000202, CameraSim::k_body_from_text, 0, 2, "odd command, right serial"});
    h.camera.send(conn, {0x80000101, CameraSim::k_body_from_text, 0, 9, "no such serial"});
    ASSERT_TRUE(wait_until([&] { return second.size() == 2 && h.unknown_count() == 1; }));
    EXPECT_EQ(second.at(0).body, "frame");
    EXPECT_EQ(first.size(), 0u);
    a->release();
    b->release();
}

TEST(NetExchangeTest, Version1RoutesFollowUpsByTheCommandTable)
{
    exchange_harness<net::zq_v1_protocol> h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.bind());
    recorder_t live, ordinary;
    command_t* video = h.open(0x101, live);
    command_t* iframe = h.open(0x104, ordinary); // ordinary: 0x104 is not long-lived
    EXPECT_EQ(video->header.serial_id, 0u);
    int conn = h.connection();
    // With serial 0 on everything, the command code alone decides. These four belong with 0x101
    // and go to live; 0x202 fits neither open exchange and becomes the one unknown message.
    for (uint32_t cmd : {0x102u, 0x80000103u, 0x80000104u, 0x80000101u})
        h.camera.send(conn, {cmd, CameraSim::k_body_from_text, 0, 0, ""});
    h.camera.send(conn, {0x202, CameraSim::k_body_from_text, 0, 0, ""});
    ASSERT_TRUE(wait_until([&] { return live.size() == 4 && h.unknown_count() == 1; }));
    // 0x80000104 matched both; the long-lived exchange is searched first.
    EXPECT_EQ(ordinary.size(), 0u);
    EXPECT_EQ(live.at(2).header.command, 0x80000104u);
    {
        std::lock_guard<std::mutex> g(h.lock);
        EXPECT_EQ(h.unknown[0].header.command, 0x202u);
    }
    size_t found = 0;
    run_on(h.strand, [&] { found = h.port->i_find_waitting_longlive_command(0x101, 0) == video; });
    EXPECT_EQ(found, 1u);
    video->release();
    iframe->release();
}

TEST(NetExchangeTest, RepliesDoNotRemoveAnExchangeCloseDoesOnce)
{
    exchange_harness<net::zq_v2_protocol> h;
    ASSERT_TRUE(h.start());
    h.camera.answer(0x502, {{0x80000502, 0, "<one/>"}, {0x80000502, 0, "<two/>"}});
    ASSERT_TRUE(h.bind());
    recorder_t rec;
    command_t* c = h.open(0x502, rec, "<ask/>");
    ASSERT_TRUE(wait_until([&] { return rec.size() == 2; }));
    EXPECT_EQ(rec.at(1).body, "<two/>");
    EXPECT_EQ(h.queued(), 1u);
    EXPECT_EQ(h.camera.received()[0].body, "<ask/>");

    c->close();
    EXPECT_FALSE(c->x_open());
    ASSERT_TRUE(wait_until([&] { return h.closed_count() == 1; }));
    EXPECT_EQ(h.queued(), 0u);
    ASSERT_TRUE(wait_until([&] { return c->x_count() == 1; })); // the queue let go
    h.camera.send(h.connection(), {0x80000502, CameraSim::k_body_from_text, 0, c->header.serial_id, "late"});
    c->close(); // harmless
    c->send_request(c->header, nullptr); // sends nothing
    // The late message carries the serial of the closed exchange and turns up as unknown. Waiting
    // for it proves that the port has handled it, so the unchanged recorder size afterwards is
    // meaningful.
    ASSERT_TRUE(wait_until([&] { return h.unknown_count() == 1; }));
    drain(h.strand);
    EXPECT_EQ(rec.size(), 2u);
    EXPECT_EQ(h.closed_count(), 1u);
    EXPECT_EQ(h.camera.receivedCount(), 1u);
    c->release();
}

TEST(NetExchangeTest, SendCommandExSendsTheStoredHeaderOnly)
{
    exchange_harness<net::zq_v2_protocol> h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.bind());
    recorder_t rec;
    // The last argument keeps open from sending, so the one message the camera gets comes from
    // send_command_ex. A body is attached to the command, yet the length on the wire is 0.
    command_t* c = h.open(0xa01, rec, "", false);
    c->body = make_body("not sent");
    c->body.get()->release();
    h.port->send_command_ex(c);
    ASSERT_TRUE(h.camera.waitReceived(1));
    auto got = h.camera.received()[0];
    EXPECT_EQ(got.command, 0xa01u);
    EXPECT_EQ(got.serial, c->header.serial_id);
    EXPECT_EQ(got.body_length, 0u);
    c->release();
}

TEST(NetExchangeTest, DeviceOpenedExchangesAreHandedToTheTakerOrDropped)
{
    exchange_harness<net::zq_v1_protocol> h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.bind());
    int conn = h.connection();
    // Nobody takes device requests: they are not kept.
    for (int i = 0; i < 20; ++i)
        h.camera.send(conn, {0x1104, CameraSim::k_body_from_text, 0, 0, "<alarm/>"});
    ASSERT_TRUE(wait_until([&] { return h.unknown_count() == 20; }));
    EXPECT_EQ(h.queued(), 0u);

    h.take_new_requests();
    run_on(h.strand, [&] { h.port->x_set_max_incoming(2); });
    h.camera.send(conn, {0x80000a01, CameraSim::k_body_from_text, 0, 0, ""}); // a reply never opens one
    h.camera.send(conn, {0x1104, CameraSim::k_body_from_text, 3, 0, "<alarm/>"});
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> g(h.lock);
        return h.new_requests.size() == 1;
    }));
    command_t* in = h.new_requests[0];
    EXPECT_EQ(in->header.param, 3u);
    EXPECT_EQ(bytes_of(in->body.get()), "<alarm/>");
    // Further messages of the exchange reach the taker; its answers reach the device.
    recorder_t further;
    // Directions are swapped for an exchange the device opened: request_cb receives its further
    // messages, here 0x1105 after 0x1104, while calling response_cb sends an answer out to the
    // camera.
    run_on(h.strand, [&] { in->request_cb = further.callback(); });
    h.camera.send(conn, {0x1105, CameraSim::k_body_from_text, 0, 0, "more"});
    ASSERT_TRUE(wait_until([&] { return further.size() == 1; }));
    buffer* answer = make_body("<ok/>");
    in->response_cb(header_t{0x80001104, 0, 0, 0}, retained<buffer*>(answer));
    answer->release();
    ASSERT_TRUE(h.camera.waitReceived(1));
    EXPECT_EQ(h.camera.received()[0].command, 0x80001104u);
    EXPECT_EQ(h.camera.received()[0].body, "<ok/>");

    // A taker that never closes them: the queue stays bounded.
    for (uint32_t code : {0x502u, 0x503u, 0x504u})
        h.camera.send(conn, {code, CameraSim::k_body_from_text, 0, 0, ""});
    // The taker has now been given 1 + 3 = 4 requests, while the queue holds no more than the cap
    // of 2.
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> g(h.lock);
        return h.new_requests.size() == 4;
    }));
    EXPECT_EQ(h.queued(), 2u);
    in->close();
    ASSERT_TRUE(wait_until([&] { return h.queued() == 2; }));
}

TEST(NetExchangeTest, ClearingDetachesExchangesWithoutCallingThem)
{
    exchange_harness<net::zq_v2_protocol> h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.bind());
    recorder_t rec;
    command_t* c = h.open(0x201, rec);
    ASSERT_TRUE(h.camera.waitReceived(1));
    // One reference is the test's, the other the queue's. Closing the port drops the second
    // without a closed report, and later calls on the command send nothing to the camera.
    EXPECT_EQ(c->x_count(), 2);
    h.port->close();
    ASSERT_TRUE(wait_until([&] { return c->x_count() == 1; }));
    c->send_request(c->header, nullptr);
    c->close();
    drain(h.strand);
    EXPECT_EQ(h.closed_count(), 0u);
    EXPECT_EQ(rec.size(), 0u);
    EXPECT_EQ(h.camera.receivedCount(), 1u);
    c->release();
}

TEST(NetExchangeTest, ReleasingThePortReleasesItsExchanges)
{
    exchange_harness<net::zq_v1_protocol> h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.bind());
    recorder_t rec;
    command_t* c = h.open(0x301, rec);
    EXPECT_EQ(c->x_count(), 2);
    h.port->release(); // no close first
    // The port must not be touched once its reference is given back, so the harness's pointer is
    // cleared at once.
    h.port = nullptr;
    ASSERT_TRUE(wait_until([&] { return c->x_count() == 1; }));
    c->close(); // its paths lead nowhere now
    c->release();
}

// A send queued on the port's strand before its last release runs ahead of
// the destruction: it is written, and nothing of the port runs afterwards.
TEST(NetExchangeTest, ASendQueuedBeforeTheLastReleaseIsWrittenThenThePortGoes)
{
    exchange_harness<net::zq_v1_protocol> h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.bind());
    recorder_t rec;
    command_t* c = h.open(0x301, rec, "", false);
    // The gate occupies the strand: hold marks itself as entered and then blocks until open is
    // set. Waiting for entered guarantees that the send, queued next, is still pending when the
    // port is released.
    rt_test::gate busy;
    bas::callback<void()> hold([&busy] { busy.hold(); });
    h.strand.post(hold);
    ASSERT_TRUE(wait_until([&] { return busy.entered.load(); }));
    c->send_request(c->header, nullptr); // queued behind the hold
    h.port->release();
    h.port = nullptr;
    busy.open = true;
    ASSERT_TRUE(h.camera.waitReceived(1));
    EXPECT_EQ(h.camera.received()[0].command, 0x301u);
    ASSERT_TRUE(wait_until([&] { return c->x_count() == 1; }));
    drain(h.strand);
    c->release();
}

TEST(NetExchangeTest, CloseIsAtomicAgainstAPostedDelivery)
{
    exchange_harness<net::zq_v2_protocol> h;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(h.bind());
    strand_r owner;
    ASSERT_TRUE(owner.x_new_instance());
    recorder_t rec;
    auto cb = rec.callback();
    cb.set_strand(owner); // the owner gets its replies on a strand of its own
    command_t* c = mem_create_object<command_t>();
    c->header = {0x101, 0, 0, 0};
    c->response_cb = cb;
    run_on(h.strand, [&] { h.port->i_add_command(retained<command_t*>(c)); });

    rt_test::gate busy;
    // Blocking the owner's strand keeps the routed frame undelivered, which opens the gap between
    // routing and delivery in which close is called.
    bas::callback<void()> hold([&busy] { busy.hold(); });
    owner.post(hold);
    ASSERT_TRUE(wait_until([&] { return busy.entered.load(); }));
    h.camera.send(h.connection(), {0x102, CameraSim::k_body_from_text, 0, c->header.serial_id, "frame"});
    ASSERT_TRUE(wait_until([&] { return h.unknown_count() == 0 && c->x_last_active() != 0; }));
    drain(h.strand); // the frame is routed: its delivery waits on the owner's strand
    c->close();      // from this (application) thread
    busy.open = true;
    drain(owner);
    EXPECT_EQ(rec.size(), 0u); // not delivered at all
    c->release();
    cb.release();
    owner.release();
}

TEST(NetExchangeTest, CloseDuringAFrameStreamDeliversWholeFramesAndThenNone)
{
    exchange_harness<net::zq_v2_protocol> h;
    ASSERT_TRUE(h.start());
    const std::string frame(100, 'f');
    // The camera answers the open with a stream of frames.
    h.camera.handle(0x101, [&](const CameraSim::Message&) {
        std::vector<CameraSim::Reply> frames(2000, CameraSim::Reply{0x102, 0, frame});
        return frames;
    });
    ASSERT_TRUE(h.bind());
    recorder_t rec;
    command_t* c = h.open(0x101, rec);
    // Closing after some ten of 2000 frames aims at the middle of the stream. close can race with
    // a callback already running on the strand, so one more delivery than counted is allowed, and
    // comparing whole bodies shows that none was cut short.
    ASSERT_TRUE(wait_until([&] { return rec.size() >= 10; }));
    c->close();
    size_t at_close = rec.size();
    drain(h.strand);
    size_t after = rec.size();
    EXPECT_LE(after, at_close + 1); // at most the one that was running
    for (size_t i = 0; i < after; ++i)
        ASSERT_EQ(rec.at(i).body, frame);
    // Draining again with the count unchanged shows that frames still coming in after the close
    // are no longer delivered.
    drain(h.strand);
    EXPECT_EQ(rec.size(), after);
    c->release();
}

} // namespace
