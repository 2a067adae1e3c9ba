// A simulated NAT server on loopback for running by hand:
//   nat-server-sim [--camera SN:PORT]... [--mode pair|refuse|silent|close]
//     prints its port P (P+2 is its second); pairs a client naming SN with
//     a camera-side endpoint that carries the traversed connection to the
//     camera at 127.0.0.1:PORT. Ends on end of input.

#include "peers/NatServerSim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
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
            std::fprintf(stderr, "usage: nat-server-sim [--camera SN:PORT]... [--mode pair|refuse|silent|close]\n");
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
