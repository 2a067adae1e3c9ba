// Time from the camera's side writing a 0x102 frame to the app-side frame
// callback of a live video subscriber (version 2, 4 KiB frames), p50 and
// p99 over 20,000 frames, against a raw socket ping of the same size
// (the same bytes written on a socket pair to a thread blocked in read),
// the two taking turns round by round.

#include "RatioReporter.h"

#include "bas/callback.h"
#include "device/live_command_t.h"
#include "device/pu_proxy_t.h"
#include "net/socket_r.h"
#include "sdk_init.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// With the 16-byte message header and the 16 bytes ahead of the payload in the body, each write is
// 16 + 16 + 4096 = 4128 bytes on both sides of the comparison.
constexpr size_t k_payload = 4096;
constexpr int k_samples = 20000;

int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Most significant byte first, so 0x102 goes out as 00 00 01 02; get32 reads the same order back.
void put32(std::string& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<char>(v >> s));
}

uint32_t get32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A stream socket may hand over a message in pieces, so it reads on until n bytes are in. End of
// stream counts as failure, just as an error does.
bool read_all(int fd, void* p, size_t n)
{
    auto* at = static_cast<char*>(p);
    while (n) {
        ssize_t r = ::read(fd, at, n);
        if (r <= 0)
            return false;
        at += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const std::string& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (w <= 0)
            return false;
        at += static_cast<size_t>(w);
    }
    return true;
}

// Four big-endian words and then the body. The length word counts the body alone, so a reader
// takes 16 bytes first and then that many more.
std::string message(uint32_t command, uint32_t param, uint32_t serial, const std::string& body)
{
    std::string out;
    put32(out, command);
    put32(out, static_cast<uint32_t>(body.size()));
    put32(out, param);
    put32(out, serial);
    return out + body;
}

struct percentiles_t {
    double p50 = 0, p99 = 0;
};

// Nanoseconds in, microseconds out, by index into the sorted samples: of 20,000, p50 is element
// 10,000 and p99 element 19,800. No samples give zeros, which report() turns into a skipped run.
percentiles_t percentiles(std::vector<int64_t> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2] / 1000.0, v[v.size() * 99 / 100] / 1000.0};
}

// A session bound to one end of a socket pair; this side plays the camera.
struct session_rig_t {
    // fds[0] goes to the session's socket in build(); fds[1] stays here as the camera's end. -1
    // tells the destructor that there is nothing to close.
    int fds[2] = {-1, -1};
    pu_proxy_t* session = nullptr;
    real_time_video_command_t* video = nullptr;
    uint32_t serial = 0;
    // The callback stores the time first and then raises seen with release order, so a thread that
    // sees the new count through an acquire load also sees the time that belongs to it.
    std::atomic<int64_t> arrived{0};
    std::atomic<int> seen{0};

    bool build()
    {
        sdk_init();
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return false;
        session = pu_proxy_t::create();
        socket_r s;
        s.x_new_instance();
        s->attach_socket(fds[0]);
        retained<socket_r> keep(s);
        s.release();
        session->x_adopt_socket(keep, 2);
        // The callback keeps a pointer to this rig, so the rig must stay in place while frames can
        // arrive. A null frame is not counted.
        video = session->open_real_time_video(
            {0, 1, 1}, {}, bas::callback<void(PROTO_FRAME_DATA_*, int)>([this](PROTO_FRAME_DATA_* f, int) {
                if (f) {
                    arrived.store(now_ns(), std::memory_order_relaxed);
                    seen.fetch_add(1, std::memory_order_release);
                }
            }));
        // The open is requested from a second thread, because this one has to read the request and
        // answer it as the camera.
        std::thread open([this] {
            video->request_open(bas::callback<void(PROTO_OPEN_RTV_RESP_, int)>(), true);
        });
        // The camera's side: read requests until the open, answer it.
        for (;;) {
            unsigned char h[16];
            if (!read_all(fds[1], h, 16))
                return false;
            uint32_t command = get32(h), length = get32(h + 4);
            std::string body(length, '\0');
            if (length && !read_all(fds[1], body.data(), length))
                return false;
            // Only the low 16 bits name the command here; the reply below carries the same 0x101
            // with the top bit set. Other requests are dropped, but their bodies have been read by
            // now, which keeps the next read at the start of a header.
            if ((command & 0xffff) == 0x101) {
                // The reply repeats the request's serial, and run() puts the same one in its
                // frames.
                serial = get32(h + 12);
                std::string reply = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Message><Channel>0</Channel>"
                                    "<Video Encoding=\"1\" ImageWidth=\"352\" ImageHeight=\"288\" Fps=\"25\" /></Message>";
                // The closing zero byte is part of the body, so message() counts it in the length.
                reply.push_back('\0');
                write_all(fds[1], message(0x80000101u, 0, serial, reply));
                break;
            }
        }
        open.join();
        return true;
    }

