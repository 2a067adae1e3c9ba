// The launch sequence, the map service's start-up and the push client's tags and alias.
#include <SQLiteCpp/SQLiteCpp.h>

#include "CoreFixture.h"
#include "Model/DatabaseHelper.h"
#include "Model/PushOffline.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "os/NotificationCenter.h"
#include "os/UserDefaults.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace {

using coretest::CoreTest;

// Opens a connection of its own, read-only by SQLiteCpp's default, so it sees what is stored and
// cannot create a missing database. The table name is joined into the text because SQL parameters
// cannot stand for names; a count always yields one row, so the step's result needs no check.
int rows(const std::string& table) {
    SQLite::Database db(DatabaseHelper::getDBPath());
    SQLite::Statement st(db, "select count(*) from " + table);
    st.executeStep();
    return st.getColumn(0).getInt();
}

// Write access must be asked for, as the default is read-only. Without the create flag the
// database has to exist already, and SQLiteCpp throws if it or the table is missing.
void addTask(const std::string& id) {
    SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
    SQLite::Statement st(db, "insert into superise(TaskId, UserName) values(?, ?)");
    st.bind(1, id);
    st.bind(2, "demo");
    st.exec();
}

// The "used" flag is unset before the first launch and set after it. The second launch must then
// leave alone the rows and switches changed in between, which is why both are altered before
// relaunch().
TEST_F(CoreTest, FirstLaunchEmptiesBothStoresAndSwitchesOnTheSecondTouchesNothing) {
    // A database left from an earlier installation.
    PushOffline store;
    os::UserDefaults::standard().setString("13800000000", "login_phone");
    store.insert("1", "0", "火警", "一号楼", "2024-01-01 10:00:00");
    addTask("T1");
    // Confirms that the leftovers are really there; otherwise the zero counts after the launch
    // would prove nothing.
    ASSERT_EQ(rows("PUSH"), 1);
    ASSERT_EQ(rows("superise"), 1);

    AppDelegate& app = launch();
    auto& d = os::UserDefaults::standard();
    EXPECT_EQ(rows("PUSH"), 0);
    EXPECT_EQ(rows("superise"), 0);
    for (const char* key : {"used", "pushu_on", "push_voice", "push_vibrate"}) EXPECT_TRUE(d.boolForKey(key)) << key;
    EXPECT_TRUE(app.isLoopVibrate());
    EXPECT_FALSE(app.isMsgConsumed());
    EXPECT_FALSE(app.isPlayView());

    // The window: the login screen at the root of a navigation stack, status bar hidden.
    ASSERT_TRUE(app.window());
    EXPECT_TRUE(app.window()->isKeyWindow());
    EXPECT_EQ(app.window()->windowLevel(), ui::Window::LevelStatusBar);
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    auto* nav = dynamic_cast<ui::NavigationController*>(app.window()->rootViewController().get());
    ASSERT_NE(nav, nullptr);
    EXPECT_NE(dynamic_cast<LoginController*>(nav->topViewController()), nullptr);
    // The stack's bar wears the app's picture from the start, whatever screen shows it first.
    EXPECT_NE(nav->navigationBar().backgroundImage(), nullptr);
    {  // a title the bar draws itself (the work-order screens') is black on the red bar, as the screens' own
        auto titled = std::make_shared<ui::ViewController>();
        titled->setTitle("任务基本信息");
        // The bar is shown and the screen pushed without animation, so one pump is enough before
        // its title label is read. The pop afterwards puts the login screen back on top.
        nav->setNavigationBarHidden(false);
        nav->pushViewController(titled, false);
        ui::testing::pump();
        ASSERT_NE(nav->navigationBar().titleLabel(), nullptr);
        EXPECT_EQ(nav->navigationBar().titleLabel()->text(), "任务基本信息");
        EXPECT_EQ(nav->navigationBar().titleLabel()->textColor(), ui::Color::blackColor());
        nav->popViewController(false);
        ui::testing::pump();
    }
    // The push client: six observers, registered for badge, sound and alert, set up.
    auto& center = os::NotificationCenter::defaultCenter();
    // Exactly one observer per name: a second registration would have each notification handled
    // twice.
    for (const char* name : {os::PushClient::kNetworkDidSetupNotification, os::PushClient::kNetworkDidCloseNotification,
                             os::PushClient::kNetworkDidRegisterNotification, os::PushClient::kNetworkDidLoginNotification,
                             os::PushClient::kNetworkDidReceiveMessageNotification,
                             os::PushClient::kServiceErrorNotification})
        EXPECT_EQ(center.observerCount(name), 1u) << name;
    // 7 is 1 + 2 + 4, a mask with three bits set for the three kinds.
    EXPECT_EQ(os::PushClient::shared().registeredTypes(), 7u);
    EXPECT_TRUE(os::PushClient::shared().isSetUp());
    ui::testing::pump();  // the push client's connection notifications are only logged

    // Between the launches: the user switches sound and vibration off; new rows arrive.
    d.setBool(false, "push_voice");
    d.setBool(false, "push_vibrate");
    store.insert("2", "1", "故障", "二号楼", "2024-01-01 11:00:00");
    addTask("T2");

    relaunch();
    // Only the row added between the launches is counted, since the first launch had emptied both
    // tables. A second clearing would give 0.
    EXPECT_EQ(rows("PUSH"), 1);
    EXPECT_EQ(rows("superise"), 1);
    EXPECT_TRUE(d.boolForKey("used"));
    EXPECT_TRUE(d.boolForKey("pushu_on"));
    EXPECT_FALSE(d.boolForKey("push_voice"));
    EXPECT_FALSE(d.boolForKey("push_vibrate"));
}

