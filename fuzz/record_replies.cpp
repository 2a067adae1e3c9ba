// Arbitrary device messages into a bound session that waits for remote
// record replies (0x900 start, then 0x901 stop once started). The first byte
// picks the protocol version (even: 1, odd: 2); the rest is what the device
// sends, then it closes. Whatever arrives, the start is answered once (by a
// reply or by the lost connection) and nothing crashes or leaks.

#include "bas/callback.h"
#include "device/device_commands.h"
#include "device/pu_proxy_t.h"
#include "net/socket_r.h"
#include "sdk_init.h"

#include "IoServiceDrain.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace {

struct Seen {
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
};

bool wait_until_true(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    sdk_init();
    const int version = (data[0] & 1) ? 2 : 1;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    auto seen = std::make_shared<Seen>();
    session_timing_t timing;
    timing.reconnect_ms = 1000000; // no reconnection within a run
    pu_proxy_t* s = pu_proxy_t::create(timing);

    socket_r sock;
    sock.x_new_instance();
    sock->attach_socket(pair[0]);
    retained<socket_r> keep(sock);
    sock.release();
    s->x_adopt_socket(keep, version);
    keep.reset();

    remote_record_command_t* record =
        s->remote_record(3, bas::callback<void(unsigned int)>([seen](unsigned int) { ++seen->started; }));
    // Asked to stop as soon as the start is answered, while the device still talks.
    std::thread stopper([&] {
        if (wait_until_true([&] { return seen->started.load() > 0; }))
            record->request_close(bas::callback<void(unsigned int)>([seen](unsigned int) { ++seen->stopped; }));
    });

    size_t at = 1;
    while (at < size) {
        ssize_t w = ::write(pair[1], data + at, size - at);
        if (w <= 0)
            break;
        at += static_cast<size_t>(w);
    }
    ::close(pair[1]);
    if (!wait_until_true([&] { return s->x_bound_ports() == 0 && seen->started.load() > 0; }))
        std::abort(); // a lost connection must answer the waiting start
    stopper.join();
    if (seen->started.load() != 1 || seen->stopped.load() > 1)
        std::abort();

    record->close();
    record->release();
    s->close();
    s->release();
    if (!wait_until_true([] { return pu_proxy_t::get_count() == 0; }))
        std::abort();
    drain_io_service();
    return 0;
}
