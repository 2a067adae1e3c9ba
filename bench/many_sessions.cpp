// Device sessions on the library's two I/O threads, logged in directly to
// one camera peer (version 2):
// - 1,000 idle sessions with their heartbeats: resident memory per session
//   and the process CPU time per second of wall time, next to 1,000 raw
//   connected Asio sockets to the same camera;
// - 100 sessions streaming live video: frames delivered per second, next to
//   the frames the camera wrote.

#include "RatioReporter.h"

#include "bas/TAsynWaiter.h"
#include "bas/callback.h"
#include "device/live_command_t.h"
#include "device/pu_proxy_t.h"
#include "peers/CameraSim.h"
#include "sdk_init.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int k_idle = 1000;
constexpr int k_streaming = 100;

long resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void raise_descriptor_limit()
{
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

struct camera_t {
    peers::CameraSim sim{2};
    bool start(int frame_interval_ms)
    {
        peers::CameraSim::AuthConfig auth;
        auth.user = "guest";
        auth.answer = peers::CameraSim::AuthAnswer::accept_v2;
        peers::CameraSim::DeviceConfig device;
        device.frame_interval_ms = frame_interval_ms;
        sim.setRecording(false);
        if (!sim.start())
            return false;
        sim.playDevice(device);
        sim.requireAuth(auth);
        return true;
    }
};

pu_proxy_t* login(uint16_t port, const session_timing_t& timing)
{
    pu_proxy_t* s = pu_proxy_t::create(timing);
    s->set_auth_info("guest", "", "ZQ0001", AUTH_TYPE_DEFAULT);
    s->set_connect_info("127.0.0.1", port, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, "ZQ0001", 1024, 1, 1);
    return s;
}

void end(pu_proxy_t* s)
{
    s->close();
    s->release();
}

struct idle_result_t {
    long bytes_per_session = 0;
    long bytes_per_raw_socket = 0;
    double cpu_per_second = 0;
    int heartbeat_ms = 0;
} g_idle;

struct stream_result_t {
    double delivered_per_second = 0;
    double written_per_second = 0;
} g_stream;

// Resident growth of plain connected sockets, as the reference.
long raw_sockets(uint16_t port, int n, peers::CameraSim& sim)
{
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    size_t before_conns = sim.connectionsAccepted();
    long before = resident_bytes();
    std::vector<std::unique_ptr<tcp::socket>> sockets;
    for (int i = 0; i < n; ++i) {
        auto s = std::make_unique<tcp::socket>(io);
        boost::system::error_code ec;
        s->connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
        sockets.push_back(std::move(s));
    }
    sim.waitConnections(before_conns + n, 30000);
    return (resident_bytes() - before) / n;
}

void BM_IdleSessionsWithHeartbeat(benchmark::State& state)
{
    camera_t camera;
    if (!camera.start(40)) {
        state.SkipWithError("no camera");
        return;
    }
    session_timing_t timing;
    timing.heartbeat_ms = 1000; // ten times the library's rate, to see its cost
    g_idle.heartbeat_ms = timing.heartbeat_ms;
    g_idle.bytes_per_raw_socket = raw_sockets(camera.sim.port(), k_idle, camera.sim);
    for (auto _ : state) {
        long before = resident_bytes();
        std::vector<pu_proxy_t*> sessions;
        std::vector<std::unique_ptr<bas::TAsynWaiter<void(int)>>> waiters;
        for (int i = 0; i < k_idle; ++i) {
            sessions.push_back(login(camera.sim.port(), timing));
            waiters.push_back(std::make_unique<bas::TAsynWaiter<void(int)>>());
            bas::callback<void(int)> cb = waiters.back()->callback();
            sessions.back()->start_auth(cb);
        }
        int failed = 0;
        for (auto& w : waiters)
            failed += (w->wait(60000) != 0 || w->v1() != 0);
        if (failed) {
            state.SkipWithError("some logins failed");
            for (pu_proxy_t* s : sessions)
                end(s);
            return;
        }
        g_idle.bytes_per_session = (resident_bytes() - before) / k_idle;
        double cpu0 = cpu_seconds();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        g_idle.cpu_per_second = (cpu_seconds() - cpu0) / wall;
        for (pu_proxy_t* s : sessions)
            end(s);
    }
    state.counters["sessions"] = k_idle;
    state.counters["bytes_per_session"] = double(g_idle.bytes_per_session);
    state.counters["bytes_per_raw_socket"] = double(g_idle.bytes_per_raw_socket);
    state.counters["cpu_share"] = g_idle.cpu_per_second;
    state.counters["kib_per_session"] = double(g_idle.bytes_per_session) / 1024;
}

void BM_StreamingSessions(benchmark::State& state)
{
    camera_t camera;
    if (!camera.start(40)) { // 25 frames per second per stream
        state.SkipWithError("no camera");
        return;
    }
    std::atomic<int64_t> delivered{0};
    for (auto _ : state) {
        std::vector<pu_proxy_t*> sessions;
        std::vector<real_time_video_command_t*> videos;
        for (int i = 0; i < k_streaming; ++i) {
            sessions.push_back(login(camera.sim.port(), session_timing_t()));
            videos.push_back(sessions.back()->open_real_time_video(
                {0, 1, 1}, {}, bas::callback<void(PROTO_FRAME_DATA_*, int)>([&delivered](PROTO_FRAME_DATA_* f, int) {
                    if (f)
                        delivered.fetch_add(1, std::memory_order_relaxed);
                })));
            videos.back()->request_open(bas::callback<void(PROTO_OPEN_RTV_RESP_, int)>(), true);
        }
        // Warm up until every stream flows, then count.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        int64_t d0 = delivered.load();
        size_t w0 = camera.sim.framesSent();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        g_stream.delivered_per_second = double(delivered.load() - d0) / wall;
        g_stream.written_per_second = double(camera.sim.framesSent() - w0) / wall;
        for (auto* v : videos) {
            v->close();
            v->release();
        }
        for (pu_proxy_t* s : sessions)
            end(s);
    }
    state.counters["frames_per_second"] = g_stream.delivered_per_second;
    state.counters["written_per_second"] = g_stream.written_per_second;
    if (g_stream.written_per_second > 0)
        state.counters["delivered_share"] = g_stream.delivered_per_second / g_stream.written_per_second;
}

BENCHMARK(BM_IdleSessionsWithHeartbeat)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingSessions)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    sdk_init();
    raise_descriptor_limit();
    RatioReporter reporter;
    reporter.run(argc, argv, "--benchmark_min_time=0.1", 3); // each run is itself a five-second measurement
    std::printf("many_sessions: %d idle sessions (heartbeat every %d ms), a raw connected Asio socket %ld bytes; "
                "%d streaming sessions\n",
                k_idle, g_idle.heartbeat_ms, g_idle.bytes_per_raw_socket, k_streaming);
    // Resident growth is only seen in the first round: later rounds reuse the pages the first one freed.
    const std::vector<double>& kib = reporter.counter("BM_IdleSessionsWithHeartbeat", "kib_per_session");
    reporter.print_values("many_sessions_kib_per_idle_session", {kib.empty() ? std::nan("") : kib.front()}, "<", 12);
    reporter.print_counter("many_sessions_idle_cpu_share_of_a_core", "BM_IdleSessionsWithHeartbeat", "cpu_share",
                           "<", 0.02);
    reporter.print_counter("many_sessions_frames_delivered_vs_written", "BM_StreamingSessions", "delivered_share",
                           ">=", 1.0);
    return reporter.finish();
}
