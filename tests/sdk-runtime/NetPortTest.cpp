#include "NetTestSupport.h"
#include "testsupport/HeapInUse.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

using namespace net_test;
using peers::CameraSim;
using Fault = CameraSim::Fault;

std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// ---- the protocol policies ----

TEST(NetFramingTest, HeaderChecksAndCommandTables)
{
    using v1 = net::zq_v1_protocol;
    using v2 = net::zq_v2_protocol;
    EXPECT_EQ(v1::header_size(), 12);
    EXPECT_EQ(v2::header_size(), 16);

    struct {
        uint32_t command, length;
        bool bad;
    } headers[] = {
        {0x101, 0x1000000, false}, {0x101, 0x1000001, true}, {0x01000101, 0, true},
        {0x7f000000, 0, true},     {0x80ff0101, 0, false},   {0x40000000, 0, true},
    };
    for (auto& h : headers)
        EXPECT_EQ(v1::is_bad_header({h.command, h.length, 0, 0}), h.bad) << std::hex << h.command;

    struct {
        uint32_t command;
        bool request, longlive;
    } commands[] = {
        {0x80000a01, false, false}, {0x0102, false, false}, {0x0105, true, false}, {0x101, true, true},
        {0x80000101, false, true},  {0x00ff0201, true, true}, {0x1213, true, true}, {0x1002, false, false},
        {0x804, false, false},      {0x1104, true, false},
    };
    for (auto& c : commands) {
        EXPECT_EQ(v1::is_request_command(c.command), c.request) << std::hex << c.command;
        EXPECT_EQ(v1::is_longlive_command(c.command), c.longlive) << std::hex << c.command;
    }

    struct {
        uint32_t received, opening;
        bool match;
    } follow_ups[] = {
        {0x80000a01, 0xa01, true},  {0x80000104, 0x101, true},  {0x102, 0x101, true},
        {0x80000706, 0x702, false}, {0x710, 0x702, true},        {0x202, 0x101, false},
        {0x60c, 0x1213, true},      {0x1107, 0x1104, true},     {0x303, 0x301, true},
    };
    for (auto& f : follow_ups)
        EXPECT_EQ(v1::match_command(9, f.received, 3, f.opening), f.match) << std::hex << f.received;
    EXPECT_TRUE(v2::match_command(7, 0x202, 7, 0x101));
    EXPECT_FALSE(v2::match_command(8, 0x80000101, 7, 0x101));
}

// ---- the port against the camera peer ----

template <class P>
class NetPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.start()); }
    port_harness<P> h;
};

using Protocols = ::testing::Types<net::zq_v1_protocol, net::zq_v2_protocol>;
TYPED_TEST_SUITE(NetPortTest, Protocols);

TYPED_TEST(NetPortTest, WritesTheHeaderBigEndianWithTheLengthOfTheBodySent)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    const int hs = TypeParam::header_size();
    // 0x101 goes out behind an empty heartbeat header; the sender's length
    // (999) is replaced by the body's (0x2a).
    buffer* body = make_body(std::string(0x2a, 'v'));
    h.port->send_command({0x101, 999, 0, 7}, body);
    body->release();
    h.send(0x80000101, "r");
    ASSERT_TRUE(h.camera.waitReceived(3));
    std::string raw = h.camera.rawReceived(h.connection());
    std::string beat = hs == 12 ? "00 00 0a 01 00 00 00 00 00 00 00 00"
                                : "00 00 0a 01 00 00 00 00 00 00 00 00 00 00 00 00";
    std::string head = hs == 12 ? "00 00 01 01 00 00 00 2a 00 00 00 00"
                                : "00 00 01 01 00 00 00 2a 00 00 00 00 00 00 00 07";
    EXPECT_EQ(hex(raw.substr(0, hs)), beat);
    EXPECT_EQ(hex(raw.substr(hs, hs)), head);
    EXPECT_EQ(raw.substr(2 * hs, 0x2a), std::string(0x2a, 'v'));
    // A 0x101 reply (bit 31 set) has no heartbeat in front of it.
    std::string reply = raw.substr(2 * hs + 0x2a);
    EXPECT_EQ(hex(reply.substr(0, 8)), "80 00 01 01 00 00 00 01");
    EXPECT_EQ(reply.size(), static_cast<size_t>(hs) + 1);
    EXPECT_EQ(h.error_count(), 0u);
}

TYPED_TEST(NetPortTest, ReadsBodiesOfZeroAndFiveBytesInPiecesOrWhole)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    for (size_t piece : {size_t(0), size_t(3)}) {
        h.camera.setPieceSize(piece);
        size_t before = h.unknown_count();
        // Replies without an exchange reach evt_unknown_message.
        h.camera.send(h.connection(), {0x80000502, CameraSim::k_body_from_text, 4, 5, ""});
        h.camera.send(h.connection(), {0x80000502, CameraSim::k_body_from_text, 4, 6, "<xml>"});
        ASSERT_TRUE(wait_until([&] { return h.unknown_count() == before + 2; }));
        std::lock_guard<std::mutex> g(h.lock);
        EXPECT_FALSE(h.unknown[before].has_body);
        EXPECT_EQ(h.unknown[before].header.param, 4u);
        EXPECT_TRUE(h.unknown[before + 1].has_body);
        EXPECT_EQ(h.unknown[before + 1].body, "<xml>");
        EXPECT_EQ(h.unknown[before + 1].header.body_length, 5u);
        EXPECT_EQ(h.unknown[before + 1].header.serial_id, TypeParam::header_size() == 16 ? 6u : 0u);
    }
    EXPECT_EQ(h.error_count(), 0u);
}

