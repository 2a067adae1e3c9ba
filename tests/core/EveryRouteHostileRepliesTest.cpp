// Hostile replies on every route of the demo server's data (peers/data/routes),
// through the request helpers and reply readers every loader of the app goes
// through: each route's own reply reads, and nothing a hostile one says is
// taken as success, rows, an id or a file. A route added to the data is
// covered without anyone listing it here.
#include "testsupport/ServerPathsCheck.h"
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Common/BNetworkHelper.h"
#include "Common/FileDownLoad.h"
#include "Common/FileDownLoadDelegate.h"
#include "Common/NetworkHelper.h"
#include "Common/NetworkHelperDelegate.h"
#include "Common/ReplyEnvelope.h"
#include "kit/ServerReply.h"
#include "os/Json.h"
#include "os/Url.h"
#include "peers/PlatformServer.h"
#include "testsupport/TestHome.h"
#include "ui/testing/Driver.h"

namespace {

namespace fs = std::filesystem;
namespace t = ui::testing;
using nlohmann::json;
using peers::Reply;

// One route of the demo data: how it is asked for and what kind of reply it gives.
struct Route {
    std::string file, method, pattern, target;
    std::map<std::string, std::string> params;
    bool isFile = false;  // a download, not an envelope
};

// Every route of the demo data, in file order.
std::vector<Route> demoRoutes() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(peers::demoDataDir()) / "routes"))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Route> out;
    for (const auto& file : files) {
        for (const auto& r : peers::demoRoutes(file.string())) {
            Route route;
            route.file = file.filename().string();
            route.method = os::Json::text(r, "method");
            route.pattern = os::Json::text(r, "path");
            route.isFile = r.contains("file");
            // "*" stands for any run of characters: one digit serves every route (a page number, an id).
            route.target = route.pattern;
            for (auto star = route.target.find('*'); star != std::string::npos; star = route.target.find('*'))
                route.target.replace(star, 1, "1");
            char separator = '?';
            for (const auto& [key, value] : os::Json::object(r, "params").items()) {
                route.params[key] = os::Json::toText(value);
                route.target += separator + os::Url::escapeComponent(key) + "=" +
                                os::Url::escapeComponent(route.params[key]);
                separator = '&';
            }
            out.push_back(std::move(route));
        }
    }
    return out;
}

// What the app's helpers and readers make of one reply.
struct Reading {
    bool arrived = false;                   // BNetworkHelper: a reply came (ok)
    std::optional<json> reply;              // read as a JSON object
    bool succeeded = false;                 // its envelope says success
    std::optional<json> rows;               // its rows
    std::vector<std::string> ids;           // the ids it names: its own and its rows'
    std::optional<bool> helperSuccess;      // NetworkHelper's verdict (GET routes)
    std::optional<bool> downloaded;         // FileDownLoad's verdict (file routes)
};

struct Reports : NetworkHelperDelegate, FileDownLoadDelegate {
    int calls = 0;
    bool success = false;
    void receiveData(const json&, bool isSuccess, bool, const std::string&) override {
        ++calls;
        success = isSuccess;
    }
    void receiveData(const std::optional<std::string>&, bool isSuccess, const std::string&) override {
        ++calls;
        success = isSuccess;
    }
};

class EveryRouteTest : public testsupport::HomeTest {
protected:
    // Every route's reply goes through the readers as a read, changes too:
    // what is tested is the reading, not the kind of request.
    testsupport::MadeUpPaths readsEveryRoute;
    EveryRouteTest() {
        EXPECT_GE(server.loadData(peers::demoDataDir()), 1u);
        server.setKeepAlive(true);  // some thousands of requests: one connection serves many
        EXPECT_TRUE(server.start());
    }
    ~EveryRouteTest() override { server.stop(); }

