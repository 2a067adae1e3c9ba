#pragma once
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "controls/CCComboBox.h"
#include "core/CoreFixture.h"
#include "kit/FilterListView.h"
#include "peers/PlatformServer.h"
#include "ui/NavigationController.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace monitoringtest {

namespace t = ui::testing;
using nlohmann::json;

// The app launched and logged in as "demo" against a platform server on
// loopback whose routes each test scripts; screens are pushed on the app's
// navigation stack.
class MonitorTest : public coretest::CoreTest {
protected:
    peers::PlatformServer server;
    ui::NavigationController* nav = nullptr;
    // Set by a fixture's constructor: the server keeps its connections open.
    bool serverKeepsConnections = false;

    void SetUp() override {
        server.setKeepAlive(serverKeepsConnections);
        ASSERT_TRUE(server.start());
        AppDelegate& app = launch();
        t::pump();
        nav = dynamic_cast<ui::NavigationController*>(app.window()->rootViewController().get());
        ASSERT_NE(nav, nullptr);
        StaticModel::setServiceIP(server.baseUrl());
        auto login = std::make_shared<UserLoginModel>();
        login->setUID("demo");
        StaticModel::setUserLoginModel(login);
    }
    void TearDown() override { server.stop(); }

    void show(const std::shared_ptr<ui::ViewController>& screen) {
        nav->pushViewController(screen, false);
        t::pump();
    }
    // Runs the loop until the server has seen n requests and their replies are in.
    bool requestsArrive(std::size_t n) {
        bool ok = t::pumpUntil([&] { return server.requestCount() >= n; });
        settle();
        return ok;
    }
    // The server saw n requests and the list's replies have run.
    bool loaded(FilterListView& list, std::size_t n) {
        bool ok = t::pumpUntil([&] { return server.requestCount() >= n; });
        return t::pumpUntil([&] {
                   return !list.header()->isRefreshing() && !(list.footer() && list.footer()->isRefreshing());
               }) && ok;
    }
    // Lets replies on their way arrive and run, and the requests their
    // completions start; a reply the server holds back is waited for half a
    // second at most.
    void settle() { t::settleReplies(0.5); }
    bool waitFor(const std::function<bool()>& cond) { return t::pumpUntil(cond); }
    // Clears the toast (it leaves after 3 s).
    void clearToast() { t::advance(3.5); }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.path);
        return out;
    }
    std::string lastSearch() const {
        auto r = server.lastRequest();
        return r ? r->param("search") : std::string("<none>");
    }

    // n rows of a list, their key holding "<prefix><i>".
    static json rows(int n, const std::string& key, const std::string& prefix, int first = 1) {
        json out = json::array();
        for (int i = 0; i < n; ++i) out.push_back({{key, prefix + std::to_string(first + i)}});
        return out;
    }
    static peers::Reply page(const json& rows) { return peers::Reply::json({{"returnCode", "0"}, {"returnStatus", rows}}); }

    // The values of one key over a list's records.
    static std::vector<std::string> values(const json& records, const std::string& key) {
        std::vector<std::string> out;
        for (const auto& r : records) out.push_back(r.value(key, ""));
        return out;
    }
};

}  // namespace monitoringtest
