// Device sessions on the library's two I/O threads, logged in directly to
// one camera peer (version 2) that runs in a child process, so that its work
// is not counted as ours:
// - 10,000 idle sessions with the library's own timing (heartbeat every
//   10 s; the command check runs only while commands are pending, so not
//   here): resident memory per session, next to
//   raw connected Asio sockets to the same camera, and this process's CPU
//   time per second of wall time over a window of one heartbeat interval;
// - 500 sessions streaming live video of a fixed length, beside the idle
//   ones: every frame the camera writes must be delivered.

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

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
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

constexpr int k_idle = 10000;
constexpr int k_raw = 2000;          // raw sockets of the reference (descriptors are limited)
constexpr int k_streaming = 500;
constexpr int k_frames_per_stream = 100; // four seconds at 25 frames per second
constexpr int k_login_batch = 250;   // logins in flight at once (the camera's backlog)

long resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool raise_descriptor_limit(rlim_t wanted)
{
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0)
        return false;
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    return r.rlim_cur >= wanted;
}

// ---- the camera in a child process ----

// What the child publishes; shared memory mapped before the fork.
struct camera_shared_t {
    std::atomic<int> port{0}; // -1: the camera did not start
    std::atomic<uint64_t> frames_sent{0};
    std::atomic<uint64_t> accepted{0};
    std::atomic<uint64_t> active_streams{0};
    std::atomic<int> quit{0};
};

