/*
 * Exercises sockets, the connector and the acceptor over real local connections, mostly with a
 * simulated camera as the peer. Completions arrive on runtime threads, where callbacks turn them
 * into short strings or atomics; the test thread polls with wait_until and then compares. Work
 * that has to be ordered against those callbacks, such as closing a socket or replacing its hooks,
 * is posted to the strand with run_on. Handles are released by hand, and hooks that capture a
 * fixture are replaced before the fixture goes away.
 */
#include "NetTestSupport.h"

#include "bas/asio_svc_t.h"
#include "net/acceptor_r.h"
#include "net/acceptor_t.h"
#include "net/host_lookup_t.h"
#include "net/net_errors.h"
#include "net/socket_t.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace net_test;
using transfer_cb = bas::callback<void(uint32_t, uint32_t)>;

// Callbacks add while the test thread polls, so the methods take the lock. get hands back a copy,
// which lets an expectation compare a snapshot without holding it.
struct events_t {
    std::mutex lock;
    std::vector<std::string> seen; // "recv e n", "send e n", "error e", "done e n"
    void add(std::string s)
    {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back(std::move(s));
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> g(lock);
        return seen;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> g(lock);
        return seen.size();
    }
};

std::string ev(const char* what, uint32_t e, uint32_t n)
{
    return std::string(what) + " " + std::to_string(e) + " " + std::to_string(n);
}

class NetSocketTest : public ::testing::Test {
protected:
    // The camera has to listen before its port is known to connect to. Waiting for the accept
    // makes connection 0 exist on the camera's side, since the tests address it by that index
    // right away.
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(camera.start());
        sock = connect_socket(camera.port());
        ASSERT_TRUE(sock);
        ASSERT_TRUE(camera.waitConnections(1));
        strand = sock->get_strand();
        sock->on_recv() = transfer_cb([this](uint32_t e, uint32_t n) { events.add(ev("recv", e, n)); });
        sock->on_send() = transfer_cb([this](uint32_t e, uint32_t n) { events.add(ev("send", e, n)); });
        sock->on_error() = bas::callback<void(uint32_t)>([this](uint32_t e) { events.add(ev("error", e, 0)); });
    }
    void TearDown() override
    {
        if (sock) {
            // The hooks are emptied before the close, so the cancellation it causes is not
            // recorded, and on the strand, so run_on returns with them gone before events is
            // destroyed.
            run_on(strand, [this] {
                sock->on_recv() = transfer_cb();
                sock->on_send() = transfer_cb();
                sock->on_error() = bas::callback<void(uint32_t)>();
                sock->close_socket();
            });
            sock.release();
        }
        host_lookup_t::set(nullptr, nullptr);
    }
    // Completion for a single operation. Passing nullptr in its place sends the result to on_recv
    // or on_send instead.
    transfer_cb done_cb()
    {
        return transfer_cb([this](uint32_t e, uint32_t n) { events.add(ev("done", e, n)); });
    }

    peers::CameraSim camera;
    socket_r sock;
    strand_r strand;
    events_t events;
};

TEST_F(NetSocketTest, RecvWaitsForAllBytesRecvSomeForTheFirst)
{
    char exact[6] = {};
    sock->recv(exact, 6, nullptr);
    camera.sendRaw(0, "abc");
    camera.sendRaw(0, "def");
    ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
    EXPECT_EQ(events.get()[0], ev("recv", 0, 6));
    EXPECT_EQ(std::string(exact, 6), "abcdef");

    char some[6] = {};
    run_on(strand, [&] { sock->recv_some(some, 6, done_cb()); });
    camera.sendRaw(0, "xy");
    ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
    std::string got = events.get()[1];
    // TCP keeps no message boundaries, so the first arrival may be "x" or "xy"; some[0] is the one
    // byte that is certain.
    EXPECT_TRUE(got == ev("done", 0, 1) || got == ev("done", 0, 2)) << got;
    EXPECT_EQ(some[0], 'x');
}

TEST_F(NetSocketTest, PeerCloseDuringRecvReportsEndOfStreamThenError)
{
    char area[10];
    sock->recv(area, 10, nullptr);
    camera.sendRaw(0, "1234");
    camera.fault(0, peers::CameraSim::Fault::close);
    ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
    // Of the 10 bytes wanted 4 came before the end, and that partial count is reported with the
    // end-of-stream code 2. The error hook follows with the same code.
    EXPECT_EQ(events.get(), (std::vector<std::string>{ev("recv", 2, 4), ev("error", 2, 0)}));
}

