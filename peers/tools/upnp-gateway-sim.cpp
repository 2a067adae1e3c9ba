// A simulated UPnP gateway on loopback for running by hand:
//   upnp-gateway-sim [--external-ip IP]
//     prints its description URL and its SSDP port. Ends on end of input.

#include "peers/UpnpGatewaySim.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    peers::UpnpGatewaySim gateway;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--external-ip")) {
            gateway.setExternalIp(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: upnp-gateway-sim [--external-ip IP]\n");
            return 2;
        }
    }
    if (!gateway.start()) {
        std::fprintf(stderr, "upnp-gateway-sim: cannot listen\n");
        return 1;
    }
    std::printf("%s\n%u\n", gateway.descriptionUrl().c_str(), gateway.ssdpPort());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    gateway.stop();
    return 0;
}