class camera_process_t {
public:
    // Forks before the library starts any thread.
    bool start()
    {
        void* p = mmap(nullptr, sizeof(camera_shared_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return false;
        shared_ = new (p) camera_shared_t();
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0)
            _exit(child());
        while (shared_->port.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return shared_->port.load() > 0;
    }

    ~camera_process_t()
    {
        if (pid_ > 0) {
            shared_->quit = 1;
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    uint16_t port() const { return static_cast<uint16_t>(shared_->port.load()); }
    uint64_t frames_sent() const { return shared_->frames_sent.load(); }
    uint64_t accepted() const { return shared_->accepted.load(); }
    uint64_t active_streams() const { return shared_->active_streams.load(); }

private:
    int child()
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        raise_descriptor_limit(k_idle + k_raw + k_streaming + 64);
        peers::CameraSim sim(2);
        peers::CameraSim::AuthConfig auth;
        auth.user = "guest";
        auth.answer = peers::CameraSim::AuthAnswer::accept_v2;
        peers::CameraSim::DeviceConfig device;
        device.frame_interval_ms = 40;
        device.max_frames = k_frames_per_stream;
        sim.setRecording(false);
        if (!sim.start()) {
            shared_->port = -1;
            return 1;
        }
        sim.playDevice(device);
        sim.requireAuth(auth);
        shared_->port = sim.port();
        while (!shared_->quit.load()) {
            shared_->frames_sent = sim.framesSent();
            shared_->accepted = sim.connectionsAccepted();
            shared_->active_streams = sim.activeStreams();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sim.stop();
        return 0;
    }

    camera_shared_t* shared_ = nullptr;
    pid_t pid_ = -1;
};

camera_process_t g_camera;

// ---- sessions ----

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

// Logs n sessions in, a batch at a time; false when one failed.
bool login_all(std::vector<pu_proxy_t*>& out, int n, const session_timing_t& timing)
{
    bool ok = true;
    for (int at = 0; at < n; at += k_login_batch) {
        std::vector<std::unique_ptr<bas::TAsynWaiter<void(int)>>> waiters;
        for (int i = at; i < n && i < at + k_login_batch; ++i) {
            out.push_back(login(g_camera.port(), timing));
            waiters.push_back(std::make_unique<bas::TAsynWaiter<void(int)>>());
            bas::callback<void(int)> cb = waiters.back()->callback();
            out.back()->start_auth(cb);
        }
        for (auto& w : waiters)
            ok = ok && w->wait(60000) == 0 && w->v1() == 0;
    }
    return ok;
}

// The idle fleet lives through every round; the streams run beside it.
struct idle_fleet_t {
    std::vector<pu_proxy_t*> sessions;
    long bytes_per_session = 0;
    long bytes_per_raw_socket = 0;
    bool ok = false;

    void start()
    {
        long before = resident_bytes();
        ok = login_all(sessions, k_idle, session_timing_t());
        bytes_per_session = (resident_bytes() - before) / k_idle;
        bytes_per_raw_socket = raw_sockets(k_raw);
    }

    ~idle_fleet_t()
    {
        for (pu_proxy_t* s : sessions)
            end(s);
    }

    // Resident growth of plain connected sockets, as the reference.
    static long raw_sockets(int n)
    {
        using boost::asio::ip::tcp;
        boost::asio::io_context io;
        uint64_t before_conns = g_camera.accepted();
        long before = resident_bytes();
        std::vector<std::unique_ptr<tcp::socket>> sockets;
        for (int i = 0; i < n; ++i) {
            auto s = std::make_unique<tcp::socket>(io);
            boost::system::error_code ec;
            s->connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), g_camera.port()), ec);
            sockets.push_back(std::move(s));
        }
        for (int i = 0; i < 3000 && g_camera.accepted() < before_conns + n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return (resident_bytes() - before) / n;
    }
};

idle_fleet_t* g_fleet = nullptr;

void BM_IdleSessionsWithHeartbeat(benchmark::State& state)
{
    if (!g_fleet || !g_fleet->ok) {
        state.SkipWithError("some logins failed");
        return;
    }
    const session_timing_t timing;
    double share = 0, wakeups = 0;
    for (auto _ : state) {
        // One heartbeat interval: every session sends one heartbeat (and,
        // with nothing pending, runs no check).
        double cpu0 = cpu_seconds();
        double switches0 = RatioReporter::context_switches();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(timing.heartbeat_ms));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        share = (cpu_seconds() - cpu0) / wall;
        // Less the one of this thread's sleep.
        wakeups = (RatioReporter::context_switches() - switches0 - 1) / k_idle;
    }
    state.counters["sessions"] = k_idle;
    state.counters["cpu_share"] = share;
    state.counters["wakeups_per_session"] = wakeups;
}

void BM_StreamingSessions(benchmark::State& state)
{
    if (!g_fleet || !g_fleet->ok) {
        state.SkipWithError("no idle fleet");
        return;
    }
    std::atomic<int64_t> delivered{0};
    double share = 0, per_second = 0, written = 0;
    for (auto _ : state) {
        std::vector<pu_proxy_t*> sessions;
        if (!login_all(sessions, k_streaming, session_timing_t())) {
            for (pu_proxy_t* s : sessions)
                end(s);
            state.SkipWithError("some logins failed");
            return;
        }
        uint64_t w0 = g_camera.frames_sent();
        delivered = 0;
        auto t0 = std::chrono::steady_clock::now();
        std::vector<real_time_video_command_t*> videos;
        for (pu_proxy_t* s : sessions) {
            videos.push_back(s->open_real_time_video(
                {0, 1, 1}, {}, bas::callback<void(PROTO_FRAME_DATA_*, int)>([&delivered](PROTO_FRAME_DATA_* f, int) {
                    if (f)
                        delivered.fetch_add(1, std::memory_order_relaxed);
                })));
            videos.back()->request_open(bas::callback<void(PROTO_OPEN_RTV_RESP_, int)>(), true);
        }
        // Every stream ends after its frames; wait for the last of them.
        const int64_t expected = int64_t(k_streaming) * k_frames_per_stream;
        auto give_up = t0 + std::chrono::seconds(60);
        while (delivered.load() < expected && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the camera publishes its count
        written = double(g_camera.frames_sent() - w0);
        share = double(delivered.load()) / written;
        per_second = double(delivered.load()) / wall;
        for (auto* v : videos) {
            v->close();
            v->release();
        }
        for (pu_proxy_t* s : sessions)
            end(s);
    }
    state.counters["frames_per_second"] = per_second;
    state.counters["delivered_share"] = share;
    state.counters["written"] = written; // k_streaming * k_frames_per_stream when every stream ran
}

BENCHMARK(BM_IdleSessionsWithHeartbeat)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingSessions)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!raise_descriptor_limit(k_idle + k_raw + k_streaming + 64)) {
        std::fprintf(stderr, "many_sessions: the descriptor limit is too low for %d sessions\n", k_idle);
        return 1;
    }
    if (!g_camera.start()) { // before any thread of ours
        std::fprintf(stderr, "many_sessions: no camera\n");
        return 1;
    }
    sdk_init();
    idle_fleet_t fleet;
    fleet.start();
    g_fleet = &fleet;
    RatioReporter reporter;
    reporter.run(argc, argv);
    std::printf("many_sessions: %d idle sessions (heartbeat every %d ms), a raw connected Asio socket %ld bytes; "
                "%d streaming sessions of %d frames\n",
                k_idle, session_timing_t().heartbeat_ms, fleet.bytes_per_raw_socket, k_streaming,
                k_frames_per_stream);
    // Resident growth is measured once, when the idle sessions log in.
    reporter.print_values("many_sessions_kib_per_idle_session",
                          {fleet.ok ? double(fleet.bytes_per_session) / 1024 : std::nan("")}, "<", 12);
    reporter.print_counter("many_sessions_idle_cpu_share_of_a_core", "BM_IdleSessionsWithHeartbeat", "cpu_share",
                           "<", 0.02);
    // Voluntary context switches of this process (the library's threads; the camera runs in a child process and is
    // not counted) per idle session and heartbeat interval.
    reporter.print_figure("many_sessions_wakeups_per_idle_session_per_heartbeat", "BM_IdleSessionsWithHeartbeat",
                          "wakeups_per_session");
    reporter.print_counter("many_sessions_frames_delivered_vs_written", "BM_StreamingSessions", "delivered_share",
                           ">=", 1.0);
    g_fleet = nullptr;
    return reporter.finish();
}