TYPED_TEST(NetPortTest, ReceivedBodyEndsWithAZeroByte)
{
    auto& h = this->h;
    std::atomic<bool> nul{false};
    std::atomic<int> length{0};
    h.port->hook_evt_unknown_message(
        bas::callback<void(net::net_port_header_t, buffer*)>([&](net::net_port_header_t, buffer* b) {
            void* p = nullptr;
            int32_t n = 0;
            buffer_iterator it(b, 0);
            it.peek_data(&p, &n);
            nul = static_cast<char*>(p)[n] == 0;
            length = n; // last: the test reads nul once it sees the length
        }));
    ASSERT_TRUE(h.bind());
    h.camera.send(h.connection(), {0x80000502, CameraSim::k_body_from_text, 0, 0, "12345"});
    ASSERT_TRUE(wait_until([&] { return length == 5; }));
    EXPECT_TRUE(nul);
}

TYPED_TEST(NetPortTest, SixteenMegabytesAreAcceptedOneMoreByteIsABadHeader)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    std::string big(0x1000000, 'b');
    h.camera.send(h.connection(), {0x80000502, CameraSim::k_body_from_text, 1, 0, big});
    ASSERT_TRUE(wait_until([&] { return h.unknown_count() == 1; }, 60000));
    {
        std::lock_guard<std::mutex> g(h.lock);
        EXPECT_EQ(h.unknown[0].body.size(), big.size());
        EXPECT_EQ(h.unknown[0].body, big);
    }
    h.camera.send(h.connection(), {0x80000502, 0x1000001, 0, 0, ""});
    ASSERT_TRUE(wait_until([&] { return h.error_count() == 1; }));
    EXPECT_EQ(h.first_error(), net::k_err_bad_header);
    EXPECT_TRUE(h.camera.waitClosedByClient(h.connection()));
    EXPECT_FALSE(h.binded());
}

TYPED_TEST(NetPortTest, BadCommandBitsEndTheConnectionWithOneReport)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    h.camera.send(h.connection(), {0x80ff0502, CameraSim::k_body_from_text, 0, 0, ""}); // bits 16-23: fine
    ASSERT_TRUE(wait_until([&] { return h.unknown_count() == 1; }));
    h.camera.fault(h.connection(), Fault::bad_header);
    h.camera.send(h.connection(), {0x80000502, CameraSim::k_body_from_text, 0, 0, ""}); // never read
    ASSERT_TRUE(wait_until([&] { return h.error_count() == 1; }));
    EXPECT_EQ(h.first_error(), 1u);
    EXPECT_TRUE(h.camera.waitClosedByClient(h.connection()));
    drain(h.strand);
    EXPECT_EQ(h.error_count(), 1u);
    EXPECT_EQ(h.unknown_count(), 1u);
}

TYPED_TEST(NetPortTest, ConnectionFaultsAreReportedOnceWithTheirError)
{
    struct {
        Fault fault;
        uint32_t error;
    } cases[] = {
        {Fault::reset_mid_header, ECONNRESET},
        {Fault::reset_mid_body, ECONNRESET},
        {Fault::close, 2}, // end of stream
    };
    auto& h = this->h;
    for (auto& c : cases) {
        size_t before = h.error_count();
        ASSERT_TRUE(h.bind());
        h.camera.fault(h.connection(), c.fault);
        ASSERT_TRUE(wait_until([&] { return h.error_count() == before + 1; }));
        EXPECT_EQ(h.errors.back(), c.error) << static_cast<int>(c.fault);
        h.send(0x502, "after"); // dropped: the port is cleared
        drain(h.strand);
        EXPECT_EQ(h.error_count(), before + 1);
        EXPECT_FALSE(h.binded());
    }
}

TYPED_TEST(NetPortTest, EndOfStreamInsideABodyFreesThePartialBody)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    std::string frame = h.camera.frame({0x80000502, CameraSim::k_body_from_text, 0, 0, std::string(64, 'p')});
    h.camera.sendRaw(h.connection(), frame.substr(0, frame.size() - 20));
    h.camera.fault(h.connection(), Fault::close);
    ASSERT_TRUE(wait_until([&] { return h.error_count() == 1; }));
    EXPECT_EQ(h.first_error(), 2u);
    EXPECT_EQ(h.unknown_count(), 0u); // ASan checks that the partial body was freed
}

