// Simulated LAN search devices for running by hand:
//   lan-responder-sim [--address A] [--listen A] [--port P] [--sn SN] [--name NAME]
//                     [--count N] [--no-multicast]
//     starts N devices (serial numbers SN-1 ... when N > 1) that answer the
//     search on the broadcast port P (21000) read on address --listen
//     (0.0.0.0) and on the multicast groups; prints the broadcast port, then
//     one line per request received; ends on end of input.
//   lan-responder-sim --dump DIR
//     writes each kind of reply a device can be scripted to give into DIR,
//     one file per kind (seed texts for the reply parser's fuzz target).

#include "peers/LanResponderSim.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using peers::LanResponderSim;

int main(int argc, char** argv)
{
    LanResponderSim::Options o;
    int count = 1;
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--no-multicast")
            o.multicast = false;
        else if (a == "--address" && has_value)
            o.address = argv[++i];
        else if (a == "--listen" && has_value)
            o.broadcast_listen = argv[++i];
        else if (a == "--port" && has_value)
            o.broadcast_port = static_cast<uint16_t>(std::atoi(argv[++i]));
        else if (a == "--sn" && has_value)
            o.SN = argv[++i];
        else if (a == "--name" && has_value)
            o.DevName = argv[++i];
        else if (a == "--count" && has_value)
            count = std::atoi(argv[++i]);
        else if (a == "--dump" && has_value)
            dump = argv[++i];
        else {
            std::fprintf(stderr, "usage: lan-responder-sim [--address A] [--listen A] [--port P] [--sn SN] "
                                 "[--name NAME] [--count N] [--no-multicast] | --dump DIR\n");
            return 2;
        }
    }
    if (!dump.empty()) {
        using R = LanResponderSim::Reply;
        const std::pair<const char*, R> kinds[] = {
            {"description", R::description},       {"without_url", R::without_url},
            {"bytes_100", R::bytes_100},           {"bytes_101", R::bytes_101},
            {"bytes_3000", R::bytes_3000},         {"closing_first", R::closing_first},
            {"url_without_port", R::url_without_port}, {"one_char_values", R::one_char_values},
        };
        for (const auto& [name, kind] : kinds) {
            std::ofstream out(dump + "/" + name, std::ios::binary);
            out << LanResponderSim::replyText(o, {kind, {}});
            if (!out) {
                std::fprintf(stderr, "lan-responder-sim: cannot write %s/%s\n", dump.c_str(), name);
                return 1;
            }
        }
        return 0;
    }
    std::vector<std::unique_ptr<LanResponderSim>> devices;
    for (int i = 0; i < count; ++i) {
        LanResponderSim::Options d = o;
        if (count > 1) {
            d.SN = o.SN + "-" + std::to_string(i + 1);
            d.DevName = o.DevName + " " + std::to_string(i + 1);
        }
        devices.push_back(std::make_unique<LanResponderSim>(d));
        if (!devices.back()->start()) {
            std::fprintf(stderr, "lan-responder-sim: cannot open the search ports\n");
            return 1;
        }
    }
    std::printf("%u\n", devices.front()->broadcastPort());
    std::fflush(stdout);
    // Prints the requests as they come, until end of input.
    std::vector<size_t> shown(devices.size(), 0);
    std::atomic<bool> done{false};
    std::thread input([&done] {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        done = true;
    });
    while (!done) {
        for (size_t i = 0; i < devices.size(); ++i) {
            auto requests = devices[i]->requests();
            for (; shown[i] < requests.size(); ++shown[i]) {
                const auto& r = requests[shown[i]];
                std::printf("%s %c %s:%u %s%s\n", devices[i]->sn().c_str(), r.transport, r.sender.c_str(),
                            r.sender_port, r.order.c_str(), r.applied ? " applied" : "");
            }
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    input.join();
    for (auto& d : devices)
        d->stop();
    return 0;
}
