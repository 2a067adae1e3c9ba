// Arbitrary bytes as the NAT server's side of a control link: the product's
// link connects to a server played here on loopback (ports P and P+2), sends
// its PREDICT requests and reads what the input says the server sent, over
// TCP (each piece written on its own, so records split across reads and the
// carried remainder are exercised) or as UDP datagrams. Whatever the link
// decodes drives its state machine: the reconnect to P+2, NOTIFY-CONTROLLED,
// CTRLLED-INFO and the hole-punching race towards the addresses it carries.
//
// Input: one byte of flags (bit 0: datagrams), then pieces of
// [byte: bit 0 = connection (0 on P, 1 on P+2)][u16 length, little-endian][bytes].
//
// The race connects wherever a record points, so the process runs in a
// network namespace of its own; where none can be made, every address the
// link reads is moved onto 127.0.0.0/8 first. Races get a budget of a few
// milliseconds, and each input ends only when its link is gone and its race
// has ended, so leak checking stays on per input. Whatever it read, a link
// has sent at most one NOTIFY-CONTROLLED, held at most the socket's bound of
// bytes unsent, and logged a bounded number of lines (repeated and refused
// records are logged once per link).

#include "PrivateNetwork.h"

#include "nat2/pj2/connecter.h"
#include "nat2/pj2/nat_trav.h"
#include "nat2/pj2/xstun_client.h"
#include "nat2/pj2/xstun_msg.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const char k_sn[] = "ZQ0001";

struct Piece {
    int conn;
    std::string bytes;
};

struct World {
    bool isolated = false;
    xstun_client_t* client = nullptr;
    uint16_t port = 0; // P; P+2 is the second
    int tcp[2] = {-1, -1};
    int udp[2] = {-1, -1};
};
World g;

// Set by the result callback under the client's lock.
connecter* g_link = nullptr;
bool g_done = false;

// Lines of the link and the record decoder for the current input (the
// race's own lines are not counted).
std::atomic<unsigned> g_link_lines{0};
constexpr unsigned k_link_lines_max = 64;

void quiet(int, const char* line, int)
{
    for (const char* sender : {"nat2/pj2/ctrling", "nat2/pj2/session_connecter", "xstun_msg"})
        if (std::strncmp(line, sender, std::strlen(sender)) == 0) {
            g_link_lines++;
            return;
        }
}

// However many answers the input repeats, the link notifies once, its
// socket never holds more than the bound unsent, and its log stays short.
void check_link(const connecter* link)
{
    if (link->notifies > 1 || link->send_peak > PJ_ACTIVESOCK_MAX_PENDING || g_link_lines > k_link_lines_max) {
        std::fprintf(stderr, "nat_control_link: %u NOTIFY-CONTROLLED sent, %zu bytes held unsent, %u lines logged\n",
                     static_cast<unsigned>(link->notifies), static_cast<size_t>(link->send_peak),
                     g_link_lines.load());
        std::abort();
    }
}

void on_result(connecter* link, pj_int64_t fd, trav_status_t, void*)
{
    if (fd >= 0)
        pj_sock_close(fd);
    if (link == g_link) {
        check_link(link);
        connecter_destroy(link);
        g_link = nullptr;
        g_done = true;
    }
}

int bound(int type, uint16_t port)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = fuzz_net::address(INADDR_LOOPBACK, port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 64) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t port_of(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// P and P+2 for both TCP and UDP: fixed inside the private network, picked
// by the system on the shared loopback.
bool open_server()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint16_t p = 3478;
        g.tcp[0] = bound(SOCK_STREAM, g.isolated ? p : 0);
        if (g.tcp[0] < 0)
            continue;
        p = port_of(g.tcp[0]);
        g.tcp[1] = bound(SOCK_STREAM, static_cast<uint16_t>(p + 2));
        g.udp[0] = bound(SOCK_DGRAM, p);
        g.udp[1] = bound(SOCK_DGRAM, static_cast<uint16_t>(p + 2));
        if (g.tcp[1] >= 0 && g.udp[0] >= 0 && g.udp[1] >= 0) {
            g.port = p;
            return true;
        }
        for (int* fd : {&g.tcp[0], &g.tcp[1], &g.udp[0], &g.udp[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }
    return false;
}

std::vector<Piece> pieces(const uint8_t* data, size_t size)
{
    std::vector<Piece> out;
    size_t at = 0;
    while (at + 3 <= size && out.size() < 64) {
        int conn = data[at] & 1;
        size_t len = data[at + 1] | (static_cast<size_t>(data[at + 2]) << 8);
        at += 3;
        if (len > size - at)
            len = size - at;
        out.push_back(Piece{conn, std::string(reinterpret_cast<const char*>(data) + at, len)});
        at += len;
    }
    return out;
}

// Without a private network: every address value of every whole record of
// a connection's bytes is moved onto 127.0.0.0/8.
void keep_on_loopback(std::vector<Piece>& all, bool datagrams)
{
    for (int conn = 0; conn < 2; ++conn) {
        size_t offset = 0; // of the piece in the connection's stream
        for (Piece& p : all) {
            if (p.conn != conn)
                continue;
            if (datagrams)
                offset = 0;
            for (size_t i = 0; i < p.bytes.size(); ++i) {
                size_t in_record = (offset + i) % XSTUN_MSG_SIZE;
                if (in_record < 24)
                    continue;
                size_t slot_at = (in_record - 24) % 36;
                // Address values: type 0x0001 or 0xC000..0xC003, 0xC008; the
                // first address byte sits 8 bytes into the slot. Every slot's
                // first address byte is set, whatever its type.
                if (slot_at == 8)
                    p.bytes[i] = 127;
            }
            offset += p.bytes.size();
        }
    }
}

// Accepts the link's connection on a listener (others, such as a race's
// connects, are closed); -1 when none comes in time.
int accept_link(int listener, uint16_t link_port, int wait_ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0)
            continue;
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        if (ntohs(a.sin_port) == link_port)
            return fd;
        ::close(fd);
    }
    return -1;
}