TEST_F(CoreTest, TheMapStartIsAskedAgainEvery3SecondsWhileRefusedAndTheLoginScreenWorks) {
    // Set before launch(), because the first attempt is made during the launch itself.
    os::MapManager::setRefusesStart(true);
    AppDelegate& app = launch();
    ASSERT_TRUE(app.mapManager());
    EXPECT_EQ(app.mapManager()->startCount(), 1);
    // 2.9 seconds bring no new attempt and 3.1 bring the second. Thirty more reach 33.1, passing
    // the marks at 6, 9 and so on up to 33: ten further attempts, 12 in all.
    ui::testing::advance(2.9);
    EXPECT_EQ(app.mapManager()->startCount(), 1);
    ui::testing::advance(0.2);
    EXPECT_EQ(app.mapManager()->startCount(), 2);
    ui::testing::advance(30);
    EXPECT_EQ(app.mapManager()->startCount(), 12);

    // The login screen answers meanwhile.
    auto* login = dynamic_cast<LoginController*>(ui::testing::topViewController());
    ASSERT_NE(login, nullptr);
    // Tapped with no phone number entered, so the toast shows that the screen still handles input
    // while the map start keeps being refused.
    ui::testing::tap(login->loginBtn());
    EXPECT_EQ(ui::testing::toastText(), "请输入电话号码!");

    // Accepted at last: the location service starts, and no more attempts follow.
    os::MapManager::setRefusesStart(false);
    // The clock goes from 33.1 to 36.1 seconds and passes the next attempt at 36, the first one to
    // be accepted. Its count is then kept to show that the timer has stopped.
    ui::testing::advance(3.0);
    int accepted = app.mapManager()->startCount();
    EXPECT_TRUE(app.mapManager()->isStarted());
    ASSERT_TRUE(app.locationService());
    EXPECT_TRUE(app.locationService()->isRunning());
    ui::testing::advance(30);
    EXPECT_EQ(app.mapManager()->startCount(), accepted);
}

TEST_F(CoreTest, APermissionErrorAsksForTheStartAgainAfter3Seconds) {
    // Here the start itself is not refused; the permission error is reported afterwards, hence the
    // pump before the checks. The location service must not exist until that error is gone.
    os::MapManager::setPermissionError(os::MapManager::kPermissionDenied);
    AppDelegate& app = launch();
    ui::testing::pump();
    EXPECT_EQ(app.mapManager()->startCount(), 1);
    EXPECT_FALSE(app.locationService());
    os::MapManager::setPermissionError(0);
    ui::testing::advance(3.05);
    EXPECT_EQ(app.mapManager()->startCount(), 2);
    ASSERT_TRUE(app.locationService());
    EXPECT_TRUE(app.locationService()->isRunning());
}

// Replaces both shared models, since the push registration draws on two sources: the tags come
// from the user, the alias from the login's phone number.
void setUser(const std::string& name, const std::string& centre, const std::string& unit, const std::string& type,
             const std::string& phone) {
    auto user = std::make_shared<UserModel>();
    user->setName(name);
    user->setBelongcenter(centre);
    user->setUnit(unit);
    user->setUserType(type);
    StaticModel::setUserModel(user);
    auto login = std::make_shared<UserLoginModel>();
    login->setUPhone(phone);
    StaticModel::setUserLoginModel(login);
}

