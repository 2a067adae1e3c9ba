// The platform server with its demo data set and the login's address
// service, for running by hand:  platform-server [--port N] [--data DIR]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "peers/AddressService.h"
#include "peers/PlatformServer.h"
#include "peers/SupervisionRoutes.h"

namespace {

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--port N] [--data DIR]\n  N = 0 lets the system pick a free port\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string data = ZQ_PEERS_DATA_DIR;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--port" || arg == "--data") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "--data") {
                data = value;
                continue;
            }
            char* end = nullptr;
            long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n < 0 || n > 65535) return usage(argv[0]);
            port = static_cast<int>(n);
        } else {
            return usage(argv[0]);
        }
    }

    // Signals are taken by sigwait below, not by the server's threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    peers::PlatformServer server;
    std::vector<std::string> errors;
    std::size_t routes = server.loadData(data, &errors);
    for (const auto& e : errors) std::fprintf(stderr, "platform server: %s\n", e.c_str());
    if (!server.start(port)) {
        std::fprintf(stderr, "platform server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    peers::AddressService::install(server);
    auto supervision = peers::SupervisionRoutes::install(server);

    std::printf("platform server listening on %s\n", server.baseUrl().c_str());
    std::printf("demo routes: %zu from %s\n", routes, data.c_str());
    std::printf("address service (url_ServerIP): %s\n", peers::AddressService::urlTemplate(server).c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::printf("platform server stopping\n");
    server.stop();
    return 0;
}
