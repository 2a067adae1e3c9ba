// The login screen against the address service and the platform server on loopback.
#include <filesystem>

#include "CoreFixture.h"
#include "Common/AddLoadView.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "os/Json.h"
#include "os/Reachability.h"
#include "os/UserDefaults.h"
#include "peers/AddressService.h"
#include "peers/PlatformServer.h"
#include "testsupport/Paths.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TextField.h"
#include "ui/testing/Driver.h"

namespace {

using peers::PlatformServer;
using peers::Reply;

// The stage 2 answer of a login that works. The fixture serves it, and one test compares the saved
// login_data with it as a whole. Other tests expect its user name and unit type ids, so a value
// changed here has to change there too. Modules1_1 is absent, and a test relies on it reading back
// as an empty string.
nlohmann::json demoReply() {
    // The extra pair of braces makes each block a list holding one object. returnStatus4 is null
    // instead, and returnStatus5 holds two objects.
    return {{"returnCode", "0"},
            {"returnMsg", ""},
            {"returnStatus",
             {{{"Name", "张三"}, {"UserType", "单位管理员"}, {"UserTypeNum", "R000000073"}, {"Unit", "一号单位"},
               {"Num", "0042"}, {"Belongcenter", "东区中心"}}}},
            {"returnStatus2",
             {{{"Modules0", "1,0,1,1,0,1,0,0,0,0,0"}, {"Modules1", "1,1,1"}, {"Modules2", "1,1,0,1,1"},
               {"Modules3", "1,1,1"}, {"Modules4", "1"}, {"Modules5", "1,1,1,1,1"}, {"Modules6", "0,0,0,1"},
               {"Modules7", "1"}, {"Modules8", "0"}, {"Modules9", "1"}, {"Modules10", "1"}, {"Attendance", "1"}}}},
            {"returnStatus3", {{{"Modules3_1", "1,0,1"}, {"Modules3_3", "1,0"}, {"Modules5_2", "0,1,1"}}}},
            {"returnStatus4", nullptr},
            {"returnStatus5", {{{"name", "一般单位"}, {"id", "7"}}, {{"name", "重点单位"}, {"id", "9"}}}}};
}

// One loopback server plays both the address service and the platform server, so its request list
// shows both stages of a login. The login pointer is borrowed from the running app: after a
// relaunch it must be fetched again before use.
class LoginTest : public coretest::CoreTest {
protected:
    // The server has to run before hostPort() can name it, and the address host is set before the
    // app launches. A constructor can't use ASSERT, so a failure here is recorded and the test
    // body still runs.
    LoginTest() {
        EXPECT_TRUE(server.start());
        peers::AddressService::install(server);
        StaticModel::setAddressServiceHost(server.hostPort());
        // Answers only requests whose query has Method=Login. Tests replace it by registering
        // another route for the same path.
        server.route("GET", "/service/", Reply::json(demoReply()), {{"Method", "Login"}});
        launch();
        login = dynamic_cast<LoginController*>(ui::testing::topViewController());
        EXPECT_NE(login, nullptr);
    }
    ~LoginTest() override { server.stop(); }

    void fill(const std::string& phone, const std::string& account, const std::string& password) {
        login->uPhone()->setText(phone);
        login->uID()->setText(account);
        login->uPWD()->setText(password);
    }
    void tapLogin() { ui::testing::tap(login->loginBtn()); }
    // Compares pointers: whatever screen is on top instead of the login screen counts as the menu.
    // It holds only while login points at the current screen.
    bool menuShown() { return ui::testing::topViewController() != login; }
    // Until the login ended: the menu or a toast.
    bool waitForEnd() {
        // A toast left from an earlier attempt would end this wait at once, so tests that log in
        // repeatedly first advance the clock by 3.1 seconds.
        return ui::testing::pumpUntil([&] { return menuShown() || !ui::testing::toastText().empty(); });
    }
    // The overlay is one shared view, and being attached to a parent is what counts as shown.
    bool busyShown() { return AddLoadView::sharedInstance()->superview() != nullptr; }
    // A fresh login screen after a login that opened the menu.
    bool backToLogin() {
        // In the first round of a loop the menu is not up yet and the fixture's own screen is used
        // as it is. After a relaunch the service host is set again and login is pointed at the new
        // screen; the old pointer is no longer the top controller.
        if (menuShown()) {
            relaunch();
            StaticModel::setAddressServiceHost(server.hostPort());
            login = dynamic_cast<LoginController*>(ui::testing::topViewController());
        }
        return login != nullptr;
    }
    // The demo reply's login, ending in the menu with its user.
    void logsInAsZhangsan() {
        // The ASSERTs below leave only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop their own test as well.
        fill("13800000000", "zhangsan", "secret");
        tapLogin();
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(ui::testing::toastText(), "");
        EXPECT_TRUE(menuShown());
        ASSERT_TRUE(StaticModel::getUserModel());
        EXPECT_EQ(StaticModel::getUserModel()->Name(), "张三");
    }

