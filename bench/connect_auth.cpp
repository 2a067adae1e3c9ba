// 200 sequential relay connects with authentication (the app's record
// through the authentication driver) against 200 plain TCP connects to the
// same relay peer, on loopback; the ratio is the cost of authenticating.

#include "RatioReporter.h"

#include "bas/TAsynWaiter.h"
#include "bas/retained.h"
#include "device/authenticate_t.h"
#include "net/connector_r.h"
#include "net/socket_r.h"
#include "peers/RelaySim.h"
#include "sdk_init.h"

#include <benchmark/benchmark.h>

#include <cstring>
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

BENCHMARK(BM_RelayConnectAuth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlainConnect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("connect_auth_vs_plain_connect", "BM_RelayConnectAuth", "BM_PlainConnect", "<=", 3.0);
    relay().stop();
    return reporter.finish();
}
