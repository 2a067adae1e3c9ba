// 200 sequential relay connects with authentication (the app's record
// through the authentication driver) against the same exchange written by
// hand over blocking sockets: connect, the authentication request (time
// stamp, digest, the XML text byte for byte as the library sends it) in one
// write, the 12-byte reply header, the body and its "Ver", then close. Both
// talk to the same relay peer on loopback and make the same round trips; the
// ratio is what the library's connection path costs over the bare exchange.

#include "RatioReporter.h"

#include "bas/TAsynWaiter.h"
#include "bas/retained.h"
#include "device/auth_message.h"
#include "device/authenticate_t.h"
#include "net/connector_r.h"
#include "net/socket_r.h"
#include "peers/RelaySim.h"
#include "platform/os/MD5.h"
#include "sdk_init.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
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

auth_info_t bench_auth()
{
    auth_info_t auth;
    std::strcpy(auth.user, "guest");
    std::strcpy(auth.sn, "ZQ0001");
    return auth;
}

void BM_RelayConnectAuth(benchmark::State& state)
{
    connect_info_t info = app_record();
    auth_info_t auth = bench_auth();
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

void put32(char* p, uint32_t v)
{
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

uint32_t get32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The request as a hand-written client builds it: the same bytes as the
// library's (checked once in main).
std::string raw_request(const auth_info_t& auth, const char* time_stamp)
{
    std::string digest = os::MD5::hexLower(std::string("tevrak") + time_stamp + auth.user + auth.password);
    char text[512];
    int n = std::snprintf(text + 12, sizeof(text) - 12,
                          "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Message>\n"
                          "    <Authentication>%s</Authentication>\n    <Time>%s</Time>\n"
                          "    <Type>%d</Type>\n    <Sn>%s</Sn>\n    <Ver>2.0</Ver>\n</Message>\n",
                          digest.c_str(), time_stamp, static_cast<int>(auth.auth_type), auth.sn);
    put32(text, 1549);
    put32(text + 4, static_cast<uint32_t>(n));
    put32(text + 8, 0);
    return std::string(text, 12 + static_cast<size_t>(n));
}

void raw_time_stamp(char* out, size_t size)
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    std::strftime(out, size, "%Y%m%d%H%M%S", &t);
}

bool read_all(int fd, void* data, size_t n)
{
    return ::recv(fd, data, n, MSG_WAITALL) == static_cast<ssize_t>(n);
}

// One exchange; the protocol version the reply selects, 0 on failure.
int raw_exchange(uint16_t port, const auth_info_t& auth)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    int version = 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
        char now[40];
        raw_time_stamp(now, sizeof(now));
        std::string request = raw_request(auth, now);
        unsigned char head[12];
        char body[513] = {};
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
            read_all(fd, head, sizeof(head)) && get32(head + 8) == 0 && get32(head + 4) < sizeof(body) &&
            read_all(fd, body, get32(head + 4))) {
            const char* ver = std::strstr(body, "<Ver>");
            if (ver) {
                ver += 5;
                if (*ver == '"')
                    ++ver;
            }
            version = !ver || *ver == '1' ? 1 : 2;
        }
    }
    ::close(fd);
    return version;
}

void BM_RawExchange(benchmark::State& state)
{
    const auth_info_t auth = bench_auth();
    for (auto _ : state) {
        for (int i = 0; i < k_connects; ++i) {
            if (raw_exchange(relay().port(), auth) != 2) {
                state.SkipWithError("exchange failed");
                return;
            }
        }
    }
}

BENCHMARK(BM_RelayConnectAuth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RawExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    {
        // The reference sends what the library sends.
        std::string mine;
        auth_request_frame(bench_auth(), mine, "20240102030405");
        if (mine != raw_request(bench_auth(), "20240102030405")) {
            std::fprintf(stderr, "the reference's request differs from the library's\n");
            return 1;
        }
    }
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("connect_auth_vs_raw_exchange", "BM_RelayConnectAuth", "BM_RawExchange", "<=", 3.0);
    relay().stop();
    return reporter.finish();
}