    PlatformServer server;
    LoginController* login = nullptr;
};

TEST_F(LoginTest, ThePhoneGoesIntoTheAddressServiceRequestAsOneValue) {
    // Ten characters that would split the query if sent raw: phone=138&kind=9 would bring a second
    // kind next to the app's own kind=1.
    fill("138&kind=9", "zhangsan", "secret");
    tapLogin();
    ASSERT_TRUE(waitForEnd());
    auto stage1 = server.requestsTo(peers::AddressService::kPath);
    ASSERT_EQ(stage1.size(), 1u);
    // Pins the whole query, order included. The typed & becomes %26 and = becomes %3D, so the
    // server decodes one phone value and still sees kind as 1.
    EXPECT_EQ(stage1[0].query, "phone=138%26kind%3D9&kind=1&brand=Apple&model=Iphone&mode=re&screen=960*640");
    EXPECT_EQ(stage1[0].param("phone"), "138&kind=9");
    EXPECT_EQ(stage1[0].param("kind"), "1");
}

TEST_F(LoginTest, BothStagesFillTheSessionStoreAndSaveTheLogin) {
    // Switched on in the store rather than by a tap. It is what lets the test expect login_passwd
    // to be saved further down.
    os::UserDefaults::standard().setBool(true, "rember_passwd");
    fill("13800000000", "zhangsan", "pa ss&1");
    tapLogin();
    // Checked straight after the tap, before the loop is pumped for the answer, so the overlay
    // must already be up while the requests are under way.
    EXPECT_TRUE(busyShown());
    EXPECT_EQ(ui::testing::textOf(&AddLoadView::sharedInstance()->message()), "登陆中...");
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return menuShown(); }));
    EXPECT_FALSE(busyShown());
    EXPECT_EQ(ui::testing::toastText(), "");

    // What reached the peers.
    auto stage1 = server.requestsTo(peers::AddressService::kPath);
    ASSERT_EQ(stage1.size(), 1u);
    EXPECT_EQ(stage1[0].query, "phone=13800000000&kind=1&brand=Apple&model=Iphone&mode=re&screen=960*640");
    auto stage2 = server.requestsTo("/service/");
    ASSERT_EQ(stage2.size(), 1u);
    // The space goes out as %20 and the & as %26, so the key stays one value; param() gives back
    // the decoded text.
    EXPECT_EQ(stage2[0].query, "Method=Login&telno=13800000000&user=zhangsan&key=pa%20ss%261&phoneIMEI=");
    EXPECT_EQ(stage2[0].param("key"), "pa ss&1");

    // The session store, exactly.
    EXPECT_EQ(StaticModel::getServiceIP(), "http://" + server.hostPort() + "/");
    // Who logged in is kept apart from the user record: the typed account and phone are here, and
    // the password is left empty although the defaults below do hold it.
    auto id = StaticModel::getUserLoginModel();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->UID(), "zhangsan");
    EXPECT_EQ(id->UPhone(), "13800000000");
    EXPECT_EQ(id->PWD(), "");
    auto user = StaticModel::getUserModel();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->Name(), "张三");
    EXPECT_EQ(user->UserType(), "单位管理员");
    EXPECT_EQ(user->UserTypeNum(), "R000000073");
    EXPECT_EQ(user->Unit(), "一号单位");
    EXPECT_EQ(user->Num(), "0042");
    EXPECT_EQ(user->Belongcenter(), "东区中心");
    // The reply carries neither value, so they stay empty in this record; the login model above
    // has them.
    EXPECT_EQ(user->UID(), "");
    EXPECT_EQ(user->UPhone(), "");
    EXPECT_EQ(user->Modules0(), "1,0,1,1,0,1,0,0,0,0,0");
    EXPECT_EQ(user->Modules2(), "1,1,0,1,1");
    EXPECT_EQ(user->Modules6(), "0,0,0,1");
    EXPECT_EQ(user->Modules8(), "0");
    EXPECT_EQ(user->Modules10(), "1");
    EXPECT_EQ(user->Attendance(), "1");
    EXPECT_EQ(user->Modules3_1(), "1,0,1");
    EXPECT_EQ(user->Modules3_3(), "1,0");
    EXPECT_EQ(user->Modules5_2(), "0,1,1");
    EXPECT_EQ(user->Modules1_1(), "");  // missing in the reply
    // The name and id pairs of returnStatus5 end up in two lists of the same order, so index 0 is
    // id 7 in one and its name in the other.
    EXPECT_EQ(user->unitTypeNames(), (std::vector<std::string>{"一般单位", "重点单位"}));
    EXPECT_EQ(user->unitTypeIds(), (std::vector<std::string>{"7", "9"}));

    auto& d = os::UserDefaults::standard();
    EXPECT_EQ(d.stringForKey("login_phone"), "13800000000");
    EXPECT_EQ(d.stringForKey("login_account"), "zhangsan");
    EXPECT_EQ(d.stringForKey("login_passwd"), "pa ss&1");
    // The reply is saved whole. A later offline login rebuilds the user from it without asking the
    // server.
    EXPECT_EQ(d.objectForKey("login_data"), demoReply());
    // This file now holds the password, so only its owner may read and write it (0600). The mask
    // with perms::all leaves just the nine permission bits to compare.
    EXPECT_EQ(std::filesystem::status(d.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A server (or a proxy before it) that compresses every reply, whatever the
// request says it takes: both stages are read inflated, and each says it
// takes gzip and deflate.
TEST_F(LoginTest, AServerThatCompressesItsRepliesLogsIn) {
    for (auto how : {PlatformServer::Compression::Gzip, PlatformServer::Compression::Deflate}) {
        SCOPED_TRACE(how == PlatformServer::Compression::Gzip ? "gzip" : "deflate");
        ASSERT_TRUE(backToLogin());
        // Without this the second round would still see the first round's requests, and the count
        // of one at the end would fail.
        server.clearRequests();
        server.setCompression(how);
        ASSERT_NO_FATAL_FAILURE(logsInAsZhangsan());
        // Runs over both stages, so the address request has to offer the two encodings as well as
        // the login request.
        for (const auto& r : server.requests()) {
            EXPECT_NE(r.header("Accept-Encoding").find("gzip"), std::string::npos) << r.path;
            EXPECT_NE(r.header("Accept-Encoding").find("deflate"), std::string::npos) << r.path;
        }
        EXPECT_EQ(server.requestsTo("/service/").size(), 1u);
    }
}

// A redirect means the server acted on nothing: the login follows it, whatever its status.
TEST_F(LoginTest, AServerThatRedirectsTheLoginLogsIn) {
    // The redirect target answers only with Method=Login in the query, so a login that loses its
    // query on the way is not answered with the demo reply.
    server.route("GET", "/moved/service/", Reply::json(demoReply()), {{"Method", "Login"}});
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(backToLogin());
        // Takes the place of the login route with the status of this round. The handler copies the
        // query it received into Location, which is how Method=Login reaches the new path.
        server.route("GET", "/service/", [status](const peers::RecordedRequest& r) {
            Reply moved = Reply::text("moved", "text/plain", status);
            moved.headers.emplace_back("Location", "/moved/service/?" + r.query);
            return moved;
        }, {{"Method", "Login"}});
        server.clearRequests();
        ASSERT_NO_FATAL_FAILURE(logsInAsZhangsan());
        // Asserted before indexing into the list. Exactly one request there shows that the
        // redirect was followed once and the login not sent twice.
        ASSERT_EQ(server.requestsTo("/moved/service/").size(), 1u);
        EXPECT_EQ(server.requestsTo("/moved/service/")[0].param("Method"), "Login");
    }
}

TEST_F(LoginTest, TheConsoleShowsTheLoginAddressWithThePasswordMaskedTheRequestKeepsIt) {
    fill("13800000000", "zhangsan", "pa ss&1");
    testing::internal::CaptureStdout();
    tapLogin();
    // The result is kept and asserted only after the capture has ended. Returning earlier would
    // leave stdout captured, and a later CaptureStdout in the same process would abort.
    bool ended = ui::testing::pumpUntil([&] { return menuShown(); });
    std::fflush(stdout);
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended);
    // The server got the password as typed.
    auto stage2 = server.requestsTo("/service/");
    ASSERT_EQ(stage2.size(), 1u);
    EXPECT_EQ(stage2[0].param("key"), "pa ss&1");
    // The console never shows it, in any spelling; the address is there with the mask.
    for (const char* spelling : {"pa ss&1", "pa%20ss%261", "pa%20ss&1", "ss%261"})
        EXPECT_EQ(log.find(spelling), std::string::npos) << spelling << "\n" << log;
    // The password has seven characters and the mask six stars, so the mask is not one star per
    // character.
    EXPECT_NE(log.find("service/?Method=Login&telno=13800000000&user=zhangsan&key=******&phoneIMEI="), std::string::npos)
        << log;
}

