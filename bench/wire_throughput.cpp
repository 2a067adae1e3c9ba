// Framed messages through net ports against a raw Asio client sending the
// same bytes with the same freedom (gathered writes, bulk reads), both
// round-tripping through the same echo on loopback; the ratio is the net
// port's rate over the raw client's. Two echoes: the camera peer's (one
// thread for reading and writing) and a fast one that reads and writes at
// the same time, so that the echo is not what sets the pace.

#include "RatioReporter.h"

#include "bas/buffer.h"
#include "bas/callback.h"
#include "bas/mem.h"
#include "bas/strand_r.h"
#include "net/connector_r.h"
#include "net/net_port_tt.h"
#include "net/zq_v2_protocol.h"
#include "peers/CameraSim.h"
#include "peers/WireEcho.h"
#include "sdk_init.h"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>

namespace {

using port_t = net::net_port_tt<net::zq_v2_protocol>;

int batch_for(int body)
{
    return body <= 64 ? 512 : 32;
}

peers::CameraSim& camera()
{
    static peers::CameraSim* c = [] {
        auto* sim = new peers::CameraSim(2);
        sim->setEcho(true);
        sim->setRecording(false);
        sim->start();
        return sim;
    }();
    return *c;
}

peers::WireEcho& fast_echo()
{
    static peers::WireEcho* e = [] {
        auto* echo = new peers::WireEcho(16);
        echo->start();
        return echo;
    }();
    return *e;
}

// The second argument of a benchmark: 0 the camera's echo, 1 the fast echo.
uint16_t echo_port(const benchmark::State& state)
{
    return state.range(1) ? fast_echo().port() : camera().port();
}

// Replies counted on the port's strand; the benchmark thread sleeps until
// the batch is in (it does not spin, so it takes no core from the I/O threads).
class ReplyCount {
public:
    void add()
    {
        if (count_.fetch_add(1) + 1 == target_.load()) {
            std::lock_guard<std::mutex> guard(lock_);
            done_.notify_one();
        }
    }
    void wait_for(int64_t target)
    {
        std::unique_lock<std::mutex> guard(lock_);
        target_.store(target);
        done_.wait(guard, [&] { return count_.load() >= target; });
    }

private:
    std::atomic<int64_t> count_{0};
    std::atomic<int64_t> target_{-1};
    std::mutex lock_;
    std::condition_variable done_;
};

void BM_NetPort(benchmark::State& state)
{
    const int body_size = static_cast<int>(state.range(0));
    const int batch = batch_for(body_size);
    sdk_init();
    strand_r strand;
    strand.x_new_instance();
    port_t* port = mem_create_object<port_t>();
    port->open(strand);
    ReplyCount replies;
    port->hook_evt_unknown_message(bas::callback<void(net::net_port_header_t, buffer*)>(
        [&replies](net::net_port_header_t, buffer*) { replies.add(); }));

    socket_r sock;
    connector_r connector;
    sock.x_new_instance();
    connector.x_new_instance();
    if (connector->connect_il(sock, "127.0.0.1", echo_port(state)) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    sock->set_no_delay(true); // as a connection made by connect has it
    retained<socket_r> keep(sock);
    sock.release();
    std::atomic<int> bound{0};
    bas::callback<void()> bind([&] {
        port->i_bind_socket(keep);
        bound = 1;
    });
    strand.post(bind);
    while (!bound)
        std::this_thread::yield();

    void* area = mem_alloc(static_cast<uint32_t>(body_size));
    std::memset(area, 'b', static_cast<size_t>(body_size));
    buffer* body = buffer::create();
    body->append_ptr(area, body_size);
    int64_t expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            port->send_command({0x502, 0, 0, 1}, body);
        expected += batch;
        replies.wait_for(expected);
    }
    state.SetBytesProcessed(state.iterations() * batch * (body_size + 16) * 2);
    port->close();
    port->release();
    body->release();
    mem_free(area);
    connector.release();
    strand.release();
}

// Writes what the connection takes now of the ranges, up to 1024 ranges a
// system call; returns the bytes written.
size_t write_now(int fd, const std::vector<boost::asio::const_buffer>& ranges)
{
    size_t sent = 0;
    size_t first = 0;
    while (first < ranges.size()) {
        iovec v[1024];
        size_t n = std::min<size_t>(1024, ranges.size() - first);
        size_t bytes = 0;
        for (size_t i = 0; i < n; ++i) {
            v[i] = {const_cast<void*>(ranges[first + i].data()), ranges[first + i].size()};
            bytes += ranges[first + i].size();
        }
        msghdr m{};
        m.msg_iov = v;
        m.msg_iovlen = n;
        ssize_t w = ::sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w <= 0)
            return sent;
        sent += static_cast<size_t>(w);
        if (static_cast<size_t>(w) < bytes)
            return sent;
        first += n;
    }
    return sent;
}