// Until the link has taken in everything sent to it, has moved to another
// socket, or is gone (bounded).
void wait_taken(int link_fd)
{
    for (int i = 0; i < 200; ++i) {
        pj_lock_acquire(g.client->lock);
        int queued = 0;
        bool waiting = !g_done && g_link && g_link->fd == link_fd && link_fd != PJ_INVALID_SOCKET &&
                       g_link->asock && ::ioctl(static_cast<int>(link_fd), FIONREAD, &queued) == 0 && queued > 0;
        pj_lock_release(g.client->lock);
        if (!waiting)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

pj_sock_t link_fd()
{
    pj_lock_acquire(g.client->lock);
    pj_sock_t fd = !g_done && g_link ? g_link->fd : PJ_INVALID_SOCKET;
    pj_lock_release(g.client->lock);
    return fd;
}

void drain_strays()
{
    for (int fd : g.tcp) {
        int s;
        while ((s = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
            ::close(s);
    }
    char buf[512];
    for (int fd : g.udp)
        while (::recv(fd, buf, sizeof(buf), MSG_DONTWAIT) >= 0) {
        }
}

void serve_stream(const std::vector<Piece>& all, uint16_t link_port)
{
    int conns[2] = {-1, -1};
    for (int conn = 0; conn < 2; ++conn) {
        conns[conn] = accept_link(g.tcp[conn], link_port, conn == 0 ? 1000 : 20);
        if (conns[conn] < 0)
            break;
        // The PREDICT request first, as a server would.
        char request[XSTUN_MSG_SIZE];
        pollfd p{conns[conn], POLLIN, 0};
        if (::poll(&p, 1, 1000) > 0)
            (void)!::recv(conns[conn], request, sizeof(request), MSG_WAITALL);
        pj_sock_t fd = link_fd();
        for (const Piece& piece : all) {
            if (piece.conn != conn)
                continue;
            if (::send(conns[conn], piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0)
                break;
            wait_taken(fd);
        }
        // End of the server's bytes on this connection.
        ::shutdown(conns[conn], SHUT_WR);
        wait_taken(fd);
    }
    for (int fd : conns)
        if (fd >= 0)
            ::close(fd);
}

// One datagram's sender address on a server socket; false when none comes.
bool request_from(int fd, sockaddr_in* from, int wait_ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0)
        return false;
    char buf[XSTUN_MSG_SIZE];
    socklen_t len = sizeof(*from);
    return ::recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(from), &len) >= 0;
}

void serve_datagrams(const std::vector<Piece>& all)
{
    for (int conn = 0; conn < 2; ++conn) {
        sockaddr_in from{};
        if (!request_from(g.udp[conn], &from, conn == 0 ? 1000 : 20))
            break;
        pj_sock_t fd = link_fd();
        for (const Piece& piece : all) {
            if (piece.conn != conn)
                continue;
            ::sendto(g.udp[conn], piece.bytes.data(), piece.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     sizeof(from));
            wait_taken(fd);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string why;
    g.isolated = fuzz_net::enter(&why);
    if (!g.isolated)
        std::fprintf(stderr, "nat_control_link: no private network namespace (%s); every address the link reads "
                             "is moved onto 127.0.0.0/8\n", why.c_str());
    pj_log_set_log_func(&quiet);
    g.client = xstun_client_create(&on_result, nullptr, 0, nullptr);
    if (!g.client || !open_server()) {
        std::fprintf(stderr, "nat_control_link: no traversal client or no loopback ports\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool datagrams = data[0] & 1;
    std::vector<Piece> all = pieces(data + 1, size - 1);
    if (!g.isolated)
        keep_on_loopback(all, datagrams);
    drain_strays();

    pj_sockaddr_in server = fuzz_net::address(INADDR_LOOPBACK, g.port);
    g_link_lines = 0;
    pj_lock_acquire(g.client->lock);
    g_done = false;
    g_link = ctrling_connect(g.client, nullptr, &server, 5000, datagrams ? SOCK_DGRAM : SOCK_STREAM);
    if (!g_link) {
        pj_lock_release(g.client->lock);
        return 0;
    }
    connecter_set_sn(g_link, k_sn);
    connecter_set_relay(g_link, "127.0.0.1", 9768, 0);
    const nat_trav_times race{5, 0, 0};
    connecter_set_race_times(g_link, &race);
    if (connecter_start(g_link) != PJ_SUCCESS) {
        connecter_destroy(g_link);
        g_link = nullptr;
        pj_lock_release(g.client->lock);
        return 0;
    }
    const uint16_t link_port = pj_ntohs(g_link->local.sin_port);
    pj_lock_release(g.client->lock);

    if (datagrams)
        serve_datagrams(all);
    else
        serve_stream(all, link_port);

    // The link ends: reported, or ended here once its race (if any) is over.
    for (;;) {
        pj_lock_acquire(g.client->lock);
        bool racing = g.client->races > 0;
        if (!racing && !g_done) {
            check_link(g_link);
            connecter_destroy(g_link);
            g_link = nullptr;
            g_done = true;
        }
        pj_lock_release(g.client->lock);
        if (!racing)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    drain_strays();
    return 0;
}
