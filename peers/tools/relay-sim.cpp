// A simulated relay on loopback for running by hand:
//   relay-sim [--camera PORT] [--version 1|2] [--redirect HOST:PORT]
//     prints its port; accepts every authentication (its reply names the
//     protocol version) and carries the connection to the camera at
//     127.0.0.1:PORT; with --redirect it sends every client to HOST:PORT
//     instead. Ends on end of input.

#include "peers/RelaySim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    peers::RelaySim relay;
    int version = 1;
    uint16_t camera = 0;
    std::string redirect;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--camera"))
            camera = static_cast<uint16_t>(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--version"))
            version = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--redirect"))
            redirect = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: relay-sim [--camera PORT] [--version 1|2] [--redirect HOST:PORT]\n");
            return 2;
        }
    }
    if (!redirect.empty()) {
        size_t colon = redirect.rfind(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "relay-sim: --redirect wants HOST:PORT\n");
            return 2;
        }
        relay.setDefault(peers::RelaySim::redirect(
            redirect.substr(0, colon), static_cast<uint16_t>(std::atoi(redirect.c_str() + colon + 1))));
    } else {
        relay.setDefault(peers::RelaySim::acceptVersion(version));
    }
    relay.setCamera(camera);
    if (!relay.start()) {
        std::fprintf(stderr, "relay-sim: cannot listen\n");
        return 1;
    }
    std::printf("%u\n", relay.port());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    relay.stop();
    return 0;
}