TYPED_TEST(NetPortTest, MessagesGoOutInOrderOneWriteInFlight)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    size_t queued = 0;
    run_on(h.strand, [&] {
        for (int i = 0; i < 3; ++i) {
            buffer* b = make_body("m" + std::to_string(i));
            h.port->i_send_command({0x500u + i, 0, 0, 0}, retained<buffer*>(b));
            b->release();
        }
        queued = h.port->x_queued_sends();
    });
    EXPECT_EQ(queued, 3u); // one in flight, two waiting behind it
    ASSERT_TRUE(h.camera.waitReceived(3));
    auto got = h.camera.received();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].command, 0x500u + i);
        EXPECT_EQ(got[i].body, "m" + std::to_string(i));
    }
    size_t left = 1;
    ASSERT_TRUE(wait_until([&] {
        run_on(h.strand, [&] { left = h.port->x_queued_sends(); });
        return left == 0;
    }));
}

// Small bodies are copied into the write, larger ones go out from where they
// are: around the bound, with bodies of several pieces, in one write, every
// body goes out whole and in order, and every body is let go.
TYPED_TEST(NetPortTest, BodiesSmallAndLargeGoOutWholeInOrderAndAreLetGo)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    auto text = [](size_t n, char c) {
        std::string t(n, c);
        for (size_t i = 0; i < n; i += 7)
            t[i] = static_cast<char>('a' + i % 26); // a copy out of place shows
        return t;
    };
    struct sent_t {
        uint32_t command;
        std::string body;
        bool pieces; // the body as a nested buffer plus a block of its own
    };
    const std::vector<sent_t> table = {
        {0x500, "", false},           {0x501, text(1, 'x'), false},  {0x502, text(511, 'y'), false},
        {0x503, text(512, 'z'), true}, {0x504, text(513, 'w'), false}, {0x101, text(40, 'v'), false},
        {0x505, text(70000, 'u'), true}, {0x506, text(3, 't'), true},  {0x507, text(512, 's'), false},
    };
    std::vector<buffer*> bodies;
    for (const sent_t& m : table) {
        if (m.body.empty()) {
            bodies.push_back(buffer::create()); // a body with no bytes
            continue;
        }
        if (!m.pieces) {
            bodies.push_back(make_body(m.body));
            continue;
        }
        buffer* inner = make_body(m.body.substr(0, m.body.size() / 2));
        buffer* whole = buffer::create();
        whole->append_buf(inner);
        inner->release();
        std::string rest = m.body.substr(m.body.size() / 2);
        void* p = mem_alloc(static_cast<uint32_t>(rest.size()));
        mem_copy(p, rest.data(), static_cast<uint32_t>(rest.size()));
        whole->append_ptr_ex(p, static_cast<int32_t>(rest.size()), 0, &mem_free, p);
        bodies.push_back(whole);
    }
    run_on(h.strand, [&] {
        for (size_t i = 0; i < table.size(); ++i)
            h.port->i_send_command({table[i].command, 0, 0, 0}, retained<buffer*>(bodies[i]));
    });
    // 0x101 goes behind an empty heartbeat header, which the camera counts.
    ASSERT_TRUE(h.camera.waitReceived(table.size() + 1));
    auto got = h.camera.received();
    size_t at = 0;
    for (const sent_t& m : table) {
        if (m.command == 0x101) {
            EXPECT_EQ(got[at++].command, 0xa01u);
        }
        ASSERT_LT(at, got.size());
        EXPECT_EQ(got[at].command, m.command);
        EXPECT_EQ(got[at].body.size(), m.body.size()) << std::hex << m.command;
        EXPECT_TRUE(got[at].body == m.body) << std::hex << m.command;
        ++at;
    }
    ASSERT_TRUE(wait_until([&] {
        return std::all_of(bodies.begin(), bodies.end(), [](buffer* b) { return b->x_count() == 1; });
    }));
    for (buffer* b : bodies)
        b->release();
    EXPECT_EQ(h.error_count(), 0u);
}

TYPED_TEST(NetPortTest, AnErrorWithWritesQueuedDropsThemAndReleasesTheirBodies)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    buffer* bodies[3];
    for (auto& b : bodies)
        b = make_body(std::string(1 << 20, 'q'));
    run_on(h.strand, [&] {
        for (auto* b : bodies)
            h.port->i_send_command({0x502, 0, 0, 0}, retained<buffer*>(b));
        h.port->on_error(ECONNRESET); // as the socket reports a failed write
        h.port->on_error(EPIPE);      // a second error is not reported
    });
    ASSERT_TRUE(wait_until([&] { return h.error_count() == 1; }));
    EXPECT_EQ(h.first_error(), static_cast<uint32_t>(ECONNRESET));
    // The write that was in flight keeps its wire buffer until it completes.
    ASSERT_TRUE(wait_until([&] {
        return bodies[0]->x_count() == 1 && bodies[1]->x_count() == 1 && bodies[2]->x_count() == 1;
    }));
    for (auto* b : bodies)
        b->release();
    drain(h.strand);
    EXPECT_EQ(h.error_count(), 1u);
}

