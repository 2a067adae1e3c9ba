/*
 * Lets a test thread drive code that runs on strands: work is posted and polled for, an
 * asynchronous connect becomes a blocking call, and what hooks deliver is copied under a lock into
 * values a test can compare. The port harness combines these steps: start runs the camera, bind
 * connects to it and hands the socket to the port, and the hooks set in the constructor then fill
 * the lists that the accessors read.
 */
#pragma once
// Helpers of the transport suites: running work on a strand and waiting for
// it, connecting sockets to a camera peer, and a net port with its owner's
// strand and recorded hooks.

#include "RuntimeTestSupport.h"

#include "bas/TAsynWaiter.h"
#include "bas/buffer.h"
#include "bas/buffer_iterator.h"
#include "bas/strand_r.h"
#include "net/connector_r.h"
#include "net/net_port_tt.h"
#include "net/socket_r.h"
#include "net/zq_v1_protocol.h"
#include "net/zq_v2_protocol.h"
#include "peers/CameraSim.h"
#include "sdk_init.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace net_test {

using rt_test::drain;
using rt_test::wait_until;

// Runs fn on the strand and returns once it ran.
inline bool run_on(strand_r strand, const std::function<void()>& fn)
{
    // Shared with the job, so the flag still exists if the wait gives up first; the result is then
    // false. Calling this from the same strand would wait for a job that cannot start until the
    // caller returns.
    auto done = std::make_shared<std::atomic<bool>>(false);
    const std::function<void()>* f = &fn;
    bas::callback<void()> job([f, done] {
        (*f)();
        done->store(true);
    });
    strand.post(job);
    return wait_until([&] { return done->load(); });
}

// A socket connected to 127.0.0.1:port through a connector; empty on failure.
inline socket_r connect_socket(uint16_t port, int* error = nullptr)
{
    socket_r s;
    connector_r c;
    if (!s.x_new_instance() || !c.x_new_instance())
        return socket_r();
    bas::TAsynWaiter<void(int, socket_r)> waiter;
    c->connect(s, "127.0.0.1", port, waiter.callback());
    // -1 stands for a callback that did not come in time; otherwise rc is the connector's own
    // error.
    int rc = waiter.wait(10000) == 0 ? waiter.v1() : -1;
    c.release();
    if (error)
        *error = rc;
    if (rc != 0) {
        s.release();
        return socket_r();
    }
    // The caller takes over the reference and has to release it.
    return s;
}

inline std::string bytes_of(buffer* b)
{
    std::string out;
    for_each_run(b, 0, [&](void* p, int32_t n) { out.append(static_cast<const char*>(p), static_cast<size_t>(n)); });
    return out;
}

inline buffer* make_body(const std::string& text)
{
    buffer* b = buffer::create();
    // One byte more than the text keeps the allocation nonzero for an empty string. It is not part
    // of the body: "abc" takes 4 bytes and appends 3.
    void* p = mem_alloc(static_cast<uint32_t>(text.size() + 1));
    mem_copy(p, text.data(), static_cast<uint32_t>(text.size()));
    // The buffer gets mem_free and p to free the block with, so a caller just releases the buffer.
    b->append_ptr_ex(p, static_cast<int32_t>(text.size()), 0, &mem_free, p);
    return b;
}

struct received_t {
    net::net_port_header_t header{};
    std::string body;
    // Tells a message without a buffer from one with an empty buffer; body is "" for both.
    bool has_body = false;
    bool nul_after = false;
};

// A port of protocol P owned by a test strand, with its hooks recorded, and
// a camera peer of the same version.
template <class P>
struct port_harness {
    using port_t = net::net_port_tt<P>;
    using command_t = typename port_t::command_t;

    // A 16-byte header selects camera version 2; other sizes select 1.
    peers::CameraSim camera{P::header_size() == 16 ? 2 : 1};
    strand_r strand;
    port_t* port = nullptr;

    std::mutex lock;
    std::vector<uint32_t> errors;
    std::vector<received_t> unknown;
    std::vector<command_t*> new_requests; // retained
    std::vector<command_t*> closed;       // pointers only
    std::atomic<int> binds{0};

