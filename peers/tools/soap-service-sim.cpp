// The video platform's web service on loopback for running by hand:
//   soap-service-sim [--time "yyyy-MM-dd HH:mm:ss"]
//     prints its port and serves the demo platform (user demo / demo123,
//     administrator admin / admin) on the client, token and management
//     endpoints and the update query; after end of input it prints the
//     operations it was asked for and stops.

#include "peers/SoapServiceSim.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    peers::SoapServiceSim sim;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 < argc && !std::strcmp(argv[i], "--time")) {
            sim.setServerTime(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: soap-service-sim [--time \"yyyy-MM-dd HH:mm:ss\"]\n");
            return 2;
        }
    }
    if (!sim.start()) {
        std::fprintf(stderr, "soap-service-sim: cannot listen on loopback\n");
        return 1;
    }
    std::printf("soap-service-sim listening on 127.0.0.1:%u\n", static_cast<unsigned>(sim.port()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    for (const auto& r : sim.requests())
        std::printf("%s %s%s\n", r.path.c_str(), r.op.c_str(), r.problem.empty() ? "" : (" (" + r.problem + ")").c_str());
    sim.stop();
    return 0;
}
