// Arbitrary bytes as a camera's stream into a net port, over a socket pair.
// The first byte picks the protocol version (even: 1, odd: 2); the rest is
// what the device sends, then it closes. Whatever arrives, the port must end
// the connection with exactly one error report and leak nothing.

#include "bas/buffer.h"
#include "bas/callback.h"
#include "bas/strand_r.h"
#include "net/net_port_tt.h"
#include "net/socket_r.h"
#include "net/zq_v1_protocol.h"
#include "net/zq_v2_protocol.h"
#include "sdk_init.h"

#include "IoServiceDrain.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using command_t = net::net_port_command_t;

bool wait_for(const std::atomic<int>& flag, int at_least)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (flag.load() < at_least) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

template <class P>
void run(const uint8_t* data, size_t size)
{
    using port_t = net::net_port_tt<P>;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return;
    strand_r strand;
    strand.x_new_instance();
    port_t* port = mem_create_object<port_t>();
    port->open(strand);
    port->x_set_max_body_length(1 << 20); // keeps each run small; the limit path is part of the target

    std::atomic<int> errors{0};
    std::atomic<int> messages{0};
    port->hook_evt_error(bas::callback<void(uint32_t)>([&errors](uint32_t) { ++errors; }));
    port->hook_evt_unknown_message(
        bas::callback<void(net::net_port_header_t, buffer*)>([&messages](net::net_port_header_t, buffer*) { ++messages; }));
    port->hook_evt_new_request(bas::callback<void(command_t*)>([](command_t* c) { c->close(); }));

    // Two exchanges waiting for replies: a live stream and an ordinary one.
    command_t* live = mem_create_object<command_t>();
    command_t* plain = mem_create_object<command_t>();
    live->header = {0x101, 0, 0, 0};
    plain->header = {0x502, 0, 0, 0};
    live->response_cb = bas::callback<void(net::net_port_header_t, retained<buffer*>)>(
        [&messages](net::net_port_header_t, retained<buffer*>) { ++messages; });
    plain->response_cb = live->response_cb;

    socket_r sock;
    sock.x_new_instance();
    sock->attach_socket(pair[0]);
    retained<socket_r> keep(sock);
    sock.release();
    std::atomic<int> bound{0};
    bas::callback<void()> bind_job([port, keep, live, plain, &bound] {
        port->i_bind_socket(keep);
        port->i_add_command(retained<command_t*>(live));
        port->i_add_command(retained<command_t*>(plain));
        ++bound;
    });
    strand.post(bind_job);
    wait_for(bound, 1);

    size_t at = 0;
    while (at < size) {
        ssize_t n = ::send(pair[1], data + at, size - at, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the port closed its end after an error
        at += static_cast<size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    if (!wait_for(errors, 1)) {
        std::fprintf(stderr, "wire_framing: the stream ended without an error report\n");
        std::abort();
    }
    port->close();
    std::atomic<int> closed{0};
    bas::callback<void()> marker([&closed] { ++closed; });
    strand.post(marker);
    wait_for(closed, 1);
    if (errors.load() != 1) {
        std::fprintf(stderr, "wire_framing: %d error reports for one connection\n", errors.load());
        std::abort();
    }
    live->close();
    plain->close();
    live->release();
    plain->release();
    port->release();
    std::atomic<int> gone{0};
    bas::callback<void()> last([&gone] { ++gone; });
    strand.post(last);
    wait_for(gone, 1);
    strand.release();
    ::close(pair[1]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sdk_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        run<net::zq_v1_protocol>(data + 1, size - 1);
    else
        run<net::zq_v2_protocol>(data + 1, size - 1);
    drain_io_service();
    return 0;
}
