// Arbitrary bytes as a UPnP gateway's answers to the port-mapping thread,
// read through miniupnpc as the product reads them: the SSDP answer to its
// discovery, the description, and the answers to GetStatusInfo,
// GetExternalIPAddress, AddPortMapping, GetSpecificPortMappingEntry and
// DeletePortMapping; then the bytes a peer sends on the mapped port, which
// the inbound reader takes as a serial number. The gateway is played here on
// the loopback of a private network namespace (SSDP on the multicast group,
// the description on 127.0.0.1:49000); each answer is sent as it is and the
// connection closed.
//
// Input: a byte that chooses discovery ('S': SSDP search, which miniupnpc
// waits on for a second; anything else: the description's address given, as
// a configured gateway is), then chunks of [u16 length, little-endian]
// [bytes] in the order above; a missing chunk is an empty answer.
//
// Discovery and answers can name any host, so without a private network no
// input is run. Each input ends with the mapping thread stopped and joined,
// and its inbound readers done.

#include "PrivateNetwork.h"

#include "nat2/pj2/connecter.h"
#include "nat2/pj2/upnp.h"
#include "nat2/pj2/xstun_client.h"

#include <arpa/inet.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t k_http_port = 49000;
enum Chunk { ssdp, description, status_info, external_ip, add_mapping, check_mapping, delete_mapping, serial, count };
const char* const k_actions[] = {"GetStatusInfo", "GetExternalIPAddress", "AddPortMapping",
                                 "GetSpecificPortMappingEntry", "DeletePortMapping"};

bool g_isolated = false;
xstun_client_t* g_client = nullptr;
int g_http = -1;
int g_ssdp = -1;
std::atomic<int> g_inbound{0};

void quiet(int, const char*, int) {}

void on_result(connecter* link, pj_int64_t fd, trav_status_t status, void*)
{
    if (status == TRAV_UPNP_INBOUND) {
        // The record holds what the peer sent: at most the field, terminated.
        if (!link || link->sn[XSTUN_SN_MAX] != 0 || link->peer_sn[XSTUN_SN_MAX] != 0)
            std::abort();
        ++g_inbound;
    }
    if (fd >= 0)
        pj_sock_close(fd);
}