TYPED_TEST(NetPortTest, ClosingWithAWriteStuckOnAStalledCameraReleasesEverything)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    h.camera.fault(h.connection(), Fault::stall); // reads nothing more: the socket buffers fill
    buffer* body = make_body(std::string(1 << 20, 's'));
    for (int i = 0; i < 32; ++i)
        h.port->send_command({0x101, 0, 0, 0}, body);
    size_t pending = 0;
    ASSERT_TRUE(wait_until([&] {
        run_on(h.strand, [&] { pending = h.port->x_queued_sends(); });
        return pending > 0 && pending < 32; // some written, the rest waiting behind a stuck write
    }));
    h.port->close();
    // The stuck write ends with the closed socket and lets its buffer go
    // (the camera, reading nothing, cannot see the close behind the data).
    ASSERT_TRUE(wait_until([&] { return body->x_count() == 1; }));
    body->release();
    EXPECT_EQ(h.error_count(), 0u);
}

// A camera that reads nothing while sends keep coming: once more than the
// bound waits behind the stuck write, the connection fails with ENOBUFS,
// reported once, and every queued body is let go.
TYPED_TEST(NetPortTest, SendsPilingUpBehindAStalledCameraEndTheConnection)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    h.camera.fault(h.connection(), Fault::stall);
    buffer* body = make_body(std::string(1 << 20, 's'));
    const int sends = static_cast<int>(h.port->k_max_queued_bytes >> 20) + 16;
    for (int i = 0; i < sends; ++i)
        h.port->send_command({0x502, 0, 0, 0}, body);
    ASSERT_TRUE(wait_until([&] { return h.error_count() == 1; }));
    EXPECT_EQ(h.first_error(), static_cast<uint32_t>(ENOBUFS));
    size_t pending = 1;
    run_on(h.strand, [&] { pending = h.port->x_queued_sends(); });
    EXPECT_EQ(pending, 0u);
    ASSERT_TRUE(wait_until([&] { return body->x_count() == 1; }));
    body->release();
    drain(h.strand);
    EXPECT_EQ(h.error_count(), 1u);
}

// The bound is on what queued sends hold, not on their wire bytes: short
// messages (talk audio, commands) and empty ones cost their bookkeeping many
// times over, and the memory they hold at the peak stays near the bound.
TYPED_TEST(NetPortTest, ShortSendsPilingUpBehindAStalledCameraHoldNoMoreThanTheBound)
{
    auto& h = this->h;
    const uint64_t bound = 4u << 20;
    h.port->x_set_max_queued_bytes(bound);
    size_t errors = 0;
    for (const size_t size : {size_t(0), size_t(4), size_t(64)}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(h.bind());
        h.camera.fault(h.connection(), Fault::stall);
        const std::string text(size, 't');
        const size_t before = heap_in_use();
        size_t peak = before;
        size_t sent = 0;
        bool ended = false;
        // Sends come from another thread, as the talk thread's do; between
        // runs of them the strand has queued them all.
        while (!ended && sent < (size_t(1) << 24)) {
            for (int i = 0; i < 1024; ++i, ++sent)
                h.send(0x1213, text);
            run_on(h.strand, [&] {
                peak = std::max(peak, heap_in_use());
                ended = !h.port->i_is_binded();
            });
        }
        ASSERT_TRUE(ended) << sent << " sends queued";
        ASSERT_TRUE(wait_until([&] { return h.error_count() == errors + 1; }));
        EXPECT_EQ(h.errors[errors], static_cast<uint32_t>(ENOBUFS));
        ++errors;
        EXPECT_LE(peak - before, bound + bound / 4) << sent << " sends held " << (peak - before) / 1024 << " KB";
        // What was queued is let go with the connection (the peer and the
        // harness may hold a little more than before).
        EXPECT_LE(heap_in_use(), before + (bound >> 2));
    }
}

TYPED_TEST(NetPortTest, RebindingAndClosingReportNoError)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    int first = h.connection();
    ASSERT_TRUE(h.bind()); // replaces the first connection
    EXPECT_TRUE(h.camera.waitClosedByClient(first));
    EXPECT_EQ(h.binds.load(), 2);
    h.send(0x502, "on the second");
    ASSERT_TRUE(h.camera.waitReceived(1));
    EXPECT_EQ(h.camera.received()[0].connection, h.connection());

    h.port->close();
    EXPECT_TRUE(h.camera.waitClosedByClient(h.connection()));
    h.send(0x502, "dropped");
    drain(h.strand);
    EXPECT_FALSE(h.binded());

    ASSERT_TRUE(h.bind()); // a closed port binds again
    h.send(0x503, "again");
    ASSERT_TRUE(h.camera.waitReceived(2));
    EXPECT_EQ(h.camera.received()[1].command, 0x503u);
    EXPECT_EQ(h.error_count(), 0u);
}