    port_harness()
    {
        sdk_init();
        strand.x_new_instance();
        port = mem_create_object<port_t>();
        port->open(strand);
        port->hook_evt_error(bas::callback<void(uint32_t)>([this](uint32_t e) {
            std::lock_guard<std::mutex> g(lock);
            errors.push_back(e);
        }));
        port->hook_evt_socket_bind(bas::callback<void()>([this] { ++binds; }));
        port->hook_evt_unknown_message(
            bas::callback<void(net::net_port_header_t, buffer*)>([this](net::net_port_header_t h, buffer* b) {
                std::lock_guard<std::mutex> g(lock);
                unknown.push_back({h, bytes_of(b), b != nullptr, false});
            }));
        port->hook_evt_command_closed(bas::callback<void(command_t*)>([this](command_t* c) {
            std::lock_guard<std::mutex> g(lock);
            closed.push_back(c);
        }));
    }

    void take_new_requests()
    {
        port->hook_evt_new_request(bas::callback<void(command_t*)>([this](command_t* c) {
            std::lock_guard<std::mutex> g(lock);
            // The reference keeps the command usable for the test after the hook returns; the
            // destructor drops it.
            c->retain();
            new_requests.push_back(c);
        }));
    }

    ~port_harness()
    {
        if (port) {
            port->close();
            port->release();
        }
        // Hooks still queued write to the lists, so they run out before the requests are released.
        // The strand goes after the drain that needs it.
        drain(strand);
        for (command_t* c : new_requests)
            c->release();
        strand.release();
        camera.stop();
    }

    bool start() { return camera.start(); }

    // Connects to the camera and binds the socket on the strand.
    bool bind()
    {
        size_t before = camera.connectionsAccepted();
        socket_r s = connect_socket(camera.port());
        if (!s)
            return false;
        // keep holds its own reference through the bind, so the one from connect_socket can be
        // dropped at once.
        retained<socket_r> keep(s);
        s.release();
        run_on(strand, [&] { port->i_bind_socket(keep); });
        return camera.waitConnections(before + 1);
    }

    // Index of the newest connection: 1 accepted gives 0, none gives -1.
    int connection() const { return static_cast<int>(camera.connectionsAccepted()) - 1; }

    void send(uint32_t command, const std::string& body, uint32_t param = 0, uint32_t serial = 0)
    {
        buffer* b = body.empty() ? nullptr : make_body(body);
        port->send_command({command, 0, param, serial}, b);
        if (b)
            b->release();
    }

    size_t error_count()
    {
        std::lock_guard<std::mutex> g(lock);
        return errors.size();
    }
    uint32_t first_error()
    {
        std::lock_guard<std::mutex> g(lock);
        return errors.empty() ? 0 : errors.front();
    }
    size_t unknown_count()
    {
        std::lock_guard<std::mutex> g(lock);
        return unknown.size();
    }
    bool binded()
    {
        bool b = false;
        run_on(strand, [&] { b = port->i_is_binded(); });
        return b;
    }
};

// An exchange that records what the port routes to it.
struct recorder_t {
    std::mutex lock;
    std::vector<received_t> got;
    std::atomic<int> count{0};

    size_t size()
    {
        std::lock_guard<std::mutex> g(lock);
        return got.size();
    }
    received_t at(size_t i)
    {
        std::lock_guard<std::mutex> g(lock);
        return got.at(i);
    }
    bas::callback<void(net::net_port_header_t, retained<buffer*>)> callback()
    {
        return bas::callback<void(net::net_port_header_t, retained<buffer*>)>(
            [this](net::net_port_header_t h, retained<buffer*> b) {
                received_t r{h, bytes_of(b.get()), static_cast<bool>(b), false};
                std::lock_guard<std::mutex> g(lock);
                got.push_back(r);
                // Raised after the push, so a test that sees count at n can read at(n - 1).
                ++count;
            });
    }
};

} // namespace net_test