TEST_F(LoginTest, AHostAndPortReturnUrlGoesInFrontOfService) {
    // The service now names the server as a bare host and port, without a scheme. The app has to
    // complete it to a base address that "service/" can follow.
    peers::AddressService::install(server, "127.0.0.1:" + std::to_string(server.port()));
    fill("1", "a", "b");
    tapLogin();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return menuShown(); }));
    // rfind with position 0 looks only at the start, so a result of 0 means the target begins with
    // this text. A doubled slash or a missing one would fail.
    EXPECT_EQ(server.requestsTo("/service/").at(0).target.rfind("/service/?Method=Login", 0), 0u);
}

// Each case changes one thing in a setup that would otherwise log in, then expects the same end: a
// toast, no overlay, no menu and no saved login. The server's own returnMsg is the toast where the
// envelope has one, and the general failure text covers the other cases.
TEST_F(LoginTest, FailuresEndInTheirToastWithTheOverlayGoneAndNothingStored) {
    struct Case {
        const char* what;
        // Runs inside the loop, after the default routes are in place, so what it registers
        // overrides them.
        std::function<void()> arrange;
        std::string toast;
    } cases[] = {
        {"address service refuses the connection",
         [&] {
             // Started and stopped only to obtain a port on which nothing listens any more, so the
             // connection is refused rather than left waiting.
             PlatformServer gone;
             ASSERT_TRUE(gone.start());
             StaticModel::setAddressServiceHost(gone.hostPort());
             gone.stop();
         },
         "登陆失败"},
        {"stage 1 answers with a failure code",
         [&] {
             server.route("GET", peers::AddressService::kPath,
                          Reply::json({{"returnCode", "2"}, {"returnMsg", "号码未注册"}}));
         },
         "号码未注册"},
        {"stage 1 names no server address",
         [&] { server.route("GET", peers::AddressService::kPath, Reply::json({{"returnCode", "0"}})); }, "登陆失败"},
        {"stage 1 names an address that is a number",
         [&] { server.route("GET", peers::AddressService::kPath, Reply::json({{"returnCode", "0"}, {"returnUrl", 80}})); },
         "登陆失败"},
        {"stage 1 names an address with a path of its own",
         [&] { peers::AddressService::install(server, server.hostPort() + "/service/?"); }, "登陆失败"},
        {"stage 1 reply is not JSON",
         [&] { server.route("GET", peers::AddressService::kPath, Reply::text("<html>busy</html>", "text/html")); },
         "登陆失败"},
        {"stage 1 answers 500 with an error page",
         [&] { server.route("GET", peers::AddressService::kPath, Reply::text("<html>500</html>", "text/html", 500)); },
         "登陆失败"},
        {"stage 1 answers 503 with its envelope",
         [&] {
             // The HTTP status does not hide the envelope: a 503 with a readable returnMsg shows
             // that message, while the 500 with an HTML page above gets the general text.
             server.route("GET", peers::AddressService::kPath,
                          Reply::json({{"returnCode", "9"}, {"returnMsg", "服务器维护中"}}, 503));
         },
         "服务器维护中"},
        {"stage 2 answers 401 with its envelope",
         [&] {
             server.route("GET", "/service/", Reply::json({{"returnCode", "1"}, {"returnMsg", "密码错误"}}, 401));
         },
         "密码错误"},
        {"stage 2 reply is not JSON",
         [&] { server.route("GET", "/service/", Reply::text("Service Unavailable")); }, "登陆失败"},
        {"stage 2 answers returnCode 1",
         [&] {
             server.route("GET", "/service/", Reply::json({{"returnCode", "1"}, {"returnMsg", "密码错误"}}));
         },
         "密码错误"},
        {"stage 2 drops the connection", [&] { server.route("GET", "/service/", Reply::drop()); }, "登陆失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Order matters here: the old routes go, the working defaults come back, and only then
        // does the case break one of them. The host is set again because the first case points it
        // at a stopped server.
        server.clearRoutes();
        peers::AddressService::install(server);
        StaticModel::setAddressServiceHost(server.hostPort());
        server.route("GET", "/service/", Reply::json(demoReply()), {{"Method", "Login"}});
        c.arrange();
        ui::testing::advance(3.1);  // the last toast goes
        fill("13800000000", "zhangsan", "secret");
        tapLogin();
        // Needs the toast of the case before to be gone; otherwise it would return at once and the
        // old text would be compared.
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(ui::testing::toastText(), c.toast);
        EXPECT_FALSE(menuShown());
        EXPECT_FALSE(busyShown());
        // No case in this loop logs in, so the key can only be there if a failed attempt saved
        // something.
        EXPECT_FALSE(os::UserDefaults::standard().hasKey("login_data"));
        // The typed password stays in the field, so the user can try again without entering it
        // anew.
        EXPECT_EQ(login->uPWD()->text(), "secret");
    }
}

TEST_F(LoginTest, AStalledServerKeepsTheBusyOverlayUntilItAnswers) {
    server.route("GET", "/service/", Reply::stall(), {{"Method", "Login"}});
    fill("13800000000", "zhangsan", "secret");
    tapLogin();
    // Two requests mean that stage 1 was answered and stage 2 has reached the stalled route.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return server.requestCount() == 2; }));
    // The condition is never true, so this just runs the loop for 0.2 seconds; the result is of no
    // interest. It gives a wrongly ended login time to show itself.
    ui::testing::pumpUntil([&] { return false; }, 0.2);
    EXPECT_TRUE(busyShown());
    EXPECT_FALSE(menuShown());
    // Lets the held request end with an empty body. That finishes the wait but does not parse, so
    // the login fails instead of opening the menu.
    server.release();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(ui::testing::toastText(), "登陆失败");  // the empty body is not JSON
    EXPECT_FALSE(busyShown());
}

TEST_F(LoginTest, AStageThatTimesOutEndsInTheFailureToast) {
    // Shortens the time-outs to 0.3 seconds, so that advancing the clock by 0.35 is enough to pass
    // either one.
    login->setTimeOutIntervals(0.3, 0.3);
    for (const char* path : {peers::AddressService::kPath, "/service/"}) {
        SCOPED_TRACE(path);
        ui::testing::advance(3.1);  // the last toast goes
        server.clearRoutes();
        server.clearRequests();
        peers::AddressService::install(server);
        server.route("GET", "/service/", Reply::json(demoReply()), {{"Method", "Login"}});
        // Registered last so that it overrides the working route of the stage under test. The
        // other stage still answers: in the second round stage 1 succeeds and stage 2 hangs.
        server.route("GET", path, Reply::stall());
        fill("13800000000", "zhangsan", "secret");
        tapLogin();
        // The stage's request reaches the stalled route; its time-out runs on the loop's clock.
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !server.requestsTo(path).empty(); }));
        // Advanced only once the request is at the server. Moving the clock earlier could use up
        // the time before the stage under test has begun.
        ui::testing::advance(0.35);
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(ui::testing::toastText(), "登陆失败");
        EXPECT_FALSE(menuShown());
        EXPECT_FALSE(busyShown());
        EXPECT_FALSE(os::UserDefaults::standard().hasKey("login_data"));
        // Frees the request still held by the stalled route before the next round sets up its own.
        server.release();
    }
}

