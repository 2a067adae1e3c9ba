/*
 * Registers a fixed JSON answer as a server route and builds the URL format that leads to it, both
 * from kPath, so path and address stay in step.
 */
#include "peers/AddressService.h"

#include "peers/PlatformServer.h"

namespace peers {

void AddressService::install(PlatformServer& server, const std::string& returnUrl) {
    server.route("GET", kPath, Reply::json({{"returnCode", "0"}, {"returnUrl", returnUrl}}));
}

void AddressService::install(PlatformServer& server) { install(server, server.hostPort()); }

std::string AddressService::urlTemplate(const PlatformServer& server) {
    return "http://" + server.hostPort() + kPath +
           "?phone=%@&kind=%@&brand=%@&model=%@&mode=%@&screen=%@";
}

}  // namespace peers
