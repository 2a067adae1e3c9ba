// Arbitrary bytes as a device's or a relay's answer to the authentication
// (12-byte header, then the body): sent over loopback to the driver's
// direct path and to the relay path, each of which must report exactly once
// and never read beyond what it allocated; the body also goes through the
// reply readers directly (version, redirect targets). Redirect targets are
// never followed here: an input that names one only meets the readers.

#include "bas/callback.h"
#include "bas/retained.h"
#include "device/auth_message.h"
#include "device/authenticate_t.h"
#include "device/relay_connect_t.h"
#include "net/socket_r.h"
#include "sdk_init.h"

#include "IoServiceDrain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A one-connection-at-a-time answerer: reads the request, writes the
// current answer, closes.
class answerer_t {
public:
    answerer_t()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        port_ = ntohs(a.sin_port);
        std::thread([this] { loop(); }).detach();
    }
    uint16_t port() const { return port_; }
    void set_answer(std::string bytes)
    {
        std::lock_guard<std::mutex> g(lock_);
        answer_ = std::move(bytes);
    }

private:
    void loop()
    {
        for (;;) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            // A client that stops half-way through its request cannot hold
            // up the connections of later inputs.
            timeval limit{1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            unsigned char head[12];
            if (read_all(c, head, 12)) {
                uint32_t n = (uint32_t(head[4]) << 24) | (uint32_t(head[5]) << 16) | (uint32_t(head[6]) << 8) | head[7];
                std::string body(n < 65536 ? n : 0, '\0');
                if (n < 65536 && read_all(c, body.data(), n)) {
                    std::string answer;
                    {
                        std::lock_guard<std::mutex> g(lock_);
                        answer = answer_;
                    }
                    size_t at = 0;
                    while (at < answer.size()) {
                        ssize_t w = ::send(c, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
                        if (w <= 0)
                            break;
                        at += static_cast<size_t>(w);
                    }
                }
            }
            ::close(c);
        }
    }
    static bool read_all(int fd, void* p, size_t n)
    {
        auto* b = static_cast<char*>(p);
        while (n) {
            ssize_t got = ::recv(fd, b, n, 0);
            if (got <= 0)
                return false;
            b += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::mutex lock_;
    std::string answer_;
};

struct reports_t {
    std::mutex lock;
    std::condition_variable cv;
    int count = 0;

    void add()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            ++count;
        }
        cv.notify_all();
    }
    int wait_for(int n)
    {
        std::unique_lock<std::mutex> g(lock);
        cv.wait_for(g, std::chrono::seconds(30), [&] { return count >= n; });
        return count;
    }
};

reports_t g_reports;
int g_expected = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "auth_reply: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static answerer_t* answerer = [] {
        sdk_init();
        return new answerer_t;
    }();
    // Whatever an earlier input reported late shows here.
    check(g_reports.wait_for(g_expected) == g_expected, "a report is missing");

    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string body = bytes.size() > 12 ? bytes.substr(12) : std::string();
    (void)auth_reply_version(body.c_str());
    auth_redirect_target_t targets[2];
    int redirects = auth_reply_redirects(body.c_str(), targets);
    check(redirects >= 0 && redirects <= 2, "redirect count");

    answerer->set_answer(bytes);
    connect_timing_t timing;
    timing.reply_ms = 2000;

    // The driver's direct path: it sends the request and reads this answer.
    connect_info_t info;
    std::strcpy(info.addr[0].host, "127.0.0.1");
    info.addr[0].port = answerer->port();
    info.mode = 1;
    info.paths = 1;
    auth_info_t auth;
    std::strcpy(auth.user, "guest");
    authenticate_t* driver = mem_create_object<authenticate_t>();
    driver->set_timing(timing);
    driver->authenticate(auth, info,
                         authenticate::result_cb([](int, retained<socket_r>, int, int, int) { g_reports.add(); }));
    driver->release();
    ++g_expected;
    check(g_reports.wait_for(g_expected) >= g_expected, "the driver did not report");

    // The relay path, unless the answer would send it elsewhere.
    if (redirects == 0) {
        relay_connect_t* relay = mem_create_object<relay_connect_t>();
        relay->set_timing(2000, 2000);
        relay->connect("127.0.0.1", answerer->port(),
                       bas::callback<void(int, socket_r, int, int, const char*)>(
                           [](int, socket_r, int, int, const char* text) {
                               if (text)
                                   (void)std::strlen(text); // terminated within what was read
                               g_reports.add();
                           }),
                       &auth, 0);
        relay->release();
        ++g_expected;
        check(g_reports.wait_for(g_expected) >= g_expected, "the relay path did not report");
    }
    drain_io_service();
    return 0;
}