// A read started when the connection is readable ends as a plain read
// would: with the bytes there, the end of stream, or the close of the
// socket while it waits (stall: the camera sends nothing).
TEST_F(NetSocketTest, ReadWhenReadyEndsAsReadSomeDoes)
{
    using Fault = peers::CameraSim::Fault;
    struct {
        const char* name;
        bool ready; // recv_when_ready, else recv_some
        Fault fault;
        std::vector<std::string> expected;
    } cases[] = {
        {"some, bytes", false, Fault::none, {ev("recv", 0, 3)}},
        {"ready, bytes", true, Fault::none, {ev("recv", 0, 3)}},
        {"some, end", false, Fault::close, {ev("recv", 2, 0), ev("error", 2, 0)}},
        {"ready, end", true, Fault::close, {ev("recv", 2, 0), ev("error", 2, 0)}},
        {"some, closed here", false, Fault::stall, {ev("recv", ECANCELED, 0), ev("error", ECANCELED, 0)}},
        {"ready, closed here", true, Fault::stall, {ev("recv", ECANCELED, 0), ev("error", ECANCELED, 0)}},
    };
    for (auto& c : cases) {
        // Drops the socket of SetUp, or of the previous row, together with its hooks, so that the
        // list cleared next holds the events of one row.
        TearDown();
        events.seen.clear();
        // The count before connecting is the index of the next connection: SetUp made connection
        // 0, so the first row gets conn = 1 and waits for 2 accepted.
        const int conn = static_cast<int>(camera.connectionsAccepted());
        sock = connect_socket(camera.port());
        ASSERT_TRUE(sock);
        ASSERT_TRUE(camera.waitConnections(conn + 1));
        strand = sock->get_strand();
        sock->on_recv() = transfer_cb([this](uint32_t e, uint32_t n) { events.add(ev("recv", e, n)); });
        sock->on_error() = bas::callback<void(uint32_t)>([this](uint32_t e) { events.add(ev("error", e, 0)); });
        // Static, so it outlives a read still pending if an assertion leaves the test early.
        // Zeroing it puts a terminator after "abc" for the string comparison below.
        static char area[64];
        std::memset(area, 0, sizeof area);
        // run_on returns after the read was started, so the bytes, the end or the close below meet
        // a read already under way.
        run_on(strand, [&] {
            if (c.ready)
                sock.x_self()->recv_when_ready(area, sizeof area, nullptr);
            else
                sock->recv_some(area, sizeof area, nullptr);
        });
        if (c.fault == Fault::none)
            camera.sendRaw(conn, "abc");
        else if (c.fault == Fault::stall)
            run_on(strand, [&] { sock->close_socket(); });
        else
            camera.fault(conn, c.fault);
        ASSERT_TRUE(wait_until([&] { return events.size() == c.expected.size(); })) << c.name;
        EXPECT_EQ(events.get(), c.expected) << c.name;
        if (c.fault == Fault::none) {
            EXPECT_EQ(std::string(area), "abc") << c.name;
        }
    }
}

TEST_F(NetSocketTest, SendWithDoneSkipsTheHookAndAFailedSendAlsoReportsTheError)
{
    sock->send("hello", 5, done_cb());
    ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
    EXPECT_EQ(events.get()[0], ev("done", 0, 5));
    // A finished send means the system took the bytes, not that the peer has read them, so arrival
    // is awaited separately.
    ASSERT_TRUE(wait_until([&] { return camera.rawReceived(0) == "hello"; }));

    // Close and send share one strand job, so the send is sure to find the descriptor gone. It
    // still completes through its callback, with EBADF and 0 bytes, and the error hook comes
    // after.
    run_on(strand, [&] {
        sock->close_socket();
        sock->send("x", 1, done_cb());
    });
    ASSERT_TRUE(wait_until([&] { return events.size() == 3; }));
    auto seen = events.get();
    EXPECT_EQ(seen[1], ev("done", EBADF, 0));
    EXPECT_EQ(seen[2], ev("error", EBADF, 0));
}

