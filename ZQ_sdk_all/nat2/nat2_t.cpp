/*
 * Runs a connection attempt on a worker thread and hands its outcome to the caller's callback. The
 * worker resolves the server name, starts a control link on the process-wide traversal client and
 * then ends; from there the result comes through connected_to_peer, which attaches the descriptor,
 * sends a report and destroys the link. Failures before the link is running go through i_report
 * instead. The attempt holds one reference on its object, given back by whichever of the two paths
 * ends it. The client's lock orders the start of a link against its end, while lock_ guards the
 * callback and the socket.
 */
#include "nat2/nat2_t.h"

#include "bas/times_t.h"
#include "device/connect_errors.h"
#include "nat2/pj2/connecter.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Guards the client pointer and the port mapping settings below it.
std::mutex g_client_lock;
xstun_client_t* g_client = nullptr;
upnp_config g_upnp_config;
bool g_upnp_config_set = false;

std::mutex g_cache_lock;
std::map<std::string, std::string> g_name_cache;

constexpr const char* k_relay_text = "127.0.0.1";
constexpr int k_relay_port = 9768;
constexpr int k_report_limit_ms = 10000;

// Null text leaves the field all zeros, which reads as an empty string.
void copy_text(char* field, size_t size, const char* text)
{
    memset(field, 0, size);
    if (text)
        memcpy(field, text, strnlen(text, size - 3)); // 52-byte fields hold at most 49 characters
}

} // namespace

nat2_t::nat2_t()
{
    memset(sn_, 0, sizeof(sn_));
    i_client_create();
}

nat2_t::~nat2_t()
{
    if (thread_ && thread_->joinable()) {
        // The last reference can be dropped on the worker itself, by release() in i_report. A
        // thread cannot join itself, so it is detached in that case.
        if (thread_->get_id() == std::this_thread::get_id())
            thread_->detach();
        else
            thread_->join();
    }
}

// Creates the client once and returns the same one afterwards. The constructor and i_do_connect
// both call it, so a creation that failed in the constructor is tried again when the attempt runs.
xstun_client_t* nat2_t::i_client_create()
{
    std::lock_guard<std::mutex> g(g_client_lock);
    if (!g_client) {
        upnp_config config;
        upnp_config_defaults(&config);
        if (g_upnp_config_set)
            config = g_upnp_config;
        g_client = xstun_client_create(&nat2_t::connected_to_peer, nullptr, 1, &config);
    }
    return g_client;
}

void nat2_t::set_upnp_config(const upnp_config& config)
{
    // The settings are read only when i_client_create makes the client, so a call after that has
    // no effect on the existing one.
    std::lock_guard<std::mutex> g(g_client_lock);
    g_upnp_config = config;
    g_upnp_config_set = true;
}

xstun_client_t* nat2_t::client()
{
    std::lock_guard<std::mutex> g(g_client_lock);
    return g_client;
}

bool nat2_t::connect(socket_r socket, const char* sn, const char* host1, int port1, const char* host2, int port2,
                     const char* relay_host, int relay_port, ZQConnectPolicy policy, callback_m* cb)
{
    std::shared_ptr<std::thread> previous;
    {
        std::lock_guard<std::mutex> g(lock_);
        policy_ = policy;
        memset(sn_, 0, sizeof(sn_));
        // At most 19 characters are copied, so the last zeroed byte ends the string.
        if (sn)
            memcpy(sn_, sn, strnlen(sn, sizeof(sn_) - 1));
        copy_text(host1_, sizeof(host1_), host1);
        copy_text(host2_, sizeof(host2_), host2);
        copy_text(relay_, sizeof(relay_), relay_host);
        port1_ = port1;
        port2_ = port2;
        relay_port_ = relay_port;
        socket_ = socket;
        cb_ = result_cb(cb);
        previous = thread_;
    }
    // Joined outside lock_, because the previous worker may still need that lock in i_report;
    // waiting for it with the lock held would deadlock.
    if (previous && previous->joinable())
        previous->join();
    retain(); // the attempt's own reference, dropped after its one result
    auto thread = std::make_shared<std::thread>([this] { i_do_connect(); });
    std::lock_guard<std::mutex> g(lock_);
    thread_ = thread;
    return true;
}

void nat2_t::i_report(int code)
{
    result_cb cb;
    socket_r socket;
    {
        // The callback is taken out and cleared under the lock, so one result uses it up. It is
        // called after the lock is dropped, and release() comes last because it may destroy this
        // object.
        std::lock_guard<std::mutex> g(lock_);
        cb = cb_;
        cb_ = result_cb();
        socket = socket_;
    }
    cb.call(code, socket);
    release();
}

