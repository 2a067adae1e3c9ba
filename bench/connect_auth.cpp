// 200 sequential relay connects with authentication (the app's record
// through the authentication driver) against 200 plain TCP connects to the
// same relay peer, on loopback. Prints both and the ratio.

#include "bas/TAsynWaiter.h"
#include "bas/retained.h"
#include "device/authenticate_t.h"
#include "net/connector_r.h"
#include "net/socket_r.h"
#include "peers/RelaySim.h"
#include "sdk_init.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int k_connects = 200;

peers::RelaySim& relay()
{
    static peers::RelaySim* r = [] {
        sdk_init();
        auto* s = new peers::RelaySim;
        s->setDefault(peers::RelaySim::acceptVersion(2));
        s->start();
        return s;
    }();
    return *r;
}

connect_info_t app_record()
{
    connect_info_t info;
    std::strcpy(info.addr[4].host, "127.0.0.1");
    info.addr[4].port = relay().port();
    std::strcpy(info.sn, "ZQ0001");
    info.policy = static_cast<ZQConnectPolicy>(1024);
    info.mode = 1;
    info.paths = 4;
    return info;
}

void BM_RelayConnectAuth(benchmark::State& state)
{
    connect_info_t info = app_record();
    auth_info_t auth;
    std::strcpy(auth.user, "guest");
    std::strcpy(auth.sn, "ZQ0001");
    for (auto _ : state) {
        for (int i = 0; i < k_connects; ++i) {
            bas::TAsynWaiter<void(int, retained<socket_r>, int, int, int)> waiter;
            authenticate_t* a = mem_create_object<authenticate_t>();
            a->authenticate(auth, info, waiter.callback());
            a->release();
            if (waiter.wait(10000) != 0 || waiter.v1() != 0) {
                state.SkipWithError("authentication failed");
                return;
            }
            retained<socket_r> s = waiter.v2();
            s->close_socket();
        }
    }
}

void BM_PlainConnect(benchmark::State& state)
{
    connector_r connector;
    connector.x_new_instance();
    for (auto _ : state) {
        for (int i = 0; i < k_connects; ++i) {
            socket_r s;
            s.x_new_instance();
            bas::TAsynWaiter<void(int, socket_r)> waiter;
            connector->connect(s, "127.0.0.1", relay().port(), waiter.callback());
            if (waiter.wait(10000) != 0 || waiter.v1() != 0) {
                state.SkipWithError("connect failed");
                s.release();
                return;
            }
            s->close_socket();
            s.release();
        }
    }
    connector.release();
}

BENCHMARK(BM_RelayConnectAuth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainConnect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class time_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    double of(const std::string& prefix) const
    {
        for (const auto& [name, s] : seconds)
            if (name.rfind(prefix, 0) == 0)
                return s;
        return 0;
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    time_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double auth = reporter.of("BM_RelayConnectAuth");
    double plain = reporter.of("BM_PlainConnect");
    if (auth > 0 && plain > 0)
        std::printf("\nconnect_auth: %d relay connects with authentication %.1f ms, %d plain connects %.1f ms, "
                    "ratio %.2f\n",
                    k_connects, auth * 1e3, k_connects, plain * 1e3, auth / plain);
    relay().stop();
    return 0;
}
