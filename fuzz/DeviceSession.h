#pragma once
// What the session targets share: a bound session over a socket pair whose
// other end plays the device, and a bounded wait for the library's threads.

#include "device/pu_proxy_t.h"
#include "net/socket_r.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

// Polls until done holds; false after 20 s.
inline bool wait_until_true(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// A session of the protocol version bound to one end of a fresh socket pair;
// device_fd is the device's end. Nullptr when no pair could be made.
inline pu_proxy_t* session_over_pair(int version, int& device_fd)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return nullptr;
    session_timing_t timing;
    timing.reconnect_ms = 1000000; // no reconnection within a run
    pu_proxy_t* s = pu_proxy_t::create(timing);
    socket_r sock;
    sock.x_new_instance();
    sock->attach_socket(pair[0]);
    retained<socket_r> keep(sock);
    sock.release();
    s->x_adopt_socket(keep, version);
    device_fd = pair[1];
    return s;
}

// The device's side: everything at once, then the end of the connection.
inline void device_sends_and_closes(int device_fd, const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        ssize_t w = ::write(device_fd, data + at, size - at);
        if (w <= 0)
            break;
        at += static_cast<size_t>(w);
    }
    ::close(device_fd);
}