void nat2_t::i_do_connect()
{
    // PJLIB keeps using the descriptor for as long as the thread runs, so it must not live in this
    // function's stack frame.
    static thread_local pj_thread_desc desc;
    if (!pj_thread_is_registered()) {
        pj_thread_t* t = nullptr;
        pj_thread_register("register", desc, &t);
    }
    xstun_client_t* client = i_client_create();
    if (!client || !is_valid_addr(host1_)) {
        i_report(k_err_nat_failed);
        return;
    }
    // Large enough for the longest host: 49 characters, a colon, at most 11 for the port and the
    // terminator make 62.
    char text[72];
    if (!need_dns(host1_)) {
        snprintf(text, sizeof(text), "%s:%d", host1_, port1_);
    } else {
        std::string ip = query_url_to_ip(host1_);
        // Only a cache miss goes to the resolver. A failed lookup is not cached, so the next
        // attempt asks again.
        if (ip.empty()) {
            char buffer[32];
            if (!convert_url_to_ip(host1_, buffer, sizeof(buffer))) {
                i_report(k_err_nat_failed);
                return;
            }
            ip = buffer;
            std::lock_guard<std::mutex> g(g_cache_lock);
            g_name_cache.emplace(host1_, ip);
        }
        snprintf(text, sizeof(text), "%s:%d", ip.c_str(), port1_);
    }
    pj_str_t str = pj_str(text);
    if (pj_sockaddr_parse(pj_AF_INET(), 0, &str, &server_) != PJ_SUCCESS) {
        i_report(k_err_nat_failed);
        return;
    }

    // Under the client's lock, so that the time limit cannot end the link
    // before it has been started.
    pj_lock_acquire(client->lock);
    connecter* link = ctrling_connect(client, nullptr, &server_, time_limit_ms_);
    if (!link) {
        pj_lock_release(client->lock);
        i_report(k_err_nat_failed);
        return;
    }
    // Owner, sn and relay must be set before the start, because the link's callbacks use them.
    // connected_to_peer takes a link without an owner for an inbound connection.
    connecter_set_user_data(link, this);
    connecter_set_sn(link, sn_);
    connecter_set_relay(link, k_relay_text, k_relay_port, policy_);
    if (connecter_start(link) != PJ_SUCCESS) {
        // connecter_destroy takes the client's lock again, so that lock has to be recursive. The
        // report waits until it is released.
        connecter_destroy(link);
        pj_lock_release(client->lock);
        i_report(k_err_nat_failed);
        return;
    }
    // Written before the lock is released. connected_to_peer takes the same lock before it
    // computes end minus start, so it cannot see an unset start time.
    start_ms_ = bas::times_t::get_sys_millseconds();
    pj_lock_release(client->lock);
}

void nat2_t::connected_to_peer(connecter* link, pj_int64_t fd, trav_status_t status, void*)
{
    if (!link)
        return;
    auto* self = static_cast<nat2_t*>(connecter_get_user_data(link));
    if (!self) {
        // An inbound UPnP connection: nobody asked for it.
        if (fd >= 0)
            pj_sock_close(fd);
        return;
    }
    xstun_client_t* client = link->client;
    pj_lock_acquire(client->lock);
    // Stays the result for any status other than TRAV_CONNECTED; a connection that cannot be
    // attached gets the bad socket code instead.
    int code = k_err_nat_failed;
    result_cb cb;
    socket_r socket;
    {
        std::lock_guard<std::mutex> g(self->lock_);
        cb = self->cb_;
        self->cb_ = result_cb();
        socket = self->socket_;
    }
    if (status == TRAV_CONNECTED) {
        if (socket && socket->attach_socket(static_cast<int>(fd)) == 0) {
            code = 0;
        } else {
            if (!socket)
                pj_sock_close(fd); // attach_socket closes what it refuses
            code = k_err_nat_bad_socket;
        }
    }
    cb.call(code, socket);
    self->end_ms_ = bas::times_t::get_sys_millseconds();

    // The report travels on a link of its own that destroys itself when done. It must be built
    // before the control link goes, since it reads that link's port deltas, and failing to create
    // it does not change the result.
    connecter* report = report_connect(client, &self->server_, k_report_limit_ms, self->sn_, k_relay_text,
                                       k_relay_text, connecter_get_own_delta(link), connecter_get_peer_delta(link),
                                       static_cast<pj_uint32_t>(self->end_ms_ - self->start_ms_), 1,
                                       static_cast<pj_uint32_t>(status));
    if (report && connecter_start(report) != PJ_SUCCESS)
        connecter_destroy(report);
    connecter_destroy(link);
    pj_lock_release(client->lock);
    // Last use of the object: server_ and sn_ were still needed for the report, and this may drop
    // the final reference.
    self->release();
}

bool nat2_t::is_valid_addr(const char* host)
{
    return host && strchr(host, '.') != nullptr;
}

bool nat2_t::need_dns(const char* host)
{
    if (!host)
        return false;
    for (const char* p = host; *p; ++p)
        if (!(*p == '.' || (*p >= '0' && *p <= '9')))
            return true;
    return false;
}

std::string nat2_t::query_url_to_ip(const char* host)
{
    std::lock_guard<std::mutex> g(g_cache_lock);
    auto it = g_name_cache.find(host ? host : "");
    return it == g_name_cache.end() ? std::string() : it->second;
}

bool nat2_t::convert_url_to_ip(const char* host, char* buffer, int size)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &res) != 0 || !res)
        return false;
    // The cast relies on the AF_INET hint, which limits the results to IPv4. The first result is
    // used, and its text is written out before freeaddrinfo frees the memory it points into.
    auto* a = reinterpret_cast<sockaddr_in*>(res->ai_addr);
    bool ok = inet_ntop(AF_INET, &a->sin_addr, buffer, static_cast<socklen_t>(size)) != nullptr;
    freeaddrinfo(res);
    return ok;
}
