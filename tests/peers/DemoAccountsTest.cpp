// Every role the screens tell apart has a demo account, with its menu rights.
#include "peers/PlatformServer.h"

#include <set>
#include <string>

#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Logs in with each demo account over HTTP and compares the role and the menu rights in the reply
// with the table. The data is loaded before the server starts, and the client is made afterwards
// because it needs the port.
TEST(DemoAccounts, EachRoleLogsInWithItsRoleAndRights) {
    peers::PlatformServer server;
    std::vector<std::string> errors;
    ASSERT_GT(server.loadData(peers::demoDataDir(), &errors), 0u);
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_TRUE(server.start());
    httplib::Client client("127.0.0.1", server.port());
    struct Case {
        const char* account;
        const char* userType;  // empty: not checked
        const char* code;      // empty: not checked
        const char* modules0;  // the menu rights
    } cases[] = {
        {"demo", "单位管理员", "R000000001", "1,1,1,1,1,1,0,0,0,0,0"},
        {"xwg", "小网格员", "", "1,0,1,0,1,0,0,0,0,0,0"},
        {"zwg", "中网格员", "", "1,0,1,0,1,1,0,0,0,0,0"},
        {"dwg", "大网格员", "", "1,1,1,1,1,1,0,0,0,0,0"},
        {"center", "", "R000000073", "0,1,0,1,0,1,0,0,0,0,0"},
        {"snap", "", "R000000055", "0,1,0,1,0,0,0,0,0,0,0"},
    };
    // Kept outside the loop, so that it gathers the numbers of all the accounts and a repeat
    // between two of them shows.
    std::set<std::string> phones;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        std::string target = std::string("/service/?Method=Login&telno=13800000000&user=") + c.account +
                             "&key=" + c.account + "&phoneIMEI=";
        auto res = client.Get(target.c_str());
        ASSERT_TRUE(res);
        auto reply = nlohmann::json::parse(res->body, nullptr, false);
        // ASSERT, because the lines below index into lists that are expected only from an accepted
        // login.
        ASSERT_EQ(reply.value("returnCode", ""), "0");
        const auto& user = reply["returnStatus"][0];
        // Looks at the first character, which is the terminating zero for an empty string, so the
        // check is skipped there.
        if (*c.userType) {
            EXPECT_EQ(user.value("UserType", ""), c.userType);
        }
        if (*c.code) {
            EXPECT_EQ(user.value("UserTypeNum", ""), c.code);
        }
        EXPECT_EQ(reply["returnStatus2"][0].value("Modules0", ""), c.modules0);
        // "Num" is the user's telephone number: a mobile number of each account's own.
        std::string num = user.value("Num", "");
        // Eleven characters, none of them outside 0 to 9.
        EXPECT_EQ(num.size(), 11u) << num;
        EXPECT_EQ(num.find_first_not_of("0123456789"), std::string::npos) << num;
        // insert() reports false in `second` when an earlier account already had this number.
        EXPECT_TRUE(phones.insert(num).second) << num;
    }
    // A wrong password is refused.
    auto wrong = client.Get("/service/?Method=Login&telno=1&user=xwg&key=demo&phoneIMEI=");
    // "demo" is a valid password, but for another account. The refusal still comes as a normal
    // JSON reply, with returnCode "1".
    ASSERT_TRUE(wrong);
    EXPECT_EQ(nlohmann::json::parse(wrong->body, nullptr, false).value("returnCode", ""), "1");
}

}  // namespace