// The fields are checked in the order phone, account, password, and only the first empty one is
// named: with all three empty the toast speaks of the phone alone.
TEST_F(LoginTest, EmptyFieldsAreNamedInOrder) {
    struct Case {
        std::string phone, account, password, toast;
    } cases[] = {
        {"", "", "", "请输入电话号码!"},
        {"1", "", "", "请输入用户名!"},
        {"1", "a", "", "请输入密码"},
    };
    for (const auto& c : cases) {
        ui::testing::advance(3.1);
        fill(c.phone, c.account, c.password);
        tapLogin();
        EXPECT_EQ(ui::testing::toastText(), c.toast);
    }
    // Counts over all three rounds: an empty field ends the attempt before even the address
    // service is asked.
    EXPECT_EQ(server.requestCount(), 0u);
}

// Adds a restart without a network to the login fixture. The online login has to come first,
// because it is what fills the saved values that the offline login compares and loads.
class OfflineLoginTest : public LoginTest {
protected:
    // An online login with "remember" as given, then a restart without a network.
    void rememberedLogin(bool remember) {
        // Relies on the box being off on a new screen; the check below catches a box that starts
        // out on.
        if (remember) ui::testing::tap(login->isRemberPWD());
        EXPECT_EQ(login->isRemberPWD()->isSelected(), remember);
        fill("13800000000", "zhangsan", "secret");
        tapLogin();
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return menuShown(); }));
        // Set before the relaunch, so that the new screen already starts without a network. The
        // menu must have been reached by then, or nothing would be saved to log in with.
        os::Reachability::setReachable(false);
        relaunch();
        login = dynamic_cast<LoginController*>(ui::testing::topViewController());
        ASSERT_NE(login, nullptr);
    }
};

