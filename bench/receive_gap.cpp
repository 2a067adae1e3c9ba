// A CIF stream's longest wait between two frames while two 720p players
// start beside it, the player process on one core that a busy loop shares
// (the cameras and their relay run in a child process, on the other cores
// where there are any, so that their sending is not what is measured).
// The CIF stream is read by the library's frame callback itself; the 720p
// streams by whole players (ring, decoder, display loop). The camera sends
// a CIF frame every 40 ms, so a wait much longer than that is a socket the
// library's threads left unread. Each round: the longest wait over the
// window in which the two players log in, open their streams and decode
// their first groups, and the same window with the CIF stream alone.
// Goal: the longest wait beside the starting players <= 0.2 s.
//
// ZQ_BENCH_GAP_CORES=all leaves the process on every core it may use (no
// pinning, no busy loop): the same figures on an idle machine.

#include "RatioReporter.h"

#include "device_entry.h"
#include "peers/DemoCameras.h"
#include "sdk_init.h"
#include "video/PlayerConnection.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int k_cif = 2;                        // camera index of the CIF stream
constexpr auto k_window = std::chrono::seconds(4);
constexpr int k_rounds = 5;
// The 720p cameras' frames are padded to this (their decoder takes it whole).
constexpr std::size_t k_720p_frame = 1500000;

double seconds_since(Clock::time_point t0, Clock::time_point t)
{
    return std::chrono::duration<double>(t - t0).count();
}

// When each CIF frame reached the frame callback.
std::mutex g_lock;
std::vector<Clock::time_point> g_arrivals;

void on_frame(void*, _FRAME_DATA* frame, uint32_t error)
{
    if (error != 0 || !frame)
        return;
    const auto now = Clock::now();
    std::lock_guard<std::mutex> guard(g_lock);
    g_arrivals.push_back(now);
}

// The longest time without a frame within [from, to].
double longest_gap(Clock::time_point from, Clock::time_point to)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Clock::time_point last = from;
    double longest = 0;
    for (Clock::time_point t : g_arrivals) {
        if (t <= from) {
            last = t; // the wait that runs into the window counts from its last frame
            continue;
        }
        if (t > to)
            break;
        longest = std::max(longest, seconds_since(last, t));
        last = t;
    }
    return std::max(longest, seconds_since(last, to));
}

uint16_t g_relay_port = 0;

// Plays the CIF camera into this process's frame callback for as long as it lives.
struct CifStream {
    proxy_obj_t* session = nullptr;
    proxy_obj_t* video = nullptr;
    _OPEN_VIDEO_RES res{};

    bool open()
    {
        const std::string sn = peers::DemoCameras::serial(k_cif);
        if (device_login("127.0.0.1", g_relay_port, sn.c_str(), "guest", "", AUTH_TYPE_DEFAULT, &session) != 0)
            return false;
        _OPEN_VIDEO_PARAM param{};
        param.channel = 1;
        param.stream_type = 1;
        param.video_type = 1;
        param.frame_cb = &on_frame;
        return real_time_video_open(session, &param, &video) == 0 && real_time_video_start(video, &res) == 0;
    }
    ~CifStream()
    {
        if (video) {
            real_time_video_stop(video);
            real_time_video_close(video);
            proxy_obj_free(video);
        }
        if (session) {
            device_logout(session);
            proxy_obj_free(session);
        }
    }
};

// Runs the window; with `players`, two 720p players start at its beginning
// and close after it.
double round_gap(bool players)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_arrivals.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // frames before the window
    const auto t0 = Clock::now();
    std::vector<std::shared_ptr<PlayerConnection>> started;
    if (players) {
        for (int i = 0; i < 2; ++i) {
            auto p = std::make_shared<PlayerConnection>();
            p->setDisplayPause(0);
            p->connect({"127.0.0.1", g_relay_port, peers::DemoCameras::serial(i), "guest", "", "1"}, 1);
            started.push_back(std::move(p));
        }
    }
    std::this_thread::sleep_for(k_window);
    const double gap = longest_gap(t0, t0 + k_window);
    for (auto& p : started) {
        if (p->framesDecoded() == 0)
            std::fprintf(stderr, "receive_gap: a 720p player decoded nothing in the window\n");
        p->CloseAllForLogOutDev();
        p->waitUntilIdle();
    }
    return gap;
}