TEST_F(NetSocketTest, SendBufferWritesItsBlocksInOrderAndKeepsTheBufferAlive)
{
    buffer* b = buffer::create();
    // These blocks are appended by pointer with no free function, so static storage keeps them
    // valid until the asynchronous write ends.
    static const char a[] = "head|", c[] = "|tail";
    buffer* middle = make_body("middle");
    b->append_ptr(const_cast<char*>(a), 5);
    b->append_buf(middle);
    b->append_ptr(const_cast<char*>(c), 5);
    middle->release();
    sock->send_buffer(b, nullptr);
    b->release(); // the pending write holds its own reference
    ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
    // 5 + 6 + 5 bytes, reported as one send although they came from three blocks.
    EXPECT_EQ(events.get()[0], ev("send", 0, 16));
    ASSERT_TRUE(wait_until([&] { return camera.rawReceived(0) == "head|middle|tail"; }));
}

TEST_F(NetSocketTest, CloseWithAReadPendingCancelsIt)
{
    static char area[4];
    sock->recv(area, 4, nullptr);
    run_on(strand, [&] { sock->close_socket(); });
    ASSERT_TRUE(wait_until([&] { return events.size() == 2; }));
    EXPECT_EQ(events.get(), (std::vector<std::string>{ev("recv", ECANCELED, 0), ev("error", ECANCELED, 0)}));
}

TEST_F(NetSocketTest, PendingReadKeepsTheObjectAliveAfterTheOwnerLetGo)
{
    static char area[3];
    socket_t* impl = sock.x_self();
    impl->retain();
    run_on(strand, [&] {
        // The hooks capture the fixture and the handle is given up before the read ends, so they
        // are removed while it can still reach them.
        sock->on_recv() = transfer_cb();
        sock->on_error() = bas::callback<void(uint32_t)>();
    });
    sock->recv(area, 3, done_cb());
    // Three known holders: the fixture's handle, the test's retain and the pending read. The check
    // is a lower bound, as the runtime may hold more for a while.
    EXPECT_GE(impl->x_count(), 3);
    sock.release(); // the fixture's reference
    impl->release(); // ours: only the pending read holds it now
    camera.sendRaw(0, "abc");
    ASSERT_TRUE(wait_until([&] { return events.size() == 1; }));
    EXPECT_EQ(events.get()[0], ev("done", 0, 3));
    EXPECT_EQ(std::string(area, 3), "abc");
}

TEST_F(NetSocketTest, BlockingTransfersFillAndWriteABuffersBlocks)
{
    char a[4], b[6];
    buffer* in = buffer::create();
    in->append_ptr(a, 4);
    in->append_ptr(b, 6);
    camera.sendRaw(0, "0123456789");
    // Returns once both blocks are full: "0123" lands in a and "456789" in b.
    EXPECT_EQ(sock->read_buffer(in), 10u);
    EXPECT_EQ(std::string(a, 4) + std::string(b, 6), "0123456789");
    in->release();

    buffer* out = make_body("abc");
    buffer* outer = buffer::create();
    outer->append_ptr(const_cast<char*>("<<"), 2);
    outer->append_buf(out);
    out->release();
    EXPECT_EQ(sock->write_buffer(outer), 5u);
    outer->release();
    EXPECT_EQ(sock->write("!", 1), 1u);
    ASSERT_TRUE(wait_until([&] { return camera.rawReceived(0) == "<<abc!"; }));

    camera.sendRaw(0, "xy");
    char some[8];
    uint32_t n = sock->read_some(some, sizeof(some));
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 2u);
    sock->set_send_buffer_size(1 << 16);
    sock->set_send_low_watermark(1); // refused by Linux; nothing to report
    EXPECT_EQ(events.size(), 0u);    // blocking transfers call no hook
}

TEST_F(NetSocketTest, PeerAddressIsBoundedByTheCallersArea)
{
    char text[64];
    uint16_t port = 0;
    sock->get_peer_addr(text, sizeof(text), &port);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port, camera.port());

    char small[4];
    // The fill shows that the terminator comes from the call: 4 bytes have room for "127" and a
    // zero. The null port pointer says that the port is not wanted.
    std::memset(small, 'z', sizeof(small));
    sock->get_peer_addr(small, sizeof(small), nullptr);
    EXPECT_STREQ(small, "127");

    run_on(strand, [&] { sock->close_socket(); });
    sock->get_peer_addr(text, sizeof(text), &port);
    EXPECT_STREQ(text, "0.0.0.0");
    EXPECT_EQ(port, 0);
}