TEST_F(OfflineLoginTest, TheRememberedLoginOpensTheMenuWithTheSavedServer) {
    rememberedLogin(true);
    // The screen shows the remembered values.
    EXPECT_TRUE(login->isRemberPWD()->isSelected());
    EXPECT_EQ(login->uPhone()->text(), "13800000000");
    EXPECT_EQ(login->uID()->text(), "zhangsan");
    EXPECT_EQ(login->uPWD()->text(), "secret");
    // The restart emptied the session's base address. It is checked here so that finding it filled
    // after the offline login proves it was restored.
    EXPECT_EQ(StaticModel::getServiceIP(), "");

    tapLogin();
    ui::AlertView* alert = ui::testing::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "温馨提示");
    EXPECT_EQ(alert->message(), "当前网络不可用，是否离线登录");
    // The menu is expected directly after this, with no pumping, since an offline login has no
    // answer to wait for.
    ASSERT_TRUE(ui::testing::tapAlertButton("确定"));
    EXPECT_TRUE(menuShown());
    EXPECT_EQ(StaticModel::getUserModel()->Name(), "张三");
    EXPECT_EQ(StaticModel::getUserModel()->unitTypeIds(), (std::vector<std::string>{"7", "9"}));
    EXPECT_EQ(StaticModel::getUserLoginModel()->UID(), "zhangsan");
    // Later requests can reach the server: the base address came back with the login.
    EXPECT_EQ(StaticModel::getServiceIP(), "http://" + server.hostPort() + "/");
    // Both belong to the online login, one per stage; the offline login added none.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(OfflineLoginTest, ADifferentValueOrCancelKeepsTheLoginScreen) {
    rememberedLogin(true);
    // Each row differs from the saved login in one value only, so all three are shown to be
    // compared. The last differs just in the case of one letter: "secreT" is not "secret".
    struct Case {
        std::string phone, account, password;
    } cases[] = {{"13800000001", "zhangsan", "secret"}, {"13800000000", "zhangsi", "secret"},
                 {"13800000000", "zhangsan", "secreT"}};
    for (const auto& c : cases) {
        ui::testing::advance(3.1);
        fill(c.phone, c.account, c.password);
        tapLogin();
        // The offer comes up for wrong values too; they are compared with the saved ones only once
        // it is accepted.
        ASSERT_TRUE(ui::testing::tapAlertButton("确定"));
        EXPECT_EQ(ui::testing::toastText(), "登录信息与保存不匹配");
        EXPECT_FALSE(menuShown());
    }
    // Clears the mismatch toast of the last round, so that the empty toast expected at the end
    // really means cancelling says nothing.
    ui::testing::advance(3.1);
    fill("13800000000", "zhangsan", "secret");
    tapLogin();
    ASSERT_TRUE(ui::testing::tapAlertButton("取消"));
    EXPECT_FALSE(menuShown());
    EXPECT_EQ(ui::testing::toastText(), "");
}

