#pragma once
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "peers/PlatformServer.h"

namespace peerstest {

// A GET to the server on loopback, its reply read as JSON (null when no
// reply came or its status is not 200).
inline nlohmann::json get(peers::PlatformServer& server, const std::string& path, const httplib::Params& params = {}) {
    httplib::Client c("127.0.0.1", server.port());
    auto res = c.Get(path, params, httplib::Headers{});
    if (!res || res->status != 200) return nullptr;
    return nlohmann::json::parse(res->body, nullptr, false);
}

}  // namespace peerstest
