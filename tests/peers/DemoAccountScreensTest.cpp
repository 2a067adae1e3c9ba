// Every account the README gives logs in at the demo server, and each one's
// screens get their data there, not a 404 or an empty list.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "maintenance/FunctionsServiceController.h"
#include "maintenance/MaintenanceManagementController.h"
#include "maintenance/MaintenanceViewController.h"
#include "maintenance/ServiceJobList.h"
#include "monitoring/AlarmBroadcastController.h"
#include "monitoring/FireDisastorController.h"
#include "monitoring/MonitorFixture.h"
#include "monitoring/NetOnlineController.h"

#include <httplib.h>

namespace monitoringtest {
namespace {

// The accounts the README names: the `words` of its sentences about accounts.
std::vector<std::string> readmeAccounts() {
    // The README is looked for two levels above the demo data directory. If it can't be opened the
    // text stays empty and so does the returned list, which the login test notices through its
    // expected names.
    std::ifstream in(std::filesystem::path(peers::demoDataDir()) / ".." / ".." / "README.md");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> out;
    static const std::regex sentenceEnd(R"(\.\s)");
    static const std::regex word("`([a-z][a-z0-9]*)`");
    std::string all = text.str();
    // Submatch -1 yields the text between the matches, that is, the sentences. A full stop ends
    // one only when white space follows, so "README.md" stays whole. The iterator points into
    // `all`, which therefore has to be a named string that outlives the loop.
    for (std::sregex_token_iterator s(all.begin(), all.end(), sentenceEnd, -1), end; s != end; ++s) {
        std::string sentence = *s;
        // Back-quoted words in sentences that don't mention "account" are commands or file names
        // as far as this test can tell, so they are passed over.
        if (sentence.find("account") == std::string::npos) continue;
        // The pattern takes lower-case letters and digits after a first letter, so `demo` counts
        // and `Method` or `a-b` does not. Each name is kept once, in the order of its first
        // appearance.
        for (std::sregex_iterator it(sentence.begin(), sentence.end(), word), none; it != none; ++it)
            if (std::find(out.begin(), out.end(), (*it)[1].str()) == out.end()) out.push_back((*it)[1]);
    }
    return out;
}

// Puts the demo data set behind the monitoring fixture's server, so that the screens under test
// fetch their rows from it. Each test works through the accounts with as(), show(), loads() and
// leave(), in that order.
class DemoAccountScreensTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        std::vector<std::string> errors;
        ASSERT_GT(server.loadData(peers::demoDataDir(), &errors), 0u);
        ASSERT_TRUE(errors.empty()) << errors.front();
    }
    // Replies on loopback come at once; a screen that got nothing is not waited for long.
    static bool loads(const std::function<bool()>& shown) { return t::pumpUntil(shown, 5); }
    // Switches the user by changing the id in the shared login model; no login request is sent.
    void as(const std::string& account) { StaticModel::getUserLoginModel()->setUID(account); }
    // The toast is cleared last, so that a message left by one screen isn't printed as the reason
    // for the next screen's failure.
    void leave() {
        nav->popToRootViewController(false);
        t::pump();
        clearToast();
    }
};

// The fixed names are a minimum the README has to mention. The login loop then runs over every
// name found there, so an account added to the README is tested without touching this list.
TEST_F(DemoAccountScreensTest, TheReadmesAccountsLogIn) {
    auto accounts = readmeAccounts();
    for (const char* expected : {"demo", "xwg", "zwg", "dwg", "center", "snap", "weihu9", "weihu10", "weihu11"})
        EXPECT_NE(std::find(accounts.begin(), accounts.end(), expected), accounts.end()) << expected;
    httplib::Client client("127.0.0.1", server.port());
    for (const auto& account : accounts) {
        SCOPED_TRACE(account);
        // Each demo account's password is its own name.
        std::string target =
            "/service/?Method=Login&telno=13800000000&user=" + account + "&key=" + account + "&phoneIMEI=";
        auto res = client.Get(target.c_str());
        ASSERT_TRUE(res);
        auto reply = json::parse(res->body, nullptr, false);
        EXPECT_EQ(reply.value("returnCode", ""), "0") << res->body;
        EXPECT_FALSE(reply["returnStatus"][0].value("Name", "").empty());
    }
}

// 维护管理, 智能服务, 警情播报, 联网在线 and 成灾记录 as each account opens them.
TEST_F(DemoAccountScreensTest, EachAccountsScreensGetTheirData) {
    for (const std::string account : {"demo", "xwg", "zwg", "dwg", "center", "snap", "weihu9", "weihu10", "weihu11"}) {
        SCOPED_TRACE(account);
        // Set before the controllers are made, so that a user id read while one is built or shown
        // is already this account's.
        as(account);

        auto orders = std::make_shared<MaintenanceViewController>();
        show(orders);
        // Rows arrive with a later reply, so the condition fetches the list anew on each poll
        // instead of holding on to its first, empty state.
        EXPECT_TRUE(loads([&] { return !orders->maintenanceManagementController()->mAllArray().empty(); }))
            << "维护管理 " << t::toastText();
        leave();

        auto service = std::make_shared<FunctionsServiceController>();
        show(service);
        EXPECT_TRUE(loads([&] { return !service->shownList()->mAllArray().empty(); })) << "智能服务 " << t::toastText();
        leave();

        auto broadcasts = std::make_shared<AlarmBroadcastController>();
        show(broadcasts);
        EXPECT_TRUE(loads([&] { return !broadcasts->allRows().empty(); })) << "警情播报 " << t::toastText();
        leave();

        // This screen is checked twice: for its rows, and for its first drop-down, where a single
        // entry is not enough to pass.
        auto gateways = std::make_shared<NetOnlineController>();
        show(gateways);
        EXPECT_TRUE(loads([&] { return !gateways->list()->rows().empty(); })) << "联网在线 " << t::toastText();
        // The area drop-downs come from the account's own option reply.
        EXPECT_TRUE(loads([&] { return gateways->list()->boxes()[0]->getDataArray().size() > 1; }))
            << "联网在线 " << t::toastText();
        leave();

        auto disasters = std::make_shared<FireDisastorController>();
        show(disasters);
        EXPECT_TRUE(loads([&] { return !disasters->allRows().empty(); })) << "成灾记录 " << t::toastText();
        leave();
    }
}

}  // namespace
}  // namespace monitoringtest