TEST_F(OfflineLoginTest, RememberOffKeepsNoPasswordAndOffersNoOfflineLogin) {
    auto& d = os::UserDefaults::standard();
    // Planted so that the login has something to remove: with "remember" off it must delete an old
    // password, not merely skip saving the new one.
    d.setString("old secret", "login_passwd");  // from an earlier remembered login
    rememberedLogin(false);
    EXPECT_FALSE(d.hasKey("login_passwd"));
    // Phone and account come back even with "remember" off; only the password is dropped.
    EXPECT_EQ(login->uPhone()->text(), "13800000000");
    EXPECT_EQ(login->uID()->text(), "zhangsan");
    EXPECT_EQ(login->uPWD()->text(), "");

    fill("13800000000", "zhangsan", "secret");
    tapLogin();
    // Without a saved password no offer is made, even though the typed values are those of the
    // last online login. The toast takes its place.
    EXPECT_EQ(ui::testing::visibleAlert(), nullptr);
    EXPECT_EQ(ui::testing::toastText(), "网络不可用");

    // Switching "remember" off also forgets a remembered password at once.
    ui::testing::tap(login->isRemberPWD());
    // Put in between the two taps: the first switches the box on, the second off. The key must
    // vanish with the second tap, without a login in between.
    d.setString("secret", "login_passwd");
    ui::testing::tap(login->isRemberPWD());
    EXPECT_FALSE(d.boolForKey("rember_passwd"));
    EXPECT_FALSE(d.hasKey("login_passwd"));
}