    Reading read(const Route& route) {
        Reading out;
        const std::string url = server.baseUrl() + route.target.substr(1);
        if (route.isFile) {
            Reports reports;
            auto download = FileDownLoad::create();
            download->setDelegate(&reports);
            download->fileLoadWithUrl(url, false);
            EXPECT_TRUE(t::pumpUntil([&] { return reports.calls > 0; }));
            out.downloaded = reports.success;
            return out;
        }
        std::optional<std::string> data;
        bool done = false;
        auto helper = BNetworkHelper::create();
        auto ended = [&](const std::optional<std::string>& d, bool ok, const std::string&) {
            done = true;
            out.arrived = ok;
            data = d;
        };
        if (route.method == "POST")
            helper->postWithUrl(url, std::string("{}"), 40, ended);
        else
            helper->getWithUrl(url, {}, 40, ended);
        EXPECT_TRUE(t::pumpUntil([&] { return done; }));
        out.reply = ServerReply::object(data);
        if (out.reply) {
            out.succeeded = ReplyEnvelope::succeeded(*out.reply);
            out.rows = ServerReply::rowsOf(*out.reply);
            for (const char* key : {"id", "Id"})
                if (std::string id = ServerReply::id(*out.reply, key); !id.empty()) out.ids.push_back(id);
            if (out.rows)
                for (const auto& row : *out.rows)
                    for (const char* key : {"id", "Id"})
                        if (std::string id = ServerReply::id(row, key); !id.empty()) out.ids.push_back(id);
        }
        if (route.method != "POST") {
            Reports reports;
            auto envelope = NetworkHelper::create();
            envelope->setDelegate(&reports);
            envelope->obtainDataWithUrl(url);
            EXPECT_TRUE(t::pumpUntil([&] { return reports.calls > 0; }));
            out.helperSuccess = reports.success;
        }
        return out;
    }

    peers::PlatformServer server;
};

// What a hostile reply may not be read as.
enum class Verdict {
    Unreadable,  // no reply at all, or no JSON object: nothing is read
    Refused,     // an envelope that is no success: no rows, no success
    NoRows,      // a success whose rows are not records: no rows (the
                 // helper refuses a list of them; a record in their place
                 // is for its reader to refuse)
    NoIds,       // every id it names names nothing
};

struct HostileCase {
    const char* name;
    // The hostile reply made from the route's own reply (its text and value).
    std::function<Reply(const std::string& text, const json& value)> make;
    Verdict verdict;
    bool forFiles;  // asked of download routes too (where it is no file)
};

json with(json value, const char* key, json v) {
    if (!value.is_object()) value = json::object();
    value[key] = std::move(v);
    return value;
}

// Each row of the reply (or, without rows, the reply itself) with its id set.
json withIds(json value, const json& id) {
    value = with(std::move(value), "returnCode", "0");
    value["id"] = id;
    if (value.contains("returnStatus") && value["returnStatus"].is_array())
        for (auto& row : value["returnStatus"])
            if (row.is_object()) {
                row["id"] = id;
                row["Id"] = id;
            }
    return value;
}

std::vector<HostileCase> hostileCases() {
    std::vector<HostileCase> cases = {
        {"an error page with 200",
         [](const std::string&, const json&) {
             return Reply::text("<!DOCTYPE html><html><body><form>请登录</form></body></html>", "text/html");
         },
         Verdict::Unreadable, true},
        {"nothing at all", [](const std::string&, const json&) { return Reply::text("", "application/json"); },
         Verdict::Unreadable, true},
        {"the reply cut in half",
         [](const std::string& text, const json&) { return Reply::text(text.substr(0, text.size() / 2), "application/json"); },
         Verdict::Unreadable, false},
        {"the connection cut mid-reply", [](const std::string& text, const json&) { return Reply::cutOff(text); },
         Verdict::Unreadable, true},
        {"a refusal with the rows",
         [](const std::string&, const json& value) {
             return Reply::json(with(with(value, "returnCode", "1"), "returnMsg", "拒绝"));
         },
         Verdict::Refused, true},
        {"a refusal by a number 0",
         [](const std::string&, const json& value) { return Reply::json(with(value, "returnCode", 0)); }, Verdict::Refused,
         true},
        {"rows that are no records",
         [](const std::string&, const json& value) {
             return Reply::json(with(with(value, "returnCode", "0"), "returnStatus", json::array({{{"Id", "1"}}, 1, "x", json::array()})));
         },
         Verdict::NoRows, true},
        {"a record where rows belong",
         [](const std::string&, const json& value) {
             return Reply::json(with(with(value, "returnCode", "0"), "returnStatus", {{"Id", "1"}}));
         },
         Verdict::NoRows, true},
        {"two codes that differ",
         [](const std::string&, const json& value) {
             return Reply::text(R"({"returnCode":"1",)" + with(value, "returnCode", "0").dump().substr(1), "application/json");
         },
         Verdict::Unreadable, true},
    };
    // Ids that name nothing, on the reply and on each of its rows.
    const std::pair<const char*, json> ids[] = {
        {"0", "0"}, {"-0", "-0"}, {"null", "null"}, {"undefined", "undefined"}, {"U+200B", "\u200b"},
        {"U+FEFF", "\ufeff"}, {"0 in format characters", "\ufeff0\u200b"}, {"the number 0", 0}, {"a fraction", 0.5},
    };
    for (const auto& [name, id] : ids)
        cases.push_back({name, [id = id](const std::string&, const json& value) { return Reply::json(withIds(value, id)); },
                         Verdict::NoIds, false});
    return cases;
}

