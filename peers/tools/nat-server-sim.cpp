// A simulated NAT server on loopback for running by hand:
//   nat-server-sim [--camera SN:PORT]... [--mode pair|refuse|silent|close]
//     prints its port P (P+2 is its second); pairs a client naming SN with
//     a camera-side endpoint that carries the traversed connection to the
//     camera at 127.0.0.1:PORT. Ends on end of input.
//   nat-server-sim --record DIR
//     runs the traversal's control link against the server (paired with a
//     camera, paired with a camera whose ports step, refused) and writes what
//     the server sent, as the seed corpus of the control link fuzz target:
//     a flags byte (bit 0: datagrams), then pieces of [connection byte]
//     [u16 length, little-endian][bytes]; each exchange whole, with every
//     record in two pieces, and as datagrams.

#include "nat2/pj2/connecter.h"
#include "nat2/pj2/xstun_client.h"
#include "peers/CameraSim.h"
#include "peers/NatServerSim.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
bool g_reported = false;

void on_result(connecter* link, pj_int64_t fd, trav_status_t, void*)
{
    if (fd >= 0)
        pj_sock_close(fd);
    connecter_destroy(link);
    std::lock_guard<std::mutex> g(g_lock);
    g_reported = true;
    g_changed.notify_all();
}

void quiet(int, const char*, int) {}

std::string piece(int index, const std::string& bytes)
{
    std::string p(1, static_cast<char>(index));
    p.push_back(static_cast<char>(bytes.size() & 0xff));
    p.push_back(static_cast<char>(bytes.size() >> 8));
    return p + bytes;
}

bool write_seed(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

// One traversal against a fresh server: the records it sent.
std::vector<peers::NatServerSim::Sent> exchange(xstun_client_t* client, peers::NatServerSim::Mode mode,
                                                int16_t delta)
{
    peers::CameraSim camera(1);
    peers::NatServerSim nat;
    if (!camera.start() || !nat.start())
        return {};
    nat.setMode(mode);
    nat.setStartDelay(0);
    nat.addCamera("ZQ0001", camera.port(), delta);
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_reported = false;
    }
    pj_sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(nat.port());
    pj_lock_acquire(client->lock);
    connecter* link = ctrling_connect(client, nullptr, &server, 3000);
    if (link) {
        connecter_set_sn(link, "ZQ0001");
        connecter_set_relay(link, "127.0.0.1", 9768, 0);
        if (connecter_start(link) != PJ_SUCCESS)
            connecter_destroy(link);
    }
    pj_lock_release(client->lock);
    {
        std::unique_lock<std::mutex> g(g_lock);
        g_changed.wait_for(g, std::chrono::seconds(10), [] { return g_reported; });
    }
    while (xstun_client_races(client) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto sent = nat.sent();
    nat.stop();
    return sent;
}

int record_corpus(const std::string& dir)
{
    pj_log_set_log_func(&quiet);
    xstun_client_t* client = xstun_client_create(&on_result, nullptr, 0, nullptr);
    if (!client)
        return 1;
    using Mode = peers::NatServerSim::Mode;
    struct {
        const char* name;
        Mode mode;
        int16_t delta;
    } runs[] = {{"paired", Mode::pair, 0}, {"paired-delta", Mode::pair, 1}, {"refused", Mode::refuse, 0}};
    int n = 0;
    for (const auto& run : runs) {
        auto sent = exchange(client, run.mode, run.delta);
        if (sent.empty()) {
            std::fprintf(stderr, "nat-server-sim: nothing sent for %s\n", run.name);
            return 1;
        }
        std::string whole(1, '\0'), split(1, '\0'), datagrams(1, '\1');
        for (const auto& s : sent) {
            whole += piece(s.port_index, s.bytes);
            split += piece(s.port_index, s.bytes.substr(0, 100)) + piece(s.port_index, s.bytes.substr(100));
            datagrams += piece(s.port_index, s.bytes);
        }
        std::string base = dir + "/" + run.name;
        if (!write_seed(base, whole) || !write_seed(base + "-split", split) ||
            !write_seed(base + "-udp", datagrams))
            return 1;
        n += 3;
    }
    std::printf("recorded %d exchanges into %s\n", n, dir.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "--record"))
        return record_corpus(argv[2]);
    peers::NatServerSim nat;
    std::vector<std::pair<std::string, uint16_t>> cameras;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string value = argv[i + 1];
        if (!std::strcmp(argv[i], "--camera") && value.rfind(':') != std::string::npos) {
            size_t colon = value.rfind(':');
            cameras.emplace_back(value.substr(0, colon), static_cast<uint16_t>(std::atoi(value.c_str() + colon + 1)));
        } else if (!std::strcmp(argv[i], "--mode") && value == "refuse") {
            nat.setMode(peers::NatServerSim::Mode::refuse);
        } else if (!std::strcmp(argv[i], "--mode") && value == "silent") {
            nat.setMode(peers::NatServerSim::Mode::silent);
        } else if (!std::strcmp(argv[i], "--mode") && value == "close") {
            nat.setMode(peers::NatServerSim::Mode::close);
        } else if (!(std::strcmp(argv[i], "--mode") == 0 && value == "pair")) {
            std::fprintf(stderr, "usage: nat-server-sim [--camera SN:PORT]... [--mode pair|refuse|silent|close] | --record DIR\n");
            return 2;
        }
    }
    if (!nat.start()) {
        std::fprintf(stderr, "nat-server-sim: cannot listen\n");
        return 1;
    }
    for (const auto& [sn, port] : cameras)
        if (!nat.addCamera(sn, port))
            std::fprintf(stderr, "nat-server-sim: no endpoint for %s\n", sn.c_str());
    std::printf("%u\n", nat.port());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    nat.stop();
    return 0;
}