TYPED_TEST(NetPortTest, BodyAllocationRefusedOrFailedClearsThePort)
{
    auto& h = this->h;
    h.port->x_set_max_body_length(1 << 20);
    ASSERT_TRUE(h.bind());
    h.camera.fault(h.connection(), Fault::huge_body); // announces 16 MiB and stops
    ASSERT_TRUE(wait_until([&] { return h.error_count() == 1; }));
    EXPECT_EQ(h.first_error(), static_cast<uint32_t>(EMSGSIZE));
    EXPECT_FALSE(h.binded());

    // No wire buffer for a message: the send fails with ENOMEM (the buffer
    // is made when the write starts, after the sends queued with it).
    ASSERT_TRUE(h.bind());
    run_on(h.strand, [&] {
        buffer::x_fail_next_creates(1);
        h.port->i_send_command({0x502, 0, 0, 0}, retained<buffer*>());
    });
    ASSERT_TRUE(wait_until([&] { return h.error_count() == 2; }));
    buffer::x_fail_next_creates(0);
    EXPECT_EQ(h.errors[1], static_cast<uint32_t>(ENOMEM));

    // No buffer for a received body: ENOMEM too, nothing leaks.
    ASSERT_TRUE(h.bind());
    run_on(h.strand, [&] { buffer::x_fail_next_creates(1); });
    h.camera.send(h.connection(), {0x80000502, CameraSim::k_body_from_text, 0, 0, "body"});
    ASSERT_TRUE(wait_until([&] { return h.error_count() == 3; }));
    buffer::x_fail_next_creates(0);
    EXPECT_EQ(h.errors[2], static_cast<uint32_t>(ENOMEM));
}

TYPED_TEST(NetPortTest, AHugeBodyStillBeingReadIsFreedWhenThePortCloses)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    h.camera.fault(h.connection(), Fault::huge_body);
    h.camera.fault(h.connection(), Fault::none); // round trip through the camera's queue
    drain(h.strand);
    h.port->close();
    EXPECT_TRUE(h.camera.waitClosedByClient(h.connection()));
    EXPECT_EQ(h.error_count(), 0u);
}

TYPED_TEST(NetPortTest, ReleasingABoundPortClosesItsConnection)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    int conn = h.connection();
    h.port->release(); // without close: the destructor clears
    h.port = nullptr;
    EXPECT_TRUE(h.camera.waitClosedByClient(conn));
}

TYPED_TEST(NetPortTest, SendFromAnyThreadIsWrittenInPostingOrder)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    for (int i = 0; i < 50; ++i)
        h.send(0x600u + i, std::string(static_cast<size_t>(i), 'a'));
    ASSERT_TRUE(h.camera.waitReceived(50));
    auto got = h.camera.received();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(got[i].command, 0x600u + i);
        EXPECT_EQ(got[i].body_length, static_cast<uint32_t>(i));
    }
}

// Sends made back to back share strand turns; what is posted to the strand
// between two sends (a binding, a close) still comes between them.
TYPED_TEST(NetPortTest, WorkPostedBetweenSendsStaysBetweenThem)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    // Message i goes to connection `first + i`: a new socket is bound
    // (posted from this thread) between every two sends.
    const int rounds = 6;
    std::vector<retained<socket_r>> sockets;
    for (int i = 0; i < rounds; ++i) {
        socket_r s = connect_socket(h.camera.port());
        ASSERT_TRUE(s);
        sockets.emplace_back(s);
        s.release();
        ASSERT_TRUE(h.camera.waitConnections(static_cast<size_t>(i) + 2)); // accepted in this order
    }
    const int first = 0;
    for (int i = 0; i < rounds; ++i) {
        h.send(0x600u + i, "to " + std::to_string(i));
        h.send(0x700u + i, "");
        retained<socket_r> next = sockets[i];
        bas::callback<void()> rebind([&h, next] { h.port->i_bind_socket(next); });
        h.strand.post(rebind);
    }
    ASSERT_TRUE(h.camera.waitReceived(2 * rounds));
    for (const auto& m : h.camera.received()) {
        int i = static_cast<int>(m.command & 0xff);
        EXPECT_EQ(m.connection, first + i) << std::hex << m.command;
    }

    // A close between two sends: the second one is dropped with the connection.
    h.send(0x800, "before");
    h.port->close();
    h.send(0x801, "after");
    drain(h.strand);
    EXPECT_TRUE(h.camera.waitClosedByClient(h.connection()));
    auto got = h.camera.received();
    ASSERT_EQ(got.size(), static_cast<size_t>(2 * rounds + 1));
    EXPECT_EQ(got.back().command, 0x800u);
    EXPECT_EQ(h.error_count(), 0u);
}

// Sends whose turns queue up one behind the other (work posted between
// them) go out together: each turn leaves the write to the last one queued,
// instead of one write per message.
TYPED_TEST(NetPortTest, SendsWhoseTurnsQueueUpGoOutInOneWrite)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    rt_test::gate busy;
    bas::callback<void()> hold([&busy] { busy.hold(); });
    h.strand.post(hold); // nothing below runs before every send is queued
    ASSERT_TRUE(wait_until([&] { return busy.entered.load(); }));
    const int n = 4;
    std::vector<size_t> queued; // what waits after each turn (on the strand)
    for (int i = 0; i < n; ++i) {
        h.send(0x500u + i, "m" + std::to_string(i));
        bas::callback<void()> probe([&] { queued.push_back(h.port->x_queued_sends()); });
        h.strand.post(probe); // posted between two sends: the next send starts a new batch
    }
    busy.open = true;
    ASSERT_TRUE(h.camera.waitReceived(n));
    drain(h.strand);
    EXPECT_EQ(queued, (std::vector<size_t>{1, 2, 3, 0}));
    auto got = h.camera.received();
    ASSERT_EQ(got.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(got[i].command, 0x500u + i);
        EXPECT_EQ(got[i].body, "m" + std::to_string(i));
    }
    EXPECT_EQ(h.error_count(), 0u);
}

