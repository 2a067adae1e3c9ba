// Arbitrary device messages into a bound session over a socket pair: replies
// and unsolicited 0x102/0x202 frames, 0x502 descriptions and 0x101 replies.
// The first byte picks the protocol version (even: 1, odd: 2); the rest is
// what the device sends, then it closes. The session has a live video and a
// live audio subscriber, a description request and a talk waiting; whatever
// arrives, every waiter is answered, nothing crashes and nothing leaks, and a
// description holds a channel count from 0 to the most a device has.

#include "bas/callback.h"
#include "device/device_commands.h"
#include "device/live_command_t.h"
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
    std::atomic<int> frames{0};
    std::atomic<int> answers{0};
    std::atomic<int64_t> bytes{0};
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

    auto frame_cb = bas::callback<void(PROTO_FRAME_DATA_*, int)>([seen](PROTO_FRAME_DATA_* f, int) {
        if (f) {
            // Touch every byte the record claims.
            int64_t sum = 0;
            for (uint32_t i = 0; i < f->length; ++i)
                sum += f->data[i];
            seen->bytes += sum;
        }
        ++seen->frames;
    });
    real_time_video_command_t* video = s->open_real_time_video({0, 1, 1}, {}, frame_cb);
    video->request_open(bas::callback<void(PROTO_OPEN_RTV_RESP_, int)>(
                            [seen](PROTO_OPEN_RTV_RESP_, int) { ++seen->answers; }),
                        true);
    real_time_audio_command_t* audio = s->open_real_time_audio(
        {0}, bas::callback<void(PROTO_OPEN_RTA_RESP_, int)>([seen](PROTO_OPEN_RTA_RESP_, int) { ++seen->answers; }),
        frame_cb);
    s->get_device_info(bas::callback<void(PROTO_DEV_INFO_RESP_, int)>([seen](PROTO_DEV_INFO_RESP_ r, int error) {
        // A description read is a count of channels a device can have;
        // anything else comes as an error with an empty record.
        if (r.total_channel < 0 || r.total_channel > k_max_device_channels || (error != 0 && r.total_channel != 0))
            std::abort();
        for (int i = 0; i < r.total_channel && r.channels; ++i)
            if (r.channels[i])
                seen->bytes += r.channels[i]->video_name[0];
        ++seen->answers;
    }));
    talk_command_t* talk = s->open_talk({0, 2, 8000, 1}, bas::callback<void(int)>([seen](int) { ++seen->answers; }));

    device_sends_and_closes(device_fd, data + 1, size - 1);
    if (!wait_until_true([&] { return s->x_bound_ports() == 0 && seen->answers.load() >= 3; }))
        std::abort(); // a lost connection must answer every waiting command

    for (live_command_t* c : {static_cast<live_command_t*>(video), static_cast<live_command_t*>(audio)}) {
        c->close();
        c->release();
    }
    talk->close();
    talk->release();
    s->close();
    s->release();
    if (!wait_until_true([] { return pu_proxy_t::get_count() == 0; }))
        std::abort();
    drain_io_service();
    return 0;
}