TEST(NetSocketAttachTest, AttachClosesTheConnectionHeldBeforeAndRefusesBadDescriptors)
{
    sdk_init();
    int first[2], second[2];
    // What is written to one end of a pair is read at the other, so first[1] and second[1] show
    // what the socket does with the ends it adopts.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
    socket_r s;
    ASSERT_TRUE(s.x_new_instance());
    // A unix pair stands in for a hole-punched descriptor: adoption only
    // wraps the descriptor.
    EXPECT_EQ(s->attach_socket(first[0]), 0);
    EXPECT_EQ(s->write("a", 1), 1u);
    char c = 0;
    EXPECT_EQ(::read(first[1], &c, 1), 1);

    EXPECT_EQ(s->attach_socket(second[0]), 0);
    EXPECT_EQ(::read(first[1], &c, 1), 0); // the first connection was closed, not leaked
    EXPECT_EQ(s->write("b", 1), 1u);
    EXPECT_EQ(::read(second[1], &c, 1), 1);
    EXPECT_EQ(c, 'b');

    EXPECT_NE(s->attach_socket(-1), 0);
    EXPECT_NE(s->attach_socket(9999), 0);
    s.release();
    ::close(first[1]);
    ::close(second[1]);
}

// ---- connector ----

struct lookup_probe_t {
    std::atomic<int> calls{0};
    std::atomic<int> on_io_thread{0};
};

int fake_lookup(void* user, const char* host, char* address, uint32_t size)
{
    auto* probe = static_cast<lookup_probe_t*>(user);
    ++probe->calls;
    // True when the calling thread is one that runs the I/O service, where a slow lookup would
    // hold up other work.
    if (asio_svc_instance()->running_in_this_thread())
        ++probe->on_io_thread;
    if (std::strcmp(host, "camera.test") != 0)
        return static_cast<int>(net::k_err_host_not_found);
    std::snprintf(address, size, "127.0.0.1");
    return 0;
}

class NetConnectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        ASSERT_TRUE(camera.start());
        ASSERT_TRUE(connector.x_new_instance());
        ASSERT_TRUE(sock.x_new_instance());
    }
    void TearDown() override
    {
        // The lookup is process-wide and may point to a probe on a test's stack, so it is reset
        // before the next test.
        host_lookup_t::set(nullptr, nullptr);
        connector.release();
        sock.release();
    }
    struct result_t {
        std::atomic<int> calls{0};
        std::atomic<int> error{-1};
        std::atomic<socket_t*> socket{nullptr};
    };
    void connect(const char* host, uint16_t port, result_t& r)
    {
        connector->connect(sock, host, port, bas::callback<void(int, socket_r)>([&r](int e, socket_r s) {
                               // calls is raised last: a test that sees it at 1 also sees the
                               // final error and socket. The callback writes through r, so r has
                               // to live until then. Just a pointer is stored, with no reference
                               // taken.
                               r.socket = s.x_self();
                               r.error = e;
                               ++r.calls;
                           }));
    }
    static bool no_delay(socket_r s)
    {
        int on = 0;
        socklen_t len = sizeof(on);
        getsockopt(s.x_self()->get_sock()->native_handle(), IPPROTO_TCP, TCP_NODELAY, &on, &len);
        return on != 0;
    }

    peers::CameraSim camera;
    connector_r connector;
    socket_r sock;
};

TEST_F(NetConnectorTest, ConnectReportsOnceWithNoDelayOnAndGivesTheSocketBack)
{
    result_t r;
    int64_t before = sock.x_self()->x_count();
    connect("127.0.0.1", camera.port(), r);
    ASSERT_TRUE(wait_until([&] { return r.calls == 1; }));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.socket.load(), sock.x_self());
    // The callback may run while the connector still holds the socket, so the count is polled
    // until it is back at its start.
    ASSERT_TRUE(wait_until([&] { return sock.x_self()->x_count() == before; }));
    EXPECT_TRUE(no_delay(sock));

    socket_r other;
    ASSERT_TRUE(other.x_new_instance());
    // The blocking form leaves TCP_NODELAY off; setting it is part of the asynchronous connect.
    EXPECT_EQ(connector->connect_il(other, "127.0.0.1", camera.port()), 0);
    EXPECT_FALSE(no_delay(other));
    other.release();
    rt_test::drain(connector->get_strand());
    EXPECT_EQ(r.calls, 1);
}

TEST_F(NetConnectorTest, RefusedConnectReportsTheErrnoWithTheSameSocket)
{
    uint16_t closed_port = camera.port();
    camera.stop(); // nothing listens there any more
    result_t r;
    int64_t before = sock.x_self()->x_count();
    connect("127.0.0.1", closed_port, r);
    ASSERT_TRUE(wait_until([&] { return r.calls == 1; }));
    EXPECT_EQ(r.error, ECONNREFUSED);
    EXPECT_EQ(r.socket.load(), sock.x_self());
    ASSERT_TRUE(wait_until([&] { return sock.x_self()->x_count() == before; }));
}

