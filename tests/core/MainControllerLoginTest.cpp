/*
 * Starts the real app against a loopback server with demo data and drives it through the login
 * screen into the menu and back. Each test begins at the login screen, and logIn() types, taps and
 * hands back the menu or null, so a test must check it before going on. Session store, push client
 * and app delegate are shared by the whole process, which is why they are reset around each test.
 * The tests then read the results from the menu's labels and button tags, the saved defaults, the
 * console and a request of their own.
 */
#include "Common/BNetworkHelper.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "os/Json.h"
#include "os/PushClient.h"
#include "os/UserDefaults.h"
#include "peers/AddressService.h"
#include "peers/PlatformServer.h"
#include "shell/AppDelegate.h"
#include "shell/LoginController.h"
#include "shell/MainController.h"
#include "testsupport/Paths.h"
#include "testsupport/TestHome.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace {

namespace t = ui::testing;

// The app as it starts, against the platform server and its address service
// on loopback with the demo data.
class LoginToMenuTest : public ::testing::Test {
protected:
    // Declared first, so it exists before the server and the app pointer and is destroyed after
    // them.
    testsupport::TestHome home;
    peers::PlatformServer server;
    std::shared_ptr<AppDelegate> app;
    // Borrowed from the app's window, so it is valid only until TearDown destroys the app.
    ui::NavigationController* nav = nullptr;

    // The server must be running, with its data and address service in place, before the app
    // starts and the login screen can use it. If an ASSERT fails here the test body is skipped,
    // but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_GE(server.loadData(peers::demoDataDir()), 1u);
        peers::AddressService::install(server);
        StaticModel::reset();
        StaticModel::setAddressServiceHost(server.hostPort());
        os::PushClient::shared().reset();
        // Cleared before the app is created, so that no factory set earlier in the process carries
        // over into this test.
        LoginController::setMainControllerFactory({});
        app = AppDelegate::create();
        app->didFinishLaunchingWithOptions(nullptr);
        t::pump();
        nav = dynamic_cast<ui::NavigationController*>(app->window()->rootViewController().get());
        ASSERT_NE(nav, nullptr);
    }
    // The app goes first, while the session store and the server it uses are still there.
    void TearDown() override {
        AppDelegate::destroy();
        StaticModel::reset();
        StaticModel::setAddressServiceHost("");
        server.stop();
    }
    // Works only from the login screen and returns null if another screen is on top or no menu
    // appears. Callers print the toast then, since it tells why the login failed.
    MainController* logIn(const std::string& account = "demo", const std::string& password = "demo") {
        auto* login = dynamic_cast<LoginController*>(nav->topViewController());
        if (!login) return nullptr;
        login->uPhone()->setText("13800000000");
        login->uID()->setText(account);
        login->uPWD()->setText(password);
        t::tap(login->loginBtn());
        // The result is not looked at: after a time-out the cast at the end finds no menu and
        // gives null.
        t::pumpUntil([&] { return dynamic_cast<MainController*>(nav->topViewController()) != nullptr; }, 20);
        t::advance(0.5);
        return dynamic_cast<MainController*>(nav->topViewController());
    }
    static std::set<int> tags(const MainController& menu) {
        std::set<int> out;
        for (const auto& b : menu.buttons()) out.insert(b->tag());
        return out;
    }
    static ui::Button* button(const MainController& menu, int tag) {
        // The pointer belongs to the menu and must not be used after the menu is gone.
        for (const auto& b : menu.buttons())
            if (b->tag() == tag) return b.get();
        return nullptr;
    }
};