// Two threads send while one of them closes the port: each thread's messages
// arrive in its order up to the close, none of its messages after the close.
TYPED_TEST(NetPortTest, SendsFromTwoThreadsAroundACloseKeepEachThreadsOrder)
{
    auto& h = this->h;
    buffer* body = make_body("x");
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(h.bind());
        const size_t before = h.camera.receivedCount();
        const int per_thread = 400, close_after = 250;
        std::atomic<bool> go{false};
        auto sender = [&](uint32_t tag, bool closes) {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < per_thread; ++i) {
                if (closes && i == close_after)
                    h.port->close();
                h.port->send_command({tag, 0, static_cast<uint32_t>(i), 0}, body);
            }
        };
        std::thread a(sender, 0x610u, true), b(sender, 0x620u, false);
        go = true;
        a.join();
        b.join();
        drain(h.strand);
        ASSERT_TRUE(h.camera.waitClosedByClient(h.connection()));
        auto all = h.camera.received();
        std::vector<uint32_t> of_a, of_b;
        for (size_t k = before; k < all.size(); ++k)
            (all[k].command == 0x610u ? of_a : of_b).push_back(all[k].param);
        ASSERT_EQ(of_a.size(), static_cast<size_t>(close_after)) << "round " << round;
        for (size_t k = 0; k < of_a.size(); ++k)
            ASSERT_EQ(of_a[k], k);
        for (size_t k = 0; k < of_b.size(); ++k)
            ASSERT_EQ(of_b[k], k);
    }
    EXPECT_TRUE(wait_until([&] { return body->x_count() == 1; }));
    body->release();
    EXPECT_EQ(h.error_count(), 0u);
}

// A thread sends while the port's other holder lets it go; the thread's own
// last release may be the port's last: nothing runs on the port after it,
// and every body is given back.
TYPED_TEST(NetPortTest, SendsRacingThePortsLastReleaseLeaveNothingBehind)
{
    auto& h = this->h;
    buffer* body = make_body(std::string(100, 'r'));
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(h.bind());
        int conn = h.connection();
        auto* port = h.port;
        port->retain(); // the sender's reference
        std::atomic<bool> go{false};
        std::thread sender([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 200; ++i)
                port->send_command({0x630, 0, static_cast<uint32_t>(i), 0}, body);
            port->release();
        });
        go = true;
        if (round % 2 == 0)
            port->close();
        port->release(); // the harness's reference
        sender.join();
        ASSERT_TRUE(h.camera.waitClosedByClient(conn));
        // A fresh port for the next round.
        h.port = mem_create_object<typename port_harness<TypeParam>::port_t>();
        h.port->open(h.strand);
        h.port->hook_evt_error(bas::callback<void(uint32_t)>([&h](uint32_t e) {
            std::lock_guard<std::mutex> g(h.lock);
            h.errors.push_back(e);
        }));
        drain(h.strand);
    }
    EXPECT_TRUE(wait_until([&] { return body->x_count() == 1; }));
    body->release();
    EXPECT_EQ(h.error_count(), 0u);
}

// ---- bursts: many messages in one write, read ahead in bulk ----

// The body of message i: its size, filled with a pattern of i.
std::string burst_body(size_t i, size_t size)
{
    std::string body(size, '\0');
    for (size_t k = 0; k < size; ++k)
        body[k] = static_cast<char>('a' + (i * 7 + k) % 26);
    return body;
}

TYPED_TEST(NetPortTest, ABurstOfMixedSizesArrivesWholeAndInOrder)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    const int version = TypeParam::header_size() == 16 ? 2 : 1;
    // Sizes around the read-ahead area (16 KiB) and well past it, empty
    // bodies, and a long run of small messages (more than one turn's worth).
    std::vector<size_t> sizes = {0, 1, 5, 16 * 1024 - 17, 16 * 1024, 16 * 1024 + 1, 0, 40000, 200 * 1024, 3};
    for (int i = 0; i < 300; ++i)
        sizes.push_back(i % 5 == 0 ? 0 : 64);
    sizes.push_back(70000);
    std::string burst;
    for (size_t i = 0; i < sizes.size(); ++i)
        burst += CameraSim::frame(version, {0x80000502, CameraSim::k_body_from_text, static_cast<uint32_t>(i),
                                            static_cast<uint32_t>(i + 1), burst_body(i, sizes[i])});
    // One write, then the same bytes in pieces that cut headers and bodies.
    for (size_t piece : {size_t(0), size_t(4093)}) {
        h.camera.setPieceSize(piece);
        size_t before = h.unknown_count();
        h.camera.sendRaw(h.connection(), burst);
        ASSERT_TRUE(wait_until([&] { return h.unknown_count() == before + sizes.size(); }, 30000));
        std::lock_guard<std::mutex> g(h.lock);
        for (size_t i = 0; i < sizes.size(); ++i) {
            const received_t& r = h.unknown[before + i];
            ASSERT_EQ(r.header.param, i) << "piece " << piece;
            EXPECT_EQ(r.header.body_length, sizes[i]);
            EXPECT_EQ(r.has_body, sizes[i] > 0);
            EXPECT_TRUE(r.body == burst_body(i, sizes[i])) << "message " << i << ", piece " << piece;
            EXPECT_EQ(r.header.serial_id, version == 2 ? i + 1 : 0u);
        }
    }
    EXPECT_EQ(h.error_count(), 0u);
}

