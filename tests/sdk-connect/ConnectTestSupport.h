#pragma once
// Helpers of the connection suites: records pointing at the peers, a
// recorder of path reports and driver results, and an address whose TCP
// connects never complete.

#include "bas/TAsynWaiter.h"
#include "bas/callback.h"
#include "bas/retained.h"
#include "device/auth_info_t.h"
#include "device/connect_info_t.h"
#include "device/zq_sock_info_t.h"
#include "net/socket_r.h"
#include "sdk_init.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace connect_test {

constexpr int k_wait_ms = 20000; // generous: sanitizer builds under load

inline void set_text(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

inline auth_info_t guest_login(const char* sn = "ZQ0001")
{
    auth_info_t a;
    set_text(a.user, sizeof(a.user), "guest");
    set_text(a.sn, sizeof(a.sn), sn);
    return a;
}

inline void set_addr(connect_info_t& info, int entry, uint16_t port, const char* host = "127.0.0.1")
{
    set_text(info.addr[entry].host, sizeof(info.addr[entry].host), host);
    info.addr[entry].port = port;
}

// The app's record: relay only, policy 1024, mode 1.
inline connect_info_t app_record(uint16_t relay_port)
{
    connect_info_t info;
    set_addr(info, 4, relay_port);
    set_text(info.sn, sizeof(info.sn), "ZQ0001");
    info.policy = static_cast<ZQConnectPolicy>(1024);
    info.mode = 1;
    info.paths = 4;
    return info;
}

// Results of a driver or a path, as they arrive.
struct result_t {
    int error = -1;
    retained<socket_r> socket;
    int version = 0;  // driver: protocol version; path: need_auth
    int pending = 0;  // driver only
    int type = 0;
    std::string text; // path only
};

class recorder_t {
public:
    authenticate::result_cb driver()
    {
        return authenticate::result_cb([this](int e, retained<socket_r> s, int v, int p, int t) {
            result_t r;
            r.error = e;
            r.socket = s;
            r.version = v;
            r.pending = p;
            r.type = t;
            add(std::move(r));
        });
    }

    bas::callback<void(int, socket_r, int, int, const char*)> path()
    {
        return bas::callback<void(int, socket_r, int, int, const char*)>(
            [this](int e, socket_r s, int t, int need, const char* text) {
                result_t r;
                r.error = e;
                r.socket = retained<socket_r>(s);
                r.version = need;
                r.type = t;
                if (text)
                    r.text = text;
                add(std::move(r));
            });
    }

    bas::callback<void(int, socket_r, int)> single()
    {
        return bas::callback<void(int, socket_r, int)>([this](int e, socket_r s, int third) {
            result_t r;
            r.error = e;
            r.socket = retained<socket_r>(s);
            r.type = third;
            add(std::move(r));
        });
    }

    bool wait(size_t n, int ms = k_wait_ms)
    {
        std::unique_lock<std::mutex> g(lock_);
        return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return got_.size() >= n; });
    }
    // True when no further result arrives within ms.
    bool quiet(size_t n, int ms = 300)
    {
        std::unique_lock<std::mutex> g(lock_);
        return !cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return got_.size() > n; });
    }
    size_t size()
    {
        std::lock_guard<std::mutex> g(lock_);
        return got_.size();
    }
    result_t at(size_t i)
    {
        std::lock_guard<std::mutex> g(lock_);
        return got_.at(i);
    }
    ~recorder_t()
    {
        std::lock_guard<std::mutex> g(lock_);
        got_.clear();
    }

private:
    // Notifies under the lock: a waiter that saw its result may destroy the
    // recorder as soon as it gets the lock back.
    void add(result_t r)
    {
        std::lock_guard<std::mutex> g(lock_);
        got_.push_back(std::move(r));
        cv_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<result_t> got_;
};

// A loopback port whose accept queue is full: a TCP connect to it is never
// answered, so only a time limit ends it.
class unanswered_port_t {
public:
    unanswered_port_t()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(listen_, 0);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        for (int i = 0; i < 3; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
            fillers_.push_back(fd);
        }
        ::usleep(20000);
    }
    ~unanswered_port_t()
    {
        for (int fd : fillers_)
            ::close(fd);
        ::close(listen_);
    }
    uint16_t port() const { return port_; }

private:
    int listen_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// A loopback port with nothing listening: connects are refused at once.
inline uint16_t closed_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Writes bytes on a delivered socket and reads n bytes back.
inline std::string exchange(socket_r s, const std::string& out, uint32_t n)
{
    bas::TAsynWaiter<void(uint32_t, uint32_t)> sent;
    s->send(out.data(), static_cast<uint32_t>(out.size()), sent.callback());
    if (sent.wait(k_wait_ms) != 0 || sent.v1() != 0)
        return "<send failed>";
    std::string in(n, '\0');
    bas::TAsynWaiter<void(uint32_t, uint32_t)> got;
    s->recv(in.data(), n, got.callback());
    if (got.wait(k_wait_ms) != 0 || got.v1() != 0)
        return "<recv failed>";
    return in;
}

} // namespace connect_test