    std::vector<int64_t> run()
    {
        std::string body(16 + k_payload, '\x41');
        std::memset(body.data(), 0, 16);
        const std::string frame = message(0x102, 1, serial, body);
        std::vector<int64_t> samples;
        for (int i = 0; i < k_samples; ++i) {
            // Taken before the write: a callback that ran before this load would already be in the
            // count, and the loop below would wait for a change that had come and gone.
            int before = seen.load(std::memory_order_acquire);
            int64_t t0 = now_ns();
            write_all(fds[1], frame);
            // Spinning keeps this thread from blocking, so it adds no voluntary switches of its
            // own. It also leaves one frame in flight at a time, so a sample holds no queueing
            // behind earlier frames.
            while (seen.load(std::memory_order_acquire) == before)
                ;
            samples.push_back(arrived.load(std::memory_order_relaxed) - t0);
        }
        return samples;
    }

    ~session_rig_t()
    {
        if (video) {
            video->close();
            video->release();
        }
        if (session) {
            session->close();
            session->release();
        }
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
};

// The reference: the same bytes to a thread blocked in read.
std::vector<int64_t> raw_pings()
{
    int fds[2];
    std::vector<int64_t> samples;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return samples;
    // The size of the frame that run() writes: message header, the 16 bytes before the payload,
    // payload.
    const size_t n = 16 + 16 + k_payload;
    std::atomic<int64_t> arrived{0};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        std::vector<char> in(n);
        for (int i = 0; i < k_samples; ++i) {
            if (!read_all(fds[0], in.data(), n))
                return;
            // Stamped once the whole message is in, not at its first bytes.
            arrived.store(now_ns(), std::memory_order_relaxed);
            seen.fetch_add(1, std::memory_order_release);
        }
    });
    const std::string bytes(n, '\x41');
    for (int i = 0; i < k_samples; ++i) {
        int before = seen.load(std::memory_order_acquire);
        int64_t t0 = now_ns();
        write_all(fds[1], bytes);
        while (seen.load(std::memory_order_acquire) == before)
            ;
        samples.push_back(arrived.load(std::memory_order_relaxed) - t0);
    }
    // The reader must be done with fds[0] before it is closed.
    reader.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return samples;
}

void report(benchmark::State& state, const percentiles_t& p)
{
    // Skipping marks the run as failed, and RatioReporter then leaves this round out of the
    // ratios.
    if (p.p50 <= 0) {
        state.SkipWithError("no samples");
        return;
    }
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
}

void BM_FrameToCallback(benchmark::State& state)
{
    // Built once, ahead of the timed loop, so the session's setup is in neither the samples nor
    // the switch count.
    session_rig_t rig;
    if (!rig.build()) {
        state.SkipWithError("the session could not be set up");
        return;
    }
    percentiles_t p;
    double switches = 0;
    for (auto _ : state) {
        double before = RatioReporter::context_switches();
        p = percentiles(rig.run());
        // The count covers the whole process, spread over the frames: 30,000 switches in a run
        // would give 1.5 per frame.
        switches = (RatioReporter::context_switches() - before) / k_samples;
    }
    report(state, p);
    state.counters["switches_per_frame"] = switches;
}

void BM_RawSocketPing(benchmark::State& state)
{
    percentiles_t p;
    double switches = 0;
    for (auto _ : state) {
        double before = RatioReporter::context_switches();
        p = percentiles(raw_pings());
        switches = (RatioReporter::context_switches() - before) / k_samples;
    }
    report(state, p);
    state.counters["switches_per_frame"] = switches;
}

// One iteration is already 20,000 frames, and the figures compared are the counters, not the
// benchmark's own time.
BENCHMARK(BM_FrameToCallback)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSocketPing)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    reporter.run(argc, argv);
    // Each round's p50 is divided by the raw ping's p50 of the same round: 12 us against 10 us
    // gives 1.20. The goal is only printed beside the result; the exit status changes only when
    // there was nothing to compare.
    reporter.print_counters("frame_latency_p50_vs_raw_socket", "BM_FrameToCallback", "BM_RawSocketPing", "p50_us",
                            "<=", 1.5);
    reporter.print_counters("frame_latency_p99_vs_raw_socket", "BM_FrameToCallback", "BM_RawSocketPing", "p99_us",
                            "<=", 1.5);
    // Context switches of the whole process per frame (the writing thread spins, so they are the reading side's).
    reporter.print_figure("frame_latency_context_switches_per_frame", "BM_FrameToCallback", "switches_per_frame");
    reporter.print_figure("frame_latency_context_switches_per_frame_raw_socket", "BM_RawSocketPing",
                          "switches_per_frame");
    return reporter.finish();
}