// Sends gathered into writes: many small messages queued at once, bodies
// larger than the connection takes at one go (the rest of a write then
// starts inside a header or a body), 0x101 with its heartbeat header, all
// posted from a foreign thread while earlier writes are still going out.
TYPED_TEST(NetPortTest, QueuedSendsAreWrittenWholeAndInOrderWhateverTheConnectionTakes)
{
    struct send_case {
        const char* name;
        std::vector<size_t> sizes;
        uint32_t every_live; // every n-th message is 0x101 (0: none)
    };
    std::vector<send_case> cases;
    cases.push_back({"many small", std::vector<size_t>(1500, 64), 0});
    cases.push_back({"empty and tiny", {0, 1, 0, 0, 2, 15, 16, 17, 0}, 0});
    std::vector<size_t> big = {3u << 20, 7, 5u << 20, 0, 65536, 3u << 20, 1};
    for (int i = 0; i < 200; ++i)
        big.push_back(i % 3 == 0 ? 0 : 100);
    big.push_back(4u << 20);
    cases.push_back({"bodies past the connection's room", big, 0});
    std::vector<size_t> mixed;
    for (int i = 0; i < 400; ++i)
        mixed.push_back(i % 50 == 0 ? (1u << 20) + 3 : static_cast<size_t>(i % 7) * 9);
    cases.push_back({"live video among the rest", mixed, 5});

    auto& h = this->h;
    for (const send_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(h.bind());
        const int conn = h.connection();
        const size_t before = h.camera.receivedCount();
        std::vector<uint32_t> expected; // commands in wire order (heartbeats included)
        std::thread sender([&] {
            for (size_t i = 0; i < c.sizes.size(); ++i) {
                const bool live = c.every_live && i % c.every_live == 0;
                buffer* b = c.sizes[i] ? make_body(burst_body(i, c.sizes[i])) : nullptr;
                h.port->send_command({live ? 0x101u : 0x502u, 0, static_cast<uint32_t>(i), 0}, b);
                if (b)
                    b->release();
            }
        });
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            if (c.every_live && i % c.every_live == 0)
                expected.push_back(0xa01);
            expected.push_back(c.every_live && i % c.every_live == 0 ? 0x101u : 0x502u);
        }
        sender.join();
        ASSERT_TRUE(h.camera.waitReceived(before + expected.size(), 60000)) << h.camera.receivedCount() - before;
        auto got = h.camera.received();
        ASSERT_EQ(got.size(), before + expected.size());
        size_t message = 0;
        for (size_t k = 0; k < expected.size(); ++k) {
            const auto& m = got[before + k];
            ASSERT_EQ(m.connection, conn);
            ASSERT_EQ(m.command, expected[k]) << "at " << k;
            if (m.command == 0xa01) {
                EXPECT_EQ(m.body_length, 0u);
                continue;
            }
            ASSERT_EQ(m.param, message) << "at " << k;
            EXPECT_EQ(m.body_length, c.sizes[message]);
            EXPECT_TRUE(m.body == burst_body(message, c.sizes[message])) << "message " << message;
            ++message;
        }
        size_t left = 1;
        ASSERT_TRUE(wait_until([&] {
            run_on(h.strand, [&] { left = h.port->x_queued_sends(); });
            return left == 0;
        }));
    }
    EXPECT_EQ(h.error_count(), 0u);
}

TYPED_TEST(NetPortTest, ABadHeaderInsideABurstEndsItAfterTheMessagesBeforeIt)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    const int version = TypeParam::header_size() == 16 ? 2 : 1;
    std::string burst;
    for (uint32_t i = 0; i < 100; ++i)
        burst += CameraSim::frame(version, {0x80000502, CameraSim::k_body_from_text, i, 0, "body"});
    burst += CameraSim::frame(version, {0x7f000502, 0, 0, 0, ""});
    for (uint32_t i = 0; i < 10; ++i)
        burst += CameraSim::frame(version, {0x80000502, CameraSim::k_body_from_text, 100 + i, 0, "after"});
    h.camera.sendRaw(h.connection(), burst);
    ASSERT_TRUE(wait_until([&] { return h.error_count() == 1; }));
    EXPECT_EQ(h.first_error(), net::k_err_bad_header);
    EXPECT_TRUE(h.camera.waitClosedByClient(h.connection()));
    drain(h.strand);
    EXPECT_EQ(h.unknown_count(), 100u);
    EXPECT_EQ(h.error_count(), 1u);
}