TEST_F(NetConnectorTest, NamesAreLookedUpOffTheIoThreads)
{
    lookup_probe_t probe;
    host_lookup_t::set(&fake_lookup, &probe);
    result_t ok;
    // Asked from an I/O thread (a strand), as the connection code does.
    strand_r strand = connector->get_strand();
    run_on(strand, [&] { connect("camera.test", camera.port(), ok); });
    ASSERT_TRUE(wait_until([&] { return ok.calls == 1; }));
    EXPECT_EQ(ok.error, 0);
    EXPECT_TRUE(camera.waitConnections(1));

    result_t missing;
    socket_r spare;
    ASSERT_TRUE(spare.x_new_instance());
    connector->connect(spare, "nowhere.test", 1, bas::callback<void(int, socket_r)>([&](int e, socket_r s) {
                           missing.socket = s.x_self();
                           missing.error = e;
                           ++missing.calls;
                       }));
    ASSERT_TRUE(wait_until([&] { return missing.calls == 1; }));
    EXPECT_EQ(static_cast<uint32_t>(missing.error.load()), net::k_err_host_not_found);
    // A failed lookup hands back an empty socket, unlike a refused connect, which returns the one
    // it was given.
    EXPECT_EQ(missing.socket.load(), nullptr);
    EXPECT_EQ(static_cast<uint32_t>(connector->connect_il(spare, "nowhere.test", 1)), net::k_err_host_not_found);
    EXPECT_EQ(probe.on_io_thread, 0);
    // One call for camera.test and two for nowhere.test, one asynchronous and one blocking.
    EXPECT_EQ(probe.calls, 3);
    spare.release();
}

TEST_F(NetConnectorTest, TheSystemLookupAnswersLocalhostWithoutANameService)
{
    result_t r;
    connect("localhost", camera.port(), r);
    ASSERT_TRUE(wait_until([&] { return r.calls == 1; }));
    EXPECT_EQ(r.error, 0);
}

// ---- acceptor ----

TEST(NetAcceptorTest, AcceptsEachPeerIntoItsOwnSocketAndAFailedStartKeepsNothingOpen)
{
    sdk_init();
    peers::CameraSim holder; // takes a port that the acceptor then finds in use
    ASSERT_TRUE(holder.start());
    acceptor_r acceptor;
    ASSERT_TRUE(acceptor.x_new_instance());
    strand_r strand;
    ASSERT_TRUE(strand.x_new_instance());
    acceptor->open(strand);
    std::mutex lock;
    std::vector<socket_r> accepted;
    acceptor->on_accept() = bas::callback<void(socket_r)>([&](socket_r s) {
        // The list outlives the callback, so it takes a reference for itself; the loop near the
        // end gives it back.
        s.retain();
        std::lock_guard<std::mutex> g(lock);
        accepted.push_back(s);
    });
    EXPECT_FALSE(acceptor->start(nullptr, 0));
    uint16_t port = holder.port();
    EXPECT_FALSE(acceptor->start("127.0.0.1", port));
    holder.stop();
    EXPECT_TRUE(acceptor->start("127.0.0.1", port)); // the failed start left nothing open

    // connect_socket blocks until connected, so a is queued before b and accepted[0] is the far
    // end of a. The ping below relies on this.
    socket_r a = connect_socket(port), b = connect_socket(port);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> g(lock);
        return accepted.size() == 2;
    }));
    EXPECT_NE(accepted[0].x_self(), accepted[1].x_self());
    accepted[0]->write("ping", 4);
    char got[4];
    EXPECT_EQ(a->read(got, 4), 4u);

    // run_on waits for the stop, so the late connect meets a closed port and not a race.
    run_on(strand, [&] { acceptor->stop(); });
    int error = 0;
    socket_r late = connect_socket(port, &error);
    EXPECT_FALSE(late);
    EXPECT_EQ(error, ECONNREFUSED);
    rt_test::drain(strand);
    EXPECT_EQ(accepted.size(), 2u);

    for (socket_r& s : accepted)
        s.release();
    a.release();
    b.release();
    acceptor->close();
    acceptor.release();
    rt_test::drain(strand);
    strand.release();
}

} // namespace
