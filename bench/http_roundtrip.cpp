// 200 GETs against the platform server peer (keeping its connections open,
// as a web server does), through os::HttpConnection (sent from the loop's
// thread, the reply read there while it waits, completion on the run loop)
// and through a bare libcurl loop on the calling thread. Both reuse their
// connection (the GETs are reads that may repeat): the shared multi handle
// keeps its connections, the bare loop keeps its one easy handle. Both say
// they take gzip and deflate, so the server compresses both alike.
//
// And a fling through rows of large pictures (7 MB each, as a 24-megapixel
// JPEG is): each turn the row leaving is cancelled and the row coming is
// started while the worker receives the others. The figures: the longest
// such call by the loop thread's own CPU time (seconds; the wall time of a
// call on a busy machine counts other processes' turns too), and how many
// of them slept (waited on a lock) on the way.
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "os/HttpConnection.h"
#include "peers/PlatformServer.h"

namespace {

constexpr int kGets = 200;
peers::PlatformServer* server = nullptr;

std::string benchUrl() { return server->baseUrl() + "port/bench/1/?search=%7B%22a%22:%22b%22%7D"; }

void HttpConnectionGets(benchmark::State& state) {
    os::RunLoop loop;
    std::string url = benchUrl();
    for (auto _ : state) {
        for (int i = 0; i < kGets; ++i) {
            bool done = false, ok = false;
            os::HttpRequest r;
            r.url = url;
            r.timeout = 10;
            r.mayRepeat = true;
            os::HttpConnection::start(
                r,
                [&](const os::HttpResponse& resp) {
                    done = true;
                    ok = resp.ok() && resp.status == 200 && !resp.body.empty();
                },
                loop);
            loop.runUntil([&] { return done; }, 10);
            if (!ok) {
                state.SkipWithError("request failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kGets);
}

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

void CurlEasyGets(benchmark::State& state) {
    std::string url = benchUrl();
    CURL* e = curl_easy_init();
    std::string body;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    for (auto _ : state) {
        for (int i = 0; i < kGets; ++i) {
            body.clear();
            CURLcode rc = curl_easy_perform(e);
            long status = 0;
            curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
            if (rc != CURLE_OK || status != 200 || body.empty()) {
                state.SkipWithError("request failed");
                break;
            }
        }
    }
    curl_easy_cleanup(e);
    state.SetItemsProcessed(state.iterations() * kGets);
}

constexpr std::size_t kPictureBytes = std::size_t(7) << 20;
constexpr int kRows = 100;     // rows flung through
constexpr int kVisible = 6;    // rows on screen at once

void HttpFlingOverLargePictures(benchmark::State& state) {
    os::RunLoop loop;
    using Clock = std::chrono::steady_clock;
    double longest = 0, longestWall = 0;
    int completed = 0, slept = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<os::HttpConnection>> rows(kRows);
        auto threadCpu = [] {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
        };
        auto sleeps = [] {
            rusage r{};
            getrusage(RUSAGE_THREAD, &r);
            return r.ru_nvcsw;
        };
        auto timed = [&](auto&& call) {
            const auto wall = Clock::now();
            const double cpu = threadCpu();
            const long before = sleeps();
            call();
            longest = std::max(longest, threadCpu() - cpu);
            longestWall = std::max(longestWall, std::chrono::duration<double>(Clock::now() - wall).count());
            slept += sleeps() != before;
        };
        auto startRow = [&](int i) {
            os::HttpRequest r;
            r.url = server->baseUrl() + "pictures/" + std::to_string(i) + ".jpg";
            r.timeout = 30;
            r.mayRepeat = true;
            r.maxBodyBytes = kPictureBytes * 2;
            timed([&] {
                rows[i] = os::HttpConnection::start(
                    std::move(r), [&](os::HttpResponse& resp) { completed += resp.ok() && resp.body.size() == kPictureBytes; },
                    loop);
            });
        };
        for (int i = 0; i < kVisible; ++i) startRow(i);
        for (int i = kVisible; i < kRows; ++i) {
            // A turn of the fling: the loop runs a moment, one row leaves, one comes.
            loop.runUntil([] { return false; }, 0.004);
            timed([&] { rows[i - kVisible]->cancel(); });
            rows[i - kVisible].reset();
            startRow(i);
        }
        loop.runUntil([&] { return os::HttpConnection::transfersRunning(loop) == 0; }, 60);
        for (auto& c : rows)
            if (c) c->cancel();
    }
    state.counters["longest_call_cpu_s"] = longest;
    state.counters["longest_call_wall_s"] = longestWall;
    state.counters["calls_asleep"] = slept;
    state.counters["completed"] = completed;
}

BENCHMARK(CurlEasyGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HttpConnectionGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HttpFlingOverLargePictures)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    peers::PlatformServer peer;
    peer.setKeepAlive(true);
    peer.route("GET", "/port/bench/*", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", {{{"id", "1"}}}}}));
    peer.route("GET", "/pictures/*", peers::Reply::text(std::string(kPictureBytes, '\xd8'), "image/jpeg"));
    if (!peer.start()) {
        std::fprintf(stderr, "cannot start the platform server\n");
        return 1;
    }
    server = &peer;

    RatioReporter reporter;
    reporter.run(argc, argv);
    peer.stop();
    reporter.print("http_roundtrip_vs_libcurl", "HttpConnectionGets", "CurlEasyGets", "<=", 1.1);
    reporter.print_counter("http_fling_longest_ui_call_cpu_s", "HttpFlingOverLargePictures", "longest_call_cpu_s", "<=",
                           0.1);
    reporter.print_figure("http_fling_ui_calls_asleep", "HttpFlingOverLargePictures", "calls_asleep");
    reporter.print_figure("http_fling_longest_ui_call_wall_s", "HttpFlingOverLargePictures", "longest_call_wall_s");
    return reporter.finish();
}