TYPED_TEST(NetPortTest, RebindingFromADeliveryDropsWhatTheOldConnectionHadReadAhead)
{
    auto& h = this->h;
    ASSERT_TRUE(h.bind());
    const int first = h.connection();
    socket_r next = connect_socket(h.camera.port());
    ASSERT_TRUE(next);
    retained<socket_r> keep(next);
    next.release();
    ASSERT_TRUE(h.camera.waitConnections(static_cast<size_t>(first) + 2));
    std::atomic<int> delivered{0};
    std::atomic<uint32_t> last_param{0};
    // The hook runs on the port's strand, inside the receive loop: the second
    // message binds the other connection there and then.
    h.port->hook_evt_unknown_message(
        bas::callback<void(net::net_port_header_t, buffer*)>([&](net::net_port_header_t hd, buffer*) {
            last_param = hd.param;
            if (++delivered == 2)
                h.port->i_bind_socket(keep);
        }));
    const int version = TypeParam::header_size() == 16 ? 2 : 1;
    std::string burst;
    for (uint32_t i = 0; i < 50; ++i)
        burst += CameraSim::frame(version, {0x80000502, CameraSim::k_body_from_text, i, 0, "old"});
    h.camera.sendRaw(first, burst);
    ASSERT_TRUE(wait_until([&] { return delivered == 2; }));
    EXPECT_TRUE(h.camera.waitClosedByClient(first));
    h.camera.send(first + 1, {0x80000502, CameraSim::k_body_from_text, 777, 0, "new"});
    ASSERT_TRUE(wait_until([&] { return delivered == 3; }));
    EXPECT_EQ(last_param.load(), 777u);
    drain(h.strand);
    EXPECT_EQ(delivered.load(), 3);
    EXPECT_EQ(h.error_count(), 0u);
}

} // namespace

// A connection's messages are taken in slices: after a message that takes
// its turn past the slice's bytes, or a taker that is slow with it, the
// rest wait behind work queued meanwhile (here a job the first taker posts
// to the strand), as another connection's reading would, even though they
// are all there to be read.
TYPED_TEST(NetPortTest, AConnectionsMessagesAreTakenInSlicesThatLetOtherWorkIn)
{
    using port_t = net::net_port_tt<TypeParam>;
    struct slice_case {
        const char* name;
        size_t first_body;
        std::chrono::microseconds first_taker;
    };
    const slice_case cases[] = {
        {"a first body past the slice's bytes", size_t(port_t::k_slice_bytes) + 4096, {}},
        {"a taker slower than a slice", 40, 2 * port_t::k_slice_time},
    };
    auto& h = this->h;
    const int version = TypeParam::header_size() == 16 ? 2 : 1;
    constexpr int k_rest = 20;
    for (const slice_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(h.bind());
        std::atomic<int> taken{0};
        std::atomic<int> taken_before_job{-1};
        h.port->hook_evt_unknown_message(
            bas::callback<void(net::net_port_header_t, buffer*)>([&](net::net_port_header_t hd, buffer*) {
                if (hd.param == 0) {
                    bas::callback<void()> job([&] { taken_before_job = taken.load(); });
                    h.strand.post(job);
                    std::this_thread::sleep_for(c.first_taker);
                }
                ++taken;
            }));
        std::string burst = CameraSim::frame(version, {0x80000502, CameraSim::k_body_from_text, 0, 0,
                                                       burst_body(0, c.first_body)});
        for (uint32_t i = 1; i <= k_rest; ++i)
            burst += CameraSim::frame(version, {0x80000502, CameraSim::k_body_from_text, i, 0, "rest"});
        // The strand is held until the whole burst waits in the connection.
        rt_test::gate held;
        bas::callback<void()> hold([&] { held.hold(); });
        h.strand.post(hold);
        ASSERT_TRUE(wait_until([&] { return held.entered.load(); }));
        int fd = -1;
        {
            socket_r s = h.port->x_socket();
            fd = s ? s.x_self()->get_sock()->native_handle() : -1;
        }
        h.camera.sendRaw(h.connection(), burst);
        // Wait in the kernel as far as it takes them (the first body may
        // exceed its room; the rest then follow it as it is read).
        int waiting = 0;
        wait_until([&] {
            return ::ioctl(fd, FIONREAD, &waiting) == 0 &&
                   static_cast<size_t>(waiting) >= std::min(burst.size(), size_t(64 * 1024));
        });
        held.open = true;
        ASSERT_TRUE(wait_until([&] { return taken.load() == k_rest + 1 && taken_before_job.load() >= 0; }, 30000));
        EXPECT_EQ(taken_before_job.load(), 1) << "the connection's rest was taken before the work queued meanwhile";
        drain(h.strand);
        h.port->hook_evt_unknown_message(nullptr);
    }
    EXPECT_EQ(h.error_count(), 0u);
}