void BM_CifBesideTwoStarting720pPlayers(benchmark::State& state)
{
    double gap = 0;
    for (auto _ : state)
        gap = round_gap(true);
    state.counters["longest_gap_s"] = gap;
}

void BM_CifAlone(benchmark::State& state)
{
    double gap = 0;
    for (auto _ : state)
        gap = round_gap(false);
    state.counters["longest_gap_s"] = gap;
}

BENCHMARK(BM_CifBesideTwoStarting720pPlayers)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CifAlone)->Iterations(1)->Unit(benchmark::kSecond);

void pin(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// The cameras and their relay, in a child that lives until the pipe closes.
pid_t start_cameras(int* port_out)
{
    int ports[2], alive[2];
    if (pipe(ports) != 0 || pipe(alive) != 0)
        std::abort();
    const pid_t child = fork();
    if (child < 0)
        std::abort();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ports[0]);
        close(alive[1]);
        peers::DemoCameras demo(3);
        uint16_t port = 0;
        if (demo.start()) {
            for (int i = 0; i < 2; ++i) {
                auto config = demo.camera(i).deviceConfig();
                config.hd720_channel = 1;
                config.video_body_bytes = [](int channel, std::size_t) -> std::size_t {
                    return channel == 1 ? k_720p_frame : 0;
                };
                demo.camera(i).playDevice(config);
            }
            port = demo.relayPort();
        }
        if (write(ports[1], &port, sizeof port) != static_cast<ssize_t>(sizeof port))
            _exit(1);
        char c;
        while (read(alive[0], &c, 1) > 0) {
        }
        demo.stop();
        _exit(0);
    }
    close(ports[1]);
    close(alive[0]);
    uint16_t port = 0;
    if (read(ports[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port))
        port = 0;
    close(ports[0]);
    *port_out = alive[1];
    g_relay_port = port;
    return child;
}

pid_t start_busy_loop(int cpu)
{
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        pin(cpu);
        for (volatile unsigned long n = 0;; n = n + 1) {
        }
    }
    return child;
}

} // namespace

int main(int argc, char** argv)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
        ++core;
    const char* cores = std::getenv("ZQ_BENCH_GAP_CORES");
    const bool one_core = !(cores && std::strcmp(cores, "all") == 0);

    // The cameras' child keeps the other cores (all of them when there is one).
    int alive = -1;
    cpu_set_t others = allowed;
    if (one_core && CPU_COUNT(&allowed) > 1)
        CPU_CLR(core, &others);
    sched_setaffinity(0, sizeof others, &others);
    const pid_t cameras = start_cameras(&alive);
    pid_t busy = -1;
    if (one_core) {
        pin(core);
        busy = start_busy_loop(core);
    } else {
        sched_setaffinity(0, sizeof allowed, &allowed);
    }
    std::printf("receive_gap: %s\n", one_core ? "one core with a busy loop" : "every core, no busy loop");
    int status = 1;
    if (g_relay_port != 0) {
        sdk_init();
        auto cif = std::make_unique<CifStream>();
        if (cif->open()) {
            RatioReporter reporter;
            reporter.run(argc, argv, "--benchmark_min_time=0.1", k_rounds);
            reporter.print_counter("receive_gap_cif_longest_wait_s_beside_two_starting_720p",
                                   "BM_CifBesideTwoStarting720pPlayers", "longest_gap_s", "<=", 0.2);
            reporter.print_figure("receive_gap_cif_longest_wait_s_alone", "BM_CifAlone", "longest_gap_s");
            status = reporter.finish();
        } else {
            std::fprintf(stderr, "receive_gap: the CIF stream did not open\n");
        }
        cif.reset();
    }
    if (busy > 0) {
        kill(busy, SIGKILL);
        waitpid(busy, nullptr, 0);
    }
    close(alive);
    waitpid(cameras, nullptr, 0);
    return status;
}