// Tags are taken in the order name, centre, unit, type, up to the first empty one. With an empty
// centre only the name is sent, although unit and type are filled in; with an empty name the list
// is empty, but the call is still made with its alias.
TEST_F(CoreTest, TagsStopAtTheFirstMissingValueAndTheAliasIsThePhone) {
    AppDelegate& app = launch();
    struct Case {
        std::string name, centre, unit, type;
        std::vector<std::string> tags;
    } cases[] = {
        {"张三", "中心", "单位", "单位管理员", {"张三", "中心", "单位", "单位管理员"}},
        {"张三", "", "单位", "单位管理员", {"张三"}},
        {"", "中心", "单位", "单位管理员", {}},
        {"张三", "中心", "", "单位管理员", {"张三", "中心"}},
        {"张三", "张三", "单位", "", {"张三", "单位"}},  // a tag set: duplicates count once
    };
    for (const auto& c : cases) {
        // Clears the calls recorded for the launch or the previous case, so exactly one call is
        // left to look at.
        os::PushClient::shared().reset();
        setUser(c.name, c.centre, c.unit, c.type, "13800000000");
        app.startAPNs();
        ui::testing::pump();
        ASSERT_EQ(os::PushClient::shared().tagsAliasCalls().size(), 1u);
        EXPECT_EQ(os::PushClient::shared().tagsAliasCalls()[0].tags, c.tags) << c.name << "/" << c.centre;
        EXPECT_EQ(os::PushClient::shared().tagsAliasCalls()[0].alias, "13800000000");
    }
}

TEST_F(CoreTest, APushTimeOutRetriesTagsAfterADelayThatGrowsToItsCap) {
    AppDelegate& app = launch();
    setUser("张三", "中心", "单位", "单位管理员", "13800000000");
    auto& push = os::PushClient::shared();
    // Twelve time-outs are more than the nine calls made before the results are replaced, so every
    // one of those calls fails.
    push.queueTagsAliasResults(std::deque<int>(12, os::PushClient::kResultTimeout));
    app.startAPNs();
    ui::testing::pump();
    ASSERT_EQ(push.tagsAliasCalls().size(), 1u);
    // No retry at once: the first comes after 1 s, then 2 s, 4 s ...
    ui::testing::pump();
    EXPECT_EQ(push.tagsAliasCalls().size(), 1u);
    // The steps stay just short of a retry or go just past it: the second call comes at 1 second
    // and the third at 3, so 2.9 seconds still show two calls and 3.1 show three.
    ui::testing::advance(1.0);
    EXPECT_EQ(push.tagsAliasCalls().size(), 2u);
    ui::testing::advance(1.9);
    EXPECT_EQ(push.tagsAliasCalls().size(), 2u);
    ui::testing::advance(0.2);
    EXPECT_EQ(push.tagsAliasCalls().size(), 3u);
    // It keeps trying, never more often than the cap once grown.
    ui::testing::advance(4 + 8 + 16 + 32 + 60 + 0.5);
    EXPECT_EQ(push.tagsAliasCalls().size(), 8u);
    EXPECT_DOUBLE_EQ(app.tagsRetryDelay(), AppDelegate::kTagsRetryMax);
    ui::testing::advance(60);
    EXPECT_EQ(push.tagsAliasCalls().size(), 9u);

    // A success ends the retries and resets the delay.
    push.queueTagsAliasResults({});
    // The empty queue has replaced the time-outs that were left, so the tenth call succeeds. The
    // 300 seconds that follow would hold five more calls at the capped delay if the retries had
    // not ended.
    ui::testing::advance(60);
    EXPECT_EQ(push.tagsAliasCalls().size(), 10u);
    ui::testing::advance(300);
    EXPECT_EQ(push.tagsAliasCalls().size(), 10u);
    EXPECT_DOUBLE_EQ(app.tagsRetryDelay(), AppDelegate::kTagsRetryFirst);
}

TEST_F(CoreTest, BackgroundAndForegroundChangeNothingAndTheDeviceTokenReachesThePushClient) {
    AppDelegate& app = launch();
    // A snapshot of all stored defaults, compared as a whole afterwards, so a change to any key
    // during the five life-cycle calls would be noticed.
    auto before = os::UserDefaults::standard().dictionaryRepresentation();
    app.applicationWillResignActive();
    app.applicationDidEnterBackground();
    app.applicationWillEnterForeground();
    app.applicationDidBecomeActive();
    app.applicationWillTerminate();
    EXPECT_EQ(os::UserDefaults::standard().dictionaryRepresentation(), before);
    EXPECT_TRUE(app.isLoopVibrate());

    app.didRegisterForRemoteNotificationsWithDeviceToken("0a1b2c");
    EXPECT_EQ(os::PushClient::shared().deviceToken(), "0a1b2c");
    app.didFailToRegisterForRemoteNotificationsWithError("no service");
    // The failed registration is reported after the token was passed on; the delegate must still
    // be the object that was launched.
    EXPECT_EQ(AppDelegate::getDelegate(), &app);
}

}  // namespace
