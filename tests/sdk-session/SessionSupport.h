#pragma once
// Helpers of the session suite: a camera behind the relay (or reached
// directly), a session logged in to it, and recorders of frames and results.

#include "bas/TAsynWaiter.h"
#include "bas/callback.h"
#include "bas/timer_wheel_t.h"
#include "device/device_commands.h"
#include "device/live_command_t.h"
#include "device/pu_proxy_t.h"
#include "device/session_errors.h"
#include "device_entry.h"
#include "peers/CameraSim.h"
#include "peers/RelaySim.h"
#include "sdk_init.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace session_test {

using peers::CameraSim;
using peers::RelaySim;

constexpr int k_wait_ms = 20000; // generous: sanitizer builds under load

inline bool wait_until(const std::function<bool()>& done, int ms = k_wait_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Returns once the session's strand has run everything queued before the
// call (an answer that a waiter got mid-step has finished its step).
inline bool drain(pu_proxy_t* s, int ms = k_wait_ms)
{
    bas::TAsynWaiter<void()> w;
    s->x_strand().post(w.callback());
    return w.wait(ms) == 0;
}

// Holds the session's strand until released (at the latest when it goes):
// what is posted meanwhile runs back to back once it is. The flag outlives
// the hold, so the strand may read it after the hold has gone.
struct StrandHold {
    explicit StrandHold(pu_proxy_t* s)
    {
        std::shared_ptr<std::atomic<bool>> go = go_;
        s->x_strand().post(bas::callback<void()>([go] {
            while (!go->load())
                std::this_thread::yield();
        }));
    }
    ~StrandHold() { release(); }
    void release() { *go_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> go_ = std::make_shared<std::atomic<bool>>(false);
};

// Short time limits for one session.
inline session_timing_t quick_timing()
{
    session_timing_t t;
    t.check_ms = 50;
    t.command_timeout_ms = 400;
    t.reconnect_ms = 50;
    t.auth_deadline_ms = 10000;
    return t;
}

// A clock that only the test moves, and a wheel on it for a session's
// reconnect wait (session_timing_t::reconnect_wheel): the delay is never
// waited in real time. Kept for the life of the process: a session may go
// after its test and still cancel its wait on the wheel then.
struct DrivenClock {
    static DrivenClock& make()
    {
        static auto* kept = new std::vector<DrivenClock*>();
        static std::mutex lock;
        std::lock_guard<std::mutex> g(lock);
        kept->push_back(new DrivenClock());
        return *kept->back();
    }

    // Moves the clock on and runs the waits then due.
    void advance(int ms)
    {
        now += static_cast<uint64_t>(ms);
        wheel.x_run_due();
    }

    // quick_timing with the library's reconnect delay on this clock.
    session_timing_t timing()
    {
        session_timing_t t = quick_timing();
        t.reconnect_ms = 5000;
        t.reconnect_wheel = &wheel;
        return t;
    }

    std::atomic<uint64_t> now{uint64_t(1) << 20};
    bas::timer_wheel_t wheel{[this] { return now.load(); }};

private:
    DrivenClock() = default;
};

// A camera of one protocol version behind the relay (or direct, when the
// camera checks the authentication itself).
struct Rig {
    explicit Rig(int version, bool direct = false, CameraSim::DeviceConfig config = {})
        : camera(version), direct(direct)
    {
        sdk_init();
        EXPECT_TRUE(camera.start());
        camera.playDevice(config);
        if (direct) {
            CameraSim::AuthConfig auth;
            auth.user = "guest";
            auth.answer = version == 2 ? CameraSim::AuthAnswer::accept_v2 : CameraSim::AuthAnswer::accept_v1;
            camera.requireAuth(auth);
        } else {
            EXPECT_TRUE(relay.start());
            relay.setDefault(RelaySim::acceptVersion(version));
            relay.setCamera(camera.port());
        }
    }

    // A session filled with the login and connect data of this rig.
    pu_proxy_t* session(const session_timing_t& timing = quick_timing())
    {
        pu_proxy_t* s = pu_proxy_t::create(timing);
        EXPECT_TRUE(s->set_auth_info("guest", "", "ZQ0001", AUTH_TYPE_DEFAULT));
        if (direct)
            EXPECT_TRUE(s->set_connect_info("127.0.0.1", camera.port(), nullptr, 0, nullptr, 0, nullptr, 0,
                                            nullptr, 0, "ZQ0001", 1024, 1, 1));
        else
            EXPECT_TRUE(s->set_connect_info(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, "127.0.0.1",
                                            relay.port(), "ZQ0001", 1024, 1, 4));
        return s;
    }

    // start_auth and its answer.
    static int start(pu_proxy_t* s)
    {
        bas::TAsynWaiter<void(int)> w;
        bas::callback<void(int)> cb = w.callback();
        s->start_auth(cb);
        if (w.wait(k_wait_ms) != 0)
            return -12345;
        return w.v1();
    }

    static void end(pu_proxy_t* s)
    {
        s->close();
        s->release();
    }

    CameraSim camera;
    RelaySim relay;
    bool direct;
};

// Frames and errors of one subscriber, copied out of the callback.
struct FrameLog {
    struct Entry {
        PROTO_FRAME_HEADER_ head{};
        std::vector<uint8_t> data; // the bytes at data (header included)
        int error = 0;
        bool null_frame = false;
    };

    bas::callback<void(PROTO_FRAME_DATA_*, int)> callback()
    {
        return bas::callback<void(PROTO_FRAME_DATA_*, int)>([this](PROTO_FRAME_DATA_* f, int e) { add(f, e); });
    }
    static void app_callback(void* user, _FRAME_DATA* f, uint32_t e)
    {
        static_cast<FrameLog*>(user)->add(f, static_cast<int>(e));
    }

    void add(PROTO_FRAME_DATA_* f, int e)
    {
        Entry en;
        en.error = e;
        en.null_frame = f == nullptr;
        if (f) {
            std::memcpy(&en.head, f, sizeof(en.head));
            en.data.assign(f->data, f->data + f->length);
        }
        std::lock_guard<std::mutex> g(lock);
        entries.push_back(std::move(en));
    }
    size_t frames() const
    {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (const Entry& e : entries)
            n += !e.null_frame;
        return n;
    }
    std::vector<Entry> errors() const
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<Entry> out;
        for (const Entry& e : entries)
            if (e.null_frame)
                out.push_back(e);
        return out;
    }
    std::vector<Entry> all() const
    {
        std::lock_guard<std::mutex> g(lock);
        return entries;
    }
    bool wait_frames(size_t n, int ms = k_wait_ms) const
    {
        return wait_until([&] { return frames() >= n; }, ms);
    }

    mutable std::mutex lock;
    std::vector<Entry> entries;
};

// One open answer of a live stream.
template <class Resp>
struct OpenAnswer {
    bas::TAsynWaiter<void(Resp, int)> waiter;
    bas::callback<void(Resp, int)> callback() { return waiter.callback(); }
    bool wait(int ms = k_wait_ms) { return waiter.wait(ms) == 0; }
    Resp reply() const { return waiter.v1(); }
    int error() const { return waiter.v2(); }
};

struct UnsignedAnswer {
    bas::TAsynWaiter<void(unsigned int)> waiter;
    bas::callback<void(unsigned int)> callback() { return waiter.callback(); }
    bool wait(int ms = k_wait_ms) { return waiter.wait(ms) == 0; }
    unsigned int value() const { return waiter.v1(); }
};

} // namespace session_test