TEST_F(OfflineLoginTest, AMissingSavedValueIsReported) {
    rememberedLogin(true);
    // The offer was made, then the saved account vanished before the answer.
    tapLogin();
    ASSERT_NE(ui::testing::visibleAlert(), nullptr);
    // Removed while the question is on screen, so the saved values have to be read when it is
    // answered, not when it is asked. A missing value gets a toast of its own, different from the
    // mismatch one.
    os::UserDefaults::standard().removeObjectForKey("login_account");
    ASSERT_TRUE(ui::testing::tapAlertButton("确定"));
    EXPECT_EQ(ui::testing::toastText(), "账户信息未保存");
    EXPECT_FALSE(menuShown());
}

TEST_F(LoginTest, ThePhoneAndPasswordStopAtTheEleventhCharacter) {
    // Ten characters, then one more, reach the limit of eleven without a toast. The twelfth is
    // refused: the text stays as it was and the toast appears.
    ui::testing::typeText(login->uPhone(), "1380000000");
    ui::testing::typeText(login->uPhone(), "1");
    EXPECT_EQ(login->uPhone()->text(), "13800000001");
    EXPECT_EQ(ui::testing::toastText(), "");
    ui::testing::typeText(login->uPhone(), "2");
    EXPECT_EQ(login->uPhone()->text(), "13800000001");
    EXPECT_EQ(ui::testing::toastText(), "号码已超过11位");
    // The account field has no limit.
    ui::testing::typeText(login->uID(), "an-account-of-many-letters");
    EXPECT_EQ(login->uID()->text(), "an-account-of-many-letters");
    // Pasting at the start of a short field is accepted whatever its length.
    login->uPWD()->setText("ab");
    EXPECT_TRUE(login->textFieldShouldChangeCharactersInRange(login->uPWD(), {0, 0}, "0123456789abcdef"));
    // The field still holds only "ab", yet one character at position 11 is refused, while sixteen
    // at position 0 passed above. It is the place of the insertion that decides in these two
    // calls, not the resulting length.
    EXPECT_FALSE(login->textFieldShouldChangeCharactersInRange(login->uPWD(), {11, 0}, "x"));
}