TEST_F(LoginToMenuTest, TheLoginIsSaidOnTheConsoleAndTheDemoServerTakesTheLocationReport) {
    ::testing::internal::CaptureStdout();
    MainController* menu = logIn();
    std::string console = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(menu, nullptr) << t::toastText();
    // The demo script sends its alarms on this line: the phone's messages are shown by then.
    EXPECT_NE(console.find("\nlogin: 13800000000 logged in\n"), std::string::npos) << console;
    // The phone is saved even though "remember" was never tapped.
    EXPECT_EQ(os::UserDefaults::standard().stringForKey("login_phone"), "13800000000");

    // The location report the app sends every 30 s gets an answer, not a 404.
    auto helper = BNetworkHelper::create();
    std::optional<SendOutcome> sent;
    helper->changeWithUrl(StaticModel::getServiceIP() + "port/phoneService",
                          {{"Phone", R"({"UserName":"demo","Latitude":"30.66", "Longitude":"104.06"})"}}, 20,
                          [&](const SendOutcome& outcome) { sent = outcome; });
    // The callback fills sent through a reference, so it is waited for before the optional is
    // read.
    ASSERT_TRUE(t::pumpUntil([&] { return sent.has_value(); }));
    EXPECT_TRUE(sent->taken());
    EXPECT_EQ(os::Json::text(sent->reply, "returnCode"), "0");
}

TEST_F(LoginToMenuTest, LoginOpensTheMenuOfTheUserAndLogoutReturnsToLogin) {
    // A second user of other rights and role.
    server.route("GET", "/service/",
                 peers::Reply::json({{"returnCode", "0"},
                                     {"returnMsg", ""},
                                     {"returnStatus", {{{"Name", "网格员乙"}, {"UserType", "中网格员"}, {"Unit", "东区"}}}},
                                     {"returnStatus2", {{{"Modules0", "0,0,1,0,0,1,0,0,0,0,0"}, {"Attendance", "0"}}}},
                                     {"returnStatus3", {{}}}}),
                 {{"Method", "Login"}, {"user", "other"}, {"key", "pw"}});

    // Logs in as the demo user. The route above also asks for user "other" and its key, so it does
    // not catch this login.
    MainController* menu = logIn();
    ASSERT_NE(menu, nullptr) << t::toastText();
    EXPECT_EQ(menu->nameLabel()->text(), "演示用户  单位管理员");
    EXPECT_EQ(menu->unitLabel()->text(), "演示单位");
    EXPECT_EQ(tags(*menu), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 100}));
    EXPECT_TRUE(os::UserDefaults::standard().boolForKey("login_status"));
    EXPECT_TRUE(os::PushClient::shared().isRegisteredForRemoteNotifications());
    EXPECT_TRUE(t::isOnScreen(menu->nameLabel()));
    t::writeShot(*app->window(), "main-menu-demo", 2.0, testsupport::shotsDir());

    // Watches the menu without keeping it alive. After logout it must have expired, and from then
    // on menu may no longer be used.
    std::weak_ptr<ui::ViewController> first = menu->shared_from_this();
    ASSERT_TRUE(t::tap(button(*menu, MainController::TagLogout)));
    ASSERT_TRUE(t::tapAlertButton("确定"));
    t::advance(0.5);
    EXPECT_NE(dynamic_cast<LoginController*>(nav->topViewController()), nullptr);
    // Login is the only screen left on the stack, so there is no way back into the old user's
    // menu.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(os::UserDefaults::standard().boolForKey("login_status"));
    EXPECT_FALSE(os::PushClient::shared().isRegisteredForRemoteNotifications());
    EXPECT_TRUE(first.expired());

    // The next login builds a new menu from the new user record.
    MainController* again = logIn("other", "pw");
    ASSERT_NE(again, nullptr) << t::toastText();
    EXPECT_EQ(again->nameLabel()->text(), "网格员乙  中网格员");
    // Modules0 of this user has ones at positions 2 and 5, counted from 0: tags 2 and 5 are there,
    // while 0, 1, 3 and 4 are gone. Tags 11 and 100 go as well; 6 to 9, 12 and 13 are shown for
    // both users.
    EXPECT_EQ(tags(*again), (std::set<int>{2, 5, 6, 7, 8, 9, 12, 13}));
    EXPECT_TRUE(os::UserDefaults::standard().boolForKey("login_status"));
}

}  // namespace
