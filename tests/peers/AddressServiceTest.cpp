/*
 * Checks the address lookup over loopback HTTP: the service is installed on a started server, the
 * client fills the "%@" places of its template in order, and the JSON reply names a host and port.
 * In one test the answering server names itself, in the other it names a second server. Both tests
 * start their servers before installing the service, because the expected addresses contain the
 * ports.
 */
#include "peers/AddressService.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/PlatformServer.h"

namespace {

using peers::AddressService;
using peers::PlatformServer;

// Fills each "%@" of a format with the next argument.
std::string format(std::string f, const std::vector<std::string>& args) {
    std::size_t at = 0;
    for (const auto& a : args) {
        at = f.find("%@", at);
        // Surplus arguments are dropped once no "%@" is left.
        if (at == std::string::npos) break;
        f.replace(at, 2, a);
        // Going on after the inserted text keeps a "%@" inside an argument from being filled in
        // turn.
        at += a.size();
    }
    return f;
}

nlohmann::json ask(const std::string& url) {
    // url = "http://127.0.0.1:PORT/path?query"
    auto slash = url.find('/', 7);
    httplib::Client c(url.substr(0, slash));
    c.set_url_encode(false);
    auto res = c.Get(url.substr(slash).c_str());
    if (!res || res->status != 200) return nullptr;
    return nlohmann::json::parse(res->body, nullptr, false);
}

TEST(AddressService, NamesThePlatformServerItRunsOn) {
    PlatformServer server;
    ASSERT_TRUE(server.start());
    AddressService::install(server);

    std::string tmpl = AddressService::urlTemplate(server);
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(tmpl.rfind(server.baseUrl() + "ServerIP?", 0), 0u) << tmpl;
    std::string url = format(tmpl, {"13800000000", "1", "Apple", "Iphone", "re", "960*640"});
    EXPECT_EQ(url.find("%@"), std::string::npos) << "six arguments, six places";

    auto reply = ask(url);
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["returnCode"], "0");
    EXPECT_EQ(reply["returnUrl"], "127.0.0.1:" + std::to_string(server.port()));

    auto seen = server.lastRequest();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->path, AddressService::kPath);
    EXPECT_EQ(seen->param("phone"), "13800000000");
    EXPECT_EQ(seen->param("screen"), "960*640");
}

TEST(AddressService, CanRunApartFromThePlatformServer) {
    PlatformServer platform, address;
    ASSERT_TRUE(platform.start());
    ASSERT_TRUE(address.start());
    AddressService::install(address, platform.hostPort());

    auto reply = ask(format(AddressService::urlTemplate(address), {"1", "1", "Apple", "Iphone", "re", "960*640"}));
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["returnUrl"], platform.hostPort());
    // Naming the platform server must not contact it; the one request went to the address server.
    EXPECT_EQ(platform.requestCount(), 0u);
    EXPECT_EQ(address.requestCount(), 1u);
}

}  // namespace
