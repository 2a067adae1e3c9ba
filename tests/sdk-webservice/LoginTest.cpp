// Logins and Logout against the loopback service.

#include "WebsvcTestSupport.h"

using peers::SoapServiceSim;
using namespace ws_test;

namespace {

// Drives a client against a loopback service and compares the answers it gives with the requests
// the service recorded. A test queues a scripted reply where it needs one, issues the call through
// service_t::t() with s.self() as the handle, and waits on an answers_t for the result. GoogleTest
// builds a new fixture for each test, so recorded requests do not carry over between tests, only
// between cases within one.
class LoginTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no client is built on the port
    // of a service that did not start.
    void SetUp() override { ASSERT_TRUE(sim.start()); }
    void TearDown() override { sim.stop(); }
    SoapServiceSim sim;
};

TEST_F(LoginTest, AuthenticateIsAnsweredOnceTheUserRecordIsIn)
{
    service_t s(sim.port());
    std::string name, role1, role2;
    int32_t id = 0;
    answers_t<int, bool> a;
    // Read inside the answer: the record is filled before it comes.
    bas::callback<void(int, bool)> cb([&](int code, bool ok) {
        _UserInfo* u = service_t::t()->user_info(s.self());
        name = u->Name ? u->Name : "";
        char* roles[2];
        // Copies the first two pointers out of the record by byte offset, so this depends on Roles
        // starting with two char pointers.
        std::memcpy(roles, reinterpret_cast<char*>(u) + offsetof(_UserInfo, Roles), sizeof(roles));
        role1 = roles[0] ? roles[0] : "";
        role2 = roles[1] ? roles[1] : "";
        id = u->ID;
        // Passed on last, so the locals above are filled before the waiting test body reads them.
        a.callback()(code, ok);
    });
    service_t::t()->authenticate_v1(s.self(), "demo", "demo123", cb);
    ASSERT_TRUE(a.wait());
    EXPECT_EQ(a.first(), std::make_tuple(0, true));
    EXPECT_EQ(name, "demo");
    EXPECT_EQ(role1, "User");
    EXPECT_EQ(role2, "Installer");
    EXPECT_EQ(id, 1001);
    EXPECT_EQ(sim.operations(), (std::vector<std::string>{"Authenticate", "GetUserInfo"}));
    EXPECT_TRUE(s.impl()->logged_in());
}

// The first login's result is the number 0 (XML white space around it
// allowed) and nothing else: any other result logs no one in and asks for no
// user record.
TEST_F(LoginTest, AuthenticateV1LogsInOnlyOnTheNumberZero)
{
    std::string deep;
    for (int i = 0; i < 255; ++i)
        deep = "<a>" + deep + "</a>";
    // The int is the code the callback gets, not the outcome: "1" and "0" both give 0 and only the
    // bool differs. \v is white space to C's isspace but not to XML, and \xc2\xa0 is a no-break
    // space in UTF-8, so both spoil the number, while a plus sign does not.
    const std::pair<std::string, int> cases[] = {
        {"", websvc::k_err_bad_reply},
        {"garbage", websvc::k_err_bad_reply},
        {"0abc", websvc::k_err_bad_reply},
        {"<Foreign>0</Foreign>", websvc::k_err_bad_reply},
        {"<Code>3</Code><Description>refused</Description>", websvc::k_err_bad_reply},
        {"\v0", websvc::k_err_bad_reply},
        {"0\xc2\xa0", websvc::k_err_bad_reply},
        {deep, websvc::k_err_bad_reply},
        {"1", 0}, // a refusal the service names
        {"0", 0}, // the login
        {"\r\n\t0\r\n", 0},
        {" +0 ", 0},
    };
    for (const auto& [result, code] : cases) {
        // Cut short because deep is 255 * 7 = 1785 characters long.
        SCOPED_TRACE(result.substr(0, 60));
        // Code 0 alone would also cover the refusal: "1" holds no 0 and gives false, " +0 " gives
        // true, and "0abc" is ruled out by its error code.
        const bool login = code == 0 && result.find('0') != std::string::npos;
        service_t s(sim.port());
        // Without this, operations() would still list the previous case's requests.
        sim.clearRequests();
        push_result(sim, "Authenticate", result);
        answers_t<int, bool> a;
        service_t::t()->authenticate_v1(s.self(), "demo", "demo123", a.callback());
        ASSERT_TRUE(a.wait());
        EXPECT_EQ(a.first(), std::make_tuple(code, login));
        EXPECT_EQ(s.impl()->logged_in(), login);
        const std::vector<std::string> sent = login ? std::vector<std::string>{"Authenticate", "GetUserInfo"}
                                                    : std::vector<std::string>{"Authenticate"};
        EXPECT_EQ(sim.operations(), sent);
    }
}

