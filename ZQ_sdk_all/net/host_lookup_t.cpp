/*
 * Turns host names into numeric address text, on the caller's thread or on one background thread
 * shared by the process. lookup answers numeric hosts itself and hands names to the installed
 * function, system_lookup by default; lookup_async queues a job that runs lookup and then the
 * callback. g_fn_lock guards the installed function with its user pointer, the thread's own lock
 * the job queue, and neither is held while a lookup or callback runs.
 */
#include "net/host_lookup_t.h"

#include "net/net_errors.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

int system_lookup(void*, const char* host, char* address, uint32_t size)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return static_cast<int>(net::k_err_host_not_found);
    // IPv4 first, as the devices are IPv4 hosts.
    const addrinfo* pick = nullptr;
    for (const addrinfo* a = list; a; a = a->ai_next)
        if (a->ai_family == AF_INET) {
            pick = a;
            break;
        }
    // Without an IPv4 entry the head of the list is taken, so an IPv6-only host still gets an
    // answer.
    if (!pick)
        pick = list;
    const void* raw = pick->ai_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(pick->ai_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(pick->ai_addr)->sin6_addr);
    // raw points into the list, so the text has to be made before freeaddrinfo.
    bool ok = inet_ntop(pick->ai_family, raw, address, size) != nullptr;
    freeaddrinfo(list);
    return ok ? 0 : static_cast<int>(net::k_err_host_not_found);
}

std::mutex g_fn_lock;
net_host_lookup_fn g_fn = &system_lookup;
void* g_user = nullptr;

// The lookup thread: started at first need, kept for the life of the process.
struct lookup_thread_t {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> guard(lock);
                wake.wait(guard, [this] { return !jobs.empty(); });
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // The guard's scope has ended, so a callback may call lookup_async again without
            // deadlock. Jobs run one by one: a slow one delays those behind it.
            job();
        }
    }
};

lookup_thread_t* lookup_thread()
{
    // Never deleted, because the detached thread goes on using it until the process ends.
    static lookup_thread_t* t = [] {
        auto* fresh = new lookup_thread_t;
        std::thread([fresh] { fresh->run(); }).detach();
        return fresh;
    }();
    return t;
}

} // namespace

void host_lookup_t::set(net_host_lookup_fn fn, void* user)
{
    std::lock_guard<std::mutex> guard(g_fn_lock);
    g_fn = fn ? fn : &system_lookup;
    g_user = fn ? user : nullptr;
}

bool host_lookup_t::is_numeric(const char* host)
{
    if (!host)
        return false;
    unsigned char scratch[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, scratch) == 1 || inet_pton(AF_INET6, host, scratch) == 1;
}

int host_lookup_t::lookup(const char* host, char* address, uint32_t size)
{
    if (!host || !address || size == 0)
        return static_cast<int>(net::k_err_host_not_found);
    address[0] = 0;
    if (is_numeric(host)) {
        if (std::strlen(host) >= size)
            return static_cast<int>(net::k_err_host_not_found);
        std::strcpy(address, host);
        return 0;
    }
    net_host_lookup_fn fn;
    void* user;
    {
        // Both are copied under one lock, so they belong together. The copy may still be called
        // after set has installed another pair, so the old user must outlive such lookups.
        std::lock_guard<std::mutex> guard(g_fn_lock);
        fn = g_fn;
        user = g_user;
    }
    int rc = fn(user, host, address, size);
    address[size - 1] = 0;
    // Success without numeric text in address counts as not found.
    if (rc == 0 && !is_numeric(address))
        rc = static_cast<int>(net::k_err_host_not_found);
    return rc;
}

void host_lookup_t::lookup_async(const char* host, std::function<void(int, const char*)> done)
{
    std::string name = host ? host : "";
    lookup_thread_t* t = lookup_thread();
    std::lock_guard<std::mutex> guard(t->lock);
    t->jobs.emplace_back([name = std::move(name), done = std::move(done)] {
        // Lives only as long as the job: a callback that keeps the text must copy it.
        char address[k_address_size];
        int rc = lookup(name.c_str(), address, sizeof(address));
        done(rc, rc == 0 ? address : "");
    });
    t->wake.notify_one();
}