TEST_F(EveryRouteTest, EachRoutesOwnReplyReadsAndNoHostileOneIsTakenForSuccess) {
    const std::vector<Route> routes = demoRoutes();
    ASSERT_GE(routes.size(), 300u);  // the demo data holds every route the app's screens ask
    const std::vector<HostileCase> cases = hostileCases();
    // First each route's own reply, as the demo server gives it: it reads as what it is.
    std::vector<std::pair<std::string, json>> own;
    for (const auto& route : routes) {
        SCOPED_TRACE(route.file + ": " + route.method + " " + route.target);
        const Reading r = read(route);
        json value = json::object();
        if (route.isFile) {
            EXPECT_EQ(r.downloaded, true);
        } else {
            ASSERT_TRUE(r.arrived);
            ASSERT_TRUE(r.reply.has_value());
            // (One demo route is a refusal itself: a login that fails.)
            if (r.helperSuccess) EXPECT_EQ(*r.helperSuccess, r.succeeded);
            value = *r.reply;
            if (value.contains("returnStatus") && value["returnStatus"].is_array()) EXPECT_TRUE(r.rows.has_value());
        }
        own.emplace_back(route.isFile ? std::string() : value.dump(), value);
    }
    // Then each hostile reply in its place (a route's params keep it to that route).
    std::size_t tried = 0;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        const Route& route = routes[i];
        const auto& [text, value] = own[i];
        SCOPED_TRACE(route.file + ": " + route.method + " " + route.target);
        for (const auto& c : cases) {
            if (route.isFile && !c.forFiles) continue;
            SCOPED_TRACE(c.name);
            server.route(route.method, route.pattern, c.make(text, value), route.params);
            const Reading r = read(route);
            ++tried;
            if (route.isFile) {
                EXPECT_EQ(r.downloaded, false);
                continue;
            }
            switch (c.verdict) {
            case Verdict::Unreadable:
                EXPECT_FALSE(r.reply.has_value());
                EXPECT_FALSE(r.helperSuccess.value_or(false));
                break;
            case Verdict::Refused:
                EXPECT_FALSE(r.succeeded);
                EXPECT_FALSE(r.rows.has_value());
                EXPECT_FALSE(r.helperSuccess.value_or(false));
                break;
            case Verdict::NoRows:
                EXPECT_TRUE(r.succeeded);
                EXPECT_FALSE(r.rows.has_value());
                if (r.reply && r.reply->at("returnStatus").is_array()) EXPECT_FALSE(r.helperSuccess.value_or(false));
                break;
            case Verdict::NoIds:
                EXPECT_TRUE(r.succeeded);
                EXPECT_TRUE(r.ids.empty()) << r.ids.front();
                break;
            }
        }
    }
    RecordProperty("cases", static_cast<int>(tried));
    std::printf("%zu routes, %zu hostile replies tried\n", routes.size(), tried);
}

}  // namespace