// The ranges from byte skip on.
std::vector<boost::asio::const_buffer> rest_of(const std::vector<boost::asio::const_buffer>& ranges, size_t skip)
{
    std::vector<boost::asio::const_buffer> rest;
    for (const auto& r : ranges) {
        if (skip >= r.size()) {
            skip -= r.size();
            continue;
        }
        rest.push_back(r + skip);
        skip = 0;
    }
    return rest;
}

void BM_RawAsio(benchmark::State& state)
{
    using boost::asio::ip::tcp;
    const int body_size = static_cast<int>(state.range(0));
    const int batch = batch_for(body_size);
    boost::asio::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), echo_port(state)), ec);
    if (ec) {
        state.SkipWithError("connect failed");
        return;
    }
    s.set_option(tcp::no_delay(true));
    // The same framed message the port writes: 16-byte header and the body,
    // each kept once; a batch is one gathered write of all its messages (the
    // port gathers what is queued): as much as the connection takes at once
    // in system calls of up to 1024 ranges, the rest asynchronously, as the
    // port writes. The echoes are read in bulk on the same thread and split
    // into messages by their headers (a header or body may straddle two
    // reads). No library layer in between.
    peers::CameraSim::Message m{0x502, peers::CameraSim::k_body_from_text, 0, 1, std::string(body_size, 'b')};
    const std::string frame = peers::CameraSim::frame(2, m);
    std::vector<boost::asio::const_buffer> gathered;
    for (int i = 0; i < batch; ++i) {
        gathered.emplace_back(frame.data(), 16);
        gathered.emplace_back(frame.data() + 16, frame.size() - 16);
    }
    const size_t total = boost::asio::buffer_size(gathered);
    std::vector<unsigned char> in(256 * 1024);
    for (auto _ : state) {
        io.restart();
        unsigned char header[16];
        size_t header_have = 0;
        uint64_t body_left = 0;
        int done = 0;
        std::function<void(const boost::system::error_code&, size_t)> on_read;
        on_read = [&](const boost::system::error_code& rec, size_t n) {
            if (rec)
                return;
            const unsigned char* p = in.data();
            while (n > 0 && done < batch) {
                if (body_left > 0) {
                    size_t take = std::min<uint64_t>(body_left, n);
                    body_left -= take;
                    p += take;
                    n -= take;
                    if (body_left == 0)
                        ++done;
                    continue;
                }
                size_t take = std::min(sizeof header - header_have, n);
                std::memcpy(header + header_have, p, take);
                header_have += take;
                p += take;
                n -= take;
                if (header_have < sizeof header)
                    continue;
                header_have = 0;
                body_left = (uint32_t(header[4]) << 24) | (uint32_t(header[5]) << 16) |
                            (uint32_t(header[6]) << 8) | uint32_t(header[7]);
                if (body_left == 0)
                    ++done;
            }
            if (done < batch)
                s.async_read_some(boost::asio::buffer(in), on_read);
        };
        s.async_read_some(boost::asio::buffer(in), on_read);
        size_t sent = write_now(s.native_handle(), gathered);
        if (sent < total)
            boost::asio::async_write(s, rest_of(gathered, sent), [](const boost::system::error_code&, size_t) {});
        io.run();
    }
    state.SetBytesProcessed(state.iterations() * batch * (body_size + 16) * 2);
}
BENCHMARK(BM_NetPort)->ArgsProduct({{64, 65536}, {0, 1}})->UseRealTime();
BENCHMARK(BM_RawAsio)->ArgsProduct({{64, 65536}, {0, 1}})->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("wire_throughput_64b_vs_raw_asio", "BM_RawAsio/64/0", "BM_NetPort/64/0", ">=", 0.9);
    reporter.print("wire_throughput_64kib_vs_raw_asio", "BM_RawAsio/65536/0", "BM_NetPort/65536/0", ">=", 0.9);
    reporter.print("wire_throughput_64b_fast_echo_vs_raw_asio", "BM_RawAsio/64/1", "BM_NetPort/64/1", ">=", 0.9);
    reporter.print("wire_throughput_64kib_fast_echo_vs_raw_asio", "BM_RawAsio/65536/1", "BM_NetPort/65536/1", ">=", 0.9);
    camera().stop();
    fast_echo().stop();
    return reporter.finish();
}
