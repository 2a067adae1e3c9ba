// 1,000 net ports to one camera peer, served by the library's two I/O
// threads: the time of one heartbeat round trip on every port, and the
// memory each port costs (resident set growth per port), next to the same
// figure for 1,000 raw Asio sockets connected to the same camera.

#include "RatioReporter.h"

#include "bas/callback.h"
#include "bas/mem.h"
#include "bas/strand_r.h"
#include "net/connector_r.h"
#include "net/net_port_tt.h"
#include "net/zq_v1_protocol.h"
#include "peers/CameraSim.h"
#include "sdk_init.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using port_t = net::net_port_tt<net::zq_v1_protocol>;
constexpr int k_ports = 1000;

// The second field of statm counts pages, hence the multiplication by the page size. If the file
// can't be read, the result is 0.
long resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Lifts the soft limit to the hard one, which needs no privilege. The camera runs in this process
// too, so each connection takes two descriptors, about 2,000 for the 1,000 ports alone.
void raise_descriptor_limit()
{
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

// Owns the camera, the ports and their strands. build() must succeed before round_trip() is used;
// the destructor also copes with a build that stopped halfway, as the vectors hold only ports that
// were fully bound.
struct fleet_t {
    peers::CameraSim camera{1};
    std::vector<strand_r> strands;
    std::vector<port_t*> ports;
    // Raised by the reply hook of every port and read by the benchmark's thread, hence atomic.
    std::atomic<int64_t> replies{0};
    long bytes_per_port = 0;
    long bytes_per_raw_socket = 0;

    bool build()
    {
        sdk_init();
        raise_descriptor_limit();
        // The camera answers command 0xa01 with 0x80000a01, the same number with the top bit set.
        // That reply reaches the unknown-message hook set below, which counts it.
        camera.answer(0xa01, {{0x80000a01u, 0, ""}});
        camera.setRecording(false);
        if (!camera.start())
            return false;
        // Measured before the first port exists, so that the two figures don't overlap.
        bytes_per_raw_socket = measure_raw_sockets();

        connector_r connector;
        connector.x_new_instance();
        long before = resident_bytes();
        for (int i = 0; i < k_ports; ++i) {
            strand_r strand;
            strand.x_new_instance();
            port_t* port = mem_create_object<port_t>();
            port->open(strand);
            // Hooked before the socket is bound, so no reply can arrive uncounted.
            port->hook_evt_unknown_message(bas::callback<void(net::net_port_header_t, buffer*)>(
                [this](net::net_port_header_t, buffer*) { replies.fetch_add(1, std::memory_order_release); }));
            socket_r s;
            s.x_new_instance();
            if (connector->connect_il(s, "127.0.0.1", camera.port()) != 0)
                return false;
            s->set_no_delay(true); // as a connection made by connect has it
            // keep holds its own reference, so the socket outlives the release of s on the next
            // line.
            retained<socket_r> keep(s);
            s.release();
            std::atomic<bool> bound{false};
            // The socket is bound on the port's own strand. The lambda captures port, keep and
            // bound by reference, so this iteration must not end before it has run; setting bound
            // is its last access to them.
            bas::callback<void()> bind([&] {
                port->i_bind_socket(keep);
                bound = true;
            });
            strand.post(bind);
            while (!bound)
                std::this_thread::yield();
            // The reference from x_new_instance passes to this list and is given up in the
            // destructor.
            strands.push_back(strand);
            ports.push_back(port);
        }
        if (!camera.waitConnections(k_ports + k_ports, 30000)) // raw sockets came first
            return false;
        round_trip(); // every port has read and written once
        bytes_per_port = (resident_bytes() - before) / k_ports;
        connector.release();
        return true;
    }

    // Resident growth of 1,000 plain connected sockets, as a reference.
    long measure_raw_sockets()
    {
        using boost::asio::ip::tcp;
        // Never run, since the connects are synchronous. It is declared before the sockets so that
        // it is destroyed after them.
        boost::asio::io_context io;
        long before = resident_bytes();
        std::vector<std::unique_ptr<tcp::socket>> sockets;
        for (int i = 0; i < k_ports; ++i) {
            auto s = std::make_unique<tcp::socket>(io);
            boost::system::error_code ec;
            s->connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), camera.port()), ec);
            sockets.push_back(std::move(s));
        }
        // Waits for the camera to accept, so that its side of each connection is in the figure as
        // well. The sockets stay open until the function returns, after the reading.
        camera.waitConnections(k_ports, 30000);
        long per = (resident_bytes() - before) / k_ports;
        return per;
    }

    // Sends one heartbeat on every port and spins until as many replies have come in. It counts
    // replies without telling ports apart, so two calls must not overlap and no earlier reply may
    // still be on its way.
    void round_trip()
    {
        // Read before the first send, because replies can arrive while later ports are still
        // sending.
        int64_t target = replies.load() + k_ports;
        for (port_t* port : ports)
            port->send_command({0xa01, 0, 0, 0}, nullptr);
        while (replies.load(std::memory_order_acquire) < target)
            std::this_thread::yield();
    }

    // Ports are closed and released before the strands they were opened on, and the camera stops
    // last, when no port uses it any more.
    ~fleet_t()
    {
        for (port_t* port : ports) {
            port->close();
            port->release();
        }
        for (strand_r& s : strands)
            s.release();
        camera.stop();
    }
};

// Borrowed from main, which owns the fleet. Null means the build failed, and the benchmark then
// skips itself.
fleet_t* g_fleet = nullptr;

void BM_HeartbeatOnEveryPort(benchmark::State& state)
{
    if (!g_fleet) {
        state.SkipWithError("the ports could not be set up");
        return;
    }
    for (auto _ : state)
        g_fleet->round_trip();
    state.counters["ports"] = k_ports;
    state.counters["bytes_per_port"] = static_cast<double>(g_fleet->bytes_per_port);
    // One iteration counts as 1,000 items, so the reported rate is heartbeat round trips per
    // second.
    state.SetItemsProcessed(state.iterations() * k_ports);
}

// Wall time is the measure here, as the work is done on the I/O threads and not on the benchmark's
// own.
BENCHMARK(BM_HeartbeatOnEveryPort)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    auto fleet = std::make_unique<fleet_t>();
    if (fleet->build())
        g_fleet = fleet.get();
    RatioReporter reporter;
    reporter.run(argc, argv);
    if (g_fleet) {
        // Memory is measured once, while the ports are built.
        std::printf("many_ports: %d net ports on 2 I/O threads: %ld bytes resident per port "
                    "(a raw connected Asio socket: %ld bytes; both include the camera's side)\n",
                    k_ports, g_fleet->bytes_per_port, g_fleet->bytes_per_raw_socket);
        reporter.print_values("many_ports_kib_per_port", {double(g_fleet->bytes_per_port) / 1024}, "<", 12);
    } else {
        reporter.print_values("many_ports_kib_per_port", {}, "<", 12);
    }
    // Cleared before the fleet is destroyed, so the pointer never dangles.
    g_fleet = nullptr;
    fleet.reset();
    return reporter.finish();
}
