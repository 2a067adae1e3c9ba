// 200 GETs against the platform server peer (keeping its connections open,
// as a web server does), through os::HttpConnection (sent from the loop's
// thread, the reply read there while it waits, completion on the run loop)
// and through a bare libcurl loop on the calling thread. Both reuse their
// connection: the shared multi handle keeps its connections, the bare loop
// keeps its one easy handle.
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>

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

BENCHMARK(CurlEasyGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HttpConnectionGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    peers::PlatformServer peer;
    peer.setKeepAlive(true);
    peer.route("GET", "/port/bench/*", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", {{{"id", "1"}}}}}));
    if (!peer.start()) {
        std::fprintf(stderr, "cannot start the platform server\n");
        return 1;
    }
    server = &peer;

    RatioReporter reporter;
    reporter.run(argc, argv);
    peer.stop();
    reporter.print("http_roundtrip_vs_libcurl", "HttpConnectionGets", "CurlEasyGets", "<=", 1.1);
    return reporter.finish();
}