bool open_gateway()
{
    g_http = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    ::setsockopt(g_http, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = fuzz_net::address(INADDR_LOOPBACK, k_http_port);
    if (::bind(g_http, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(g_http, 64) != 0)
        return false;
    g_ssdp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::setsockopt(g_ssdp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    a = fuzz_net::address(INADDR_ANY, 1900);
    ip_mreq group{};
    group.imr_multiaddr.s_addr = ::inet_addr("239.255.255.250");
    group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(g_ssdp, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
           ::setsockopt(g_ssdp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group)) == 0;
}

std::vector<std::string> chunks(const uint8_t* data, size_t size)
{
    std::vector<std::string> out(count);
    size_t at = 0;
    for (int i = 0; i < count && at + 2 <= size; ++i) {
        size_t len = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
        at += 2;
        if (len > size - at)
            len = size - at;
        out[i].assign(reinterpret_cast<const char*>(data) + at, len);
        at += len;
    }
    return out;
}

// One HTTP request: read whole (bounded), answered with its chunk, closed.
struct Conn {
    int fd;
    std::string request;
};

bool complete(const std::string& request)
{
    size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    size_t length = 0;
    for (const char* name : {"Content-Length:", "CONTENT-LENGTH:", "content-length:"}) {
        size_t at = request.find(name);
        if (at != std::string::npos && at < end)
            length = std::strtoul(request.c_str() + at + std::strlen(name), nullptr, 10);
    }
    return request.size() >= end + 4 + length;
}

class Gateway {
public:
    explicit Gateway(std::vector<std::string> answers) : answers_(std::move(answers)) {}

    // One pass over the sockets; waits at most ms.
    void step(int ms)
    {
        std::vector<pollfd> p{{g_http, POLLIN, 0}, {g_ssdp, POLLIN, 0}};
        for (const Conn& c : conns_)
            p.push_back({c.fd, POLLIN, 0});
        if (::poll(p.data(), p.size(), ms) <= 0)
            return;
        if (p[0].revents & POLLIN) {
            int fd = ::accept4(g_http, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0)
                conns_.push_back(Conn{fd, std::string()});
        }
        if (p[1].revents & POLLIN)
            answer_search();
        for (size_t i = 0; i < conns_.size();) {
            if (read_request(conns_[i])) {
                ++i;
                continue;
            }
            ::close(conns_[i].fd);
            conns_.erase(conns_.begin() + static_cast<long>(i));
        }
    }
    void close_all()
    {
        for (const Conn& c : conns_)
            ::close(c.fd);
        conns_.clear();
    }
    int searches() const { return searches_; }
    int requests() const { return requests_; }
    int checks() const { return checks_; }
    int descriptions() const { return descriptions_; }

private:
    void answer_search()
    {
        char buf[1500];
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n = ::recvfrom(g_ssdp, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            return;
        ++searches_;
        const std::string& a = answers_[ssdp];
        ::sendto(g_ssdp, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
    // False once the connection is done with.
    bool read_request(Conn& c)
    {
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(c.fd, buf, sizeof(buf), 0)) > 0 && c.request.size() < 65536)
            c.request.append(buf, static_cast<size_t>(n));
        if (n == 0 || c.request.size() >= 65536)
            return false;
        if (!complete(c.request))
            return true;
        ++requests_;
        const std::string* a = &answers_[description];
        if (c.request.rfind("GET", 0) == 0)
            ++descriptions_;
        if (c.request.rfind("POST", 0) == 0) {
            a = &empty_;
            for (int i = 0; i < 5; ++i)
                if (c.request.find(std::string("#") + k_actions[i]) != std::string::npos)
                    a = &answers_[status_info + i];
            if (c.request.find("#GetSpecificPortMappingEntry") != std::string::npos)
                ++checks_;
            size_t port = c.request.find("<NewInternalPort>");
            if (c.request.find("#AddPortMapping") != std::string::npos && port != std::string::npos)
                send_serial(std::strtol(c.request.c_str() + port + 17, nullptr, 10));
        }
        size_t at = 0;
        while (at < a->size()) {
            pollfd p{c.fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                break;
            ssize_t w = ::send(c.fd, a->data() + at, a->size() - at, MSG_NOSIGNAL);
            if (w <= 0)
                break;
            at += static_cast<size_t>(w);
        }
        return false;
    }
    // A peer on the mapped port: the listener named in the mapping request.
    void send_serial(long port)
    {
        if (port <= 0 || port > 65535 || sent_serial_)
            return;
        sent_serial_ = true;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = fuzz_net::address(INADDR_LOOPBACK, static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
            const std::string& sn = answers_[serial];
            (void)!::send(fd, sn.data(), sn.size(), MSG_NOSIGNAL);
            ++peers_;
        }
        ::close(fd); // the reader sees the end at once
    }

    std::vector<std::string> answers_;
    std::string empty_;
    std::vector<Conn> conns_;
    int searches_ = 0;
    int requests_ = 0;
    int checks_ = 0;
    int descriptions_ = 0;
    int peers_ = 0;
    bool sent_serial_ = false;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_isolated = fuzz_net::require("upnp_mapping");
    if (!g_isolated)
        return 0;
    pj_log_set_log_func(&quiet);
    g_client = xstun_client_create(&on_result, nullptr, 0, nullptr);
    if (!g_client || !open_gateway()) {
        std::fprintf(stderr, "upnp_mapping: no traversal client or no gateway sockets\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_isolated)
        return 0;
    if (size < 1)
        return 0;
    const bool search = data[0] == 'S';
    Gateway gateway(chunks(data + 1, size - 1));
    upnp_config config;
    upnp_config_defaults(&config);
    const std::string url = "http://127.0.0.1:" + std::to_string(k_http_port) + "/rootDesc.xml";
    if (!search)
        config.desc_url = url.c_str();
    config.discover_delay_ms = 10;
    config.check_interval_ms = 1;
    config.conflict_wait_ms = 1;
    config.retry_wait_ms = 1;
    upnp_state state{};
    if (upnp_state_init(&state, g_client, 1, &config) != 0)
        return 0;

    // The thread runs until it begins a second cycle, has checked its
    // mapping twice, or has asked a handful of times; then it is stopped
    // while the gateway keeps answering, so no call of it waits on us. A
    // search ends at the gateway it found (its description fetched): the
    // mapping's answers are fuzzed without the second a search costs.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(search ? 1200 : 300);
    while (gateway.searches() < 2 && gateway.descriptions() < (search ? 1 : 2) && gateway.checks() < 2 &&
           gateway.requests() < 12 && std::chrono::steady_clock::now() < until)
        gateway.step(2);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        upnp_state_stop(&state);
        stopped = true;
    });
    while (!stopped)
        gateway.step(2);
    stopper.join();
    gateway.close_all();
    return 0;
}