TEST_F(LoginTest, AuthenticateV2AnswersCodesAndKeepsTheDescription)
{
    struct case_t {
        const char* name;
        const char* pass;
        int code;
        // Not the same as code == 0: "locked" is answered with 14 and still ends up logged in,
        // though no user record is asked for.
        bool ok;
        const char* describe;
        std::vector<std::string> ops;
    };
    const case_t cases[] = {
        {"demo", "demo123", 0, true, "", {"AuthenticateV2", "GetUserInfo"}},
        {"demo", "wrong", 2, false, "用户名或密码错误", {"AuthenticateV2"}},
        {"locked", "x", 14, true, "请修改初始密码", {"AuthenticateV2"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.pass);
        service_t s(sim.port());
        sim.clearRequests();
        answers_t<int, bool> a;
        service_t::t()->authenticate(s.self(), c.name, c.pass, a.callback());
        ASSERT_TRUE(a.wait());
        EXPECT_EQ(a.first(), std::make_tuple(c.code, c.ok));
        // EXPECT_STREQ tells null from "", so a successful login must leave an empty string here,
        // not a null pointer.
        EXPECT_STREQ(service_t::t()->get_describe(s.self()), c.describe);
        EXPECT_EQ(s.impl()->logged_in(), c.ok);
        EXPECT_EQ(sim.operations(), c.ops);
    }
}

TEST_F(LoginTest, AStatusFailureIsAnsweredAsMinus1001ForBothLogins)
{
    // One client serves both passes, so the second login runs on a client that has already failed
    // once.
    service_t s(sim.port());
    for (int v2 = 0; v2 < 2; ++v2) {
        SoapServiceSim::Script page;
        page.kind = SoapServiceSim::Kind::html_error;
        page.status = 503;
        sim.push(page);
        answers_t<int, bool> a;
        if (v2)
            service_t::t()->authenticate(s.self(), "demo", "demo123", a.callback());
        else
            service_t::t()->authenticate_v1(s.self(), "demo", "demo123", a.callback());
        ASSERT_TRUE(a.wait());
        EXPECT_EQ(a.first(), std::make_tuple(websvc::k_login_status_failed, false));
    }
}

TEST_F(LoginTest, LogoutNeedsALoginAndClearsIt)
{
    service_t s(sim.port());
    answers_t<int, bool> before;
    service_t::t()->logout(s.self(), before.callback());
    ASSERT_EQ(before.count(), 1u); // answered before it returned
    EXPECT_EQ(before.first(), std::make_tuple(websvc::k_err_not_logged_in, false));
    EXPECT_TRUE(sim.requests().empty());
    ASSERT_TRUE(login(s));
    answers_t<int, bool> out;
    service_t::t()->logout(s.self(), out.callback());
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.first(), std::make_tuple(0, true));
    EXPECT_FALSE(s.impl()->logged_in());
    // A second login does not carry the first login's cookie.
    ASSERT_TRUE(login(s));
    auto reqs = sim.requests();
    // Guards the fixed indexes below: the first login sends requests 0 and 1, Logout is 2, and the
    // second login sends 3 and 4.
    ASSERT_GE(reqs.size(), 5u);
    EXPECT_EQ(reqs[3].op, "AuthenticateV2");
    EXPECT_EQ(reqs[3].cookie, "");
    EXPECT_EQ(reqs[2].op, "Logout");
    EXPECT_EQ(reqs[2].cookie, " .ZQAUTH=t1; path=/");
}

TEST_F(LoginTest, AFaultSetsTheDescriptionBeforeTheFailureArrives)
{
    // Shared by both cases, so the second fault must replace the description left by the first.
    service_t s(sim.port());
    struct case_t {
        bool with_reason;
        std::string message;
        std::string describe;
    };
    const case_t cases[] = {
        {true, "用户不存在", " 用户不存在\r\n  "}, // line break and blanks kept as sent
        {false, "x", "Invalid Error Description"},
    };
    for (const case_t& c : cases) {
        SoapServiceSim::Script fault;
        fault.kind = SoapServiceSim::Kind::fault;
        fault.with_reason = c.with_reason;
        fault.text = c.message;
        sim.push(fault);
        std::string seen;
        answers_t<int> a;
        bas::callback<void(int)> cb([&](int code) {
            // Read inside the callback, since a read after wait() could not show that the
            // description was set before the failure arrived.
            seen = service_t::t()->get_describe(s.self());
            a.callback()(code);
        });
        service_t::t()->user_exist(s.self(), "nobody", cb);
        ASSERT_TRUE(a.wait());
        EXPECT_EQ(std::get<0>(a.first()), websvc::k_err_status);
        EXPECT_EQ(seen, c.describe);
    }
}

} // namespace
