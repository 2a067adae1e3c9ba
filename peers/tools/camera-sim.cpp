// A simulated camera on loopback for running by hand:
//   camera-sim [--version 1|2] [--echo]
// Prints its port; answers heartbeats (0xa01) and, with --echo, echoes every
// other request. Ends on end of input.

#include "peers/CameraSim.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    int version = 1;
    bool echo = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--version") && i + 1 < argc)
            version = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--echo"))
            echo = true;
    }
    peers::CameraSim camera(version);
    camera.answer(0xa01, {{0x80000a01u, 0, ""}});
    camera.setEcho(echo);
    if (!camera.start()) {
        std::fprintf(stderr, "camera-sim: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("camera-sim: protocol %d on 127.0.0.1:%u\n", camera.version(), camera.port());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
