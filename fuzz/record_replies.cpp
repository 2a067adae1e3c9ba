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

#include "DeviceSession.h"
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


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    sdk_init();
    const int version = (data[0] & 1) ? 2 : 1;
    auto seen = std::make_shared<Seen>();
    int device_fd = -1;
    pu_proxy_t* s = session_over_pair(version, device_fd);
    if (!s)
        return 0;

    remote_record_command_t* record =
        s->remote_record(3, bas::callback<void(unsigned int)>([seen](unsigned int) { ++seen->started; }));
    // Asked to stop as soon as the start is answered, while the device still talks.
    std::thread stopper([&] {
        if (wait_until_true([&] { return seen->started.load() > 0; }))
            record->request_close(bas::callback<void(unsigned int)>([seen](unsigned int) { ++seen->stopped; }));
    });

    device_sends_and_closes(device_fd, data + 1, size - 1);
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