TEST_F(LoginTest, ThePasswordFieldLiftsTheScreenAboveTheKeyboard) {
    ui::testing::tap(login->uPWD());
    // 255 + 40 - (480 - 216) = 31
    EXPECT_DOUBLE_EQ(login->view()->frame().origin.y, -31);
    // The lift goes with the field being edited: moving from the password to the phone field
    // brings the screen back to 0, and so does Return below.
    ui::testing::tap(login->uPhone());
    EXPECT_DOUBLE_EQ(login->view()->frame().origin.y, 0);
    ui::testing::tap(login->uPWD());
    ui::testing::pressReturn();
    EXPECT_DOUBLE_EQ(login->view()->frame().origin.y, 0);
    // A touch on the background ends editing too.
    ui::testing::tap(login->uPWD());
    // Makes sure editing was on before the background is touched; otherwise the check after it
    // would prove nothing.
    EXPECT_TRUE(login->uPWD()->isEditing());
    ui::testing::tapAt({300, 30});  // above the keyboard, which keeps its own touches
    EXPECT_FALSE(login->uPWD()->isEditing());
    EXPECT_DOUBLE_EQ(login->view()->frame().origin.y, 0);
}

TEST_F(LoginTest, TheLoginScreenPicture) {
    auto& window = *AppDelegate::getDelegate()->window();
    std::filesystem::create_directories(testsupport::shotsDir());
    // Lets the screen settle before the picture is written.
    ui::testing::pump();
    auto path = ui::testing::writeShot(window, "core_login", 2.0, testsupport::shotsDir());
    ASSERT_FALSE(path.empty());
    // Every caption and placeholder is shown whole on the screen.
    for (const char* text : {"电话", "账号", "密码", "记住密码", "电话号码"}) {
        auto* v = ui::testing::findByText(text);
        ASSERT_NE(v, nullptr) << text;
        EXPECT_TRUE(ui::testing::isOnScreen(v)) << text;
    }
    for (auto* label : ui::testing::findAllByClass<ui::Label>(login->view().get())) {
        if (label->text().empty()) continue;
        // Given a practically unlimited box, sizeThatFits returns the width the text needs on one
        // line. More than the frame's width would mean a cut caption; half a point is allowed for
        // rounding.
        EXPECT_LE(label->sizeThatFits({1e6, 1e6}).width, label->frame().size.width + 0.5) << label->text();
    }
    ui::testing::tap(login->isRemberPWD());
    ui::testing::writeShot(window, "core_login_remember", 2.0, testsupport::shotsDir());
}

}  // namespace

namespace {

// While the password field edits the screen is lifted by 31 points; the
// keyboard stand-in covers the bottom, so no white strip shows under the
// lifted screen, and the phone field's number pad carries "Done".
TEST_F(LoginTest, TheLiftedLoginScreenWithTheKeyboardUpPicture) {
    auto& window = *AppDelegate::getDelegate()->window();
    ui::testing::tap(login->uPWD());
    ui::testing::advance(0.5);
    ASSERT_DOUBLE_EQ(login->view()->frame().origin.y, -31);
    ui::testing::writeShot(window, "core_login_keyboard", 2.0, testsupport::shotsDir());
    // At scale 1 one pixel is one point, so the screen coordinates below can be used as they are.
    auto shot = window.snapshot(1.0);
    // Each row of the 31-point strip the lift uncovered is drawn by the keyboard, not left white.
    for (int y = 449; y < 480; y += 5) {
        // The strip starts at 449, which is 480 - 31, and is sampled every 5 rows up to 479. A
        // pixel fails only if red, green and blue are all above 0.98, so a light grey keyboard
        // still passes.
        ui::Color c = shot->pixel(1, y);
        EXPECT_FALSE(c.red() > 0.98 && c.green() > 0.98 && c.blue() > 0.98) << y;
    }
    ui::testing::tap(login->uPhone());
    ASSERT_TRUE(login->uPhone()->isEditing());
    ui::Rect done = ui::Keyboard::shared().doneFrame();
    // An empty frame would mean there is no Done key, and the tap on its middle below would land
    // somewhere meaningless.
    ASSERT_FALSE(done.isEmpty());
    ui::testing::writeShot(window, "core_login_number_pad", 2.0, testsupport::shotsDir());
    ui::testing::tapAt({done.midX(), done.midY()});
    EXPECT_FALSE(login->uPhone()->isEditing());
    EXPECT_DOUBLE_EQ(login->view()->frame().origin.y, 0);
}

}  // namespace
