/*
 * Drives the main menu inside a test window and checks which buttons it shows, where they lie,
 * which screens they open, and what login and logout do to stored state. The tests put a user
 * record into StaticModel, push a MainController over a plain login screen, then act through taps
 * and a stepped clock. Comma-separated lists in the record decide the outcome: one picks the
 * menu's tiles, others pick the pages of the tab containers behind them. StaticModel, the push
 * client and AppDelegate are shared by the process, so several table-driven tests run SetUp and
 * TearDown themselves for each row.
 */
#include "Model/ScreenSession.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "monitoring/AlarmBroadcastController.h"
#include "monitoring/EquipmentRunController.h"
#include "monitoring/FaultMonitorViewController.h"
#include "monitoring/FireDisastorController.h"
#include "monitoring/FireMonitorViewController.h"
#include "kit/ScreenFrameController.h"
#include "monitoring/NetOnlineController.h"
#include "office/AttendanceController.h"
#include "office/OnlineComplaintController.h"
#include "office/OnlineNotificationController.h"
#include "office/ServiceApplyController.h"
#include "os/PushClient.h"
#include "os/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "kit/CCTabBarController.h"
#include "shell/MainController.h"
#include "shell/ManagementController.h"
#include "shell/MonitorController.h"
#include "shell/OnlineAcceptController.h"
#include "shell/OnlineReservationController.h"
#include "shell/PendingScreenController.h"
#include "shell/ServiceController.h"
#include "shell/SettingController.h"
#include "maintenance/MaintenanceViewController.h"
#include "maintenance/FunctionsServiceController.h"
#include "supervision/SuperviseController.h"
#include "supervision/TaskSurperiseController.h"
#include "testsupport/Paths.h"
#include "testsupport/TestHome.h"
#include "training/AnnouncementController.h"
#include "training/FireNewsController.h"
#include "training/KnowledgeController.h"
#include "training/TrainController.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"
#include "units/ModifyApplicationController.h"
#include "units/NetworkUnitController.h"
#include "units/ScanCertificationController.h"
#include "video/VideoListController.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using ui::Rect;
namespace t = ui::testing;

// The defaults matter: attendance "0" and the role 中网格员 give neither the attendance nor the
// application button, so a menu opened with them shows its rights tiles followed by kCommon and
// nothing more. The layout test compares whole lists and depends on that. The lists for the
// containers' pages are left alone here; a test that looks at pages sets them itself.
std::shared_ptr<UserModel> user(const std::string& modules0, const std::string& attendance = "0",
                                 const std::string& role = "中网格员") {
    auto u = std::make_shared<UserModel>();
    u->setName("演示用户");
    u->setUserType(role);
    u->setUnit("演示单位");
    u->setModules0(modules0);
    u->setAttendance(attendance);
    return u;
}

// The window shows a navigation stack with login at the bottom and the menu pushed above it. The
// fixture holds its own reference to the menu beside the stack's, so a pop alone does not end the
// menu; menu.reset() is needed as well. button() and layout() read through that reference and must
// not be called while it is empty.
class MenuTest : public ::testing::Test {
protected:
    // Declared first, so it is constructed before the window and the controllers and destroyed
    // after them.
    testsupport::TestHome home;
    t::TestWindow w;
    std::shared_ptr<ui::ViewController> login = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<MainController> menu;

    // Clears what an earlier test or table row left in the process-wide model and push client,
    // then builds a new stack over the same login controller. A loop that calls this again must
    // have called TearDown for its previous row.
    void SetUp() override {
        StaticModel::reset();
        os::PushClient::shared().reset();
        nav = std::make_shared<ui::NavigationController>(login);
        w->setRootViewController(nav);
        t::pump();
    }
    // The stack leaves the window before it is dropped, and the menu ends before the model is
    // cleared. This runs once more after tests that already call it in their loops, so each step
    // has to accept pointers and shared state that are empty by then.
    void TearDown() override {
        w->setRootViewController(nullptr);
        menu.reset();
        nav.reset();
        StaticModel::reset();
        AppDelegate::destroy();
    }
    MainController& open(std::shared_ptr<UserModel> u) {
        // The user goes in before the menu is created, because the menu takes its buttons and
        // labels from StaticModel. The push is not animated, so a single pump() is enough before a
        // test reads the layout or taps.
        StaticModel::setUserModel(std::move(u));
        menu = std::make_shared<MainController>();
        nav->pushViewController(menu, false);
        t::pump();
        return *menu;
    }
    // The menu's button with the tag (the first one placed).
    ui::Button* button(int tag) const {
        // A tag can occur twice: with 12 or more entries in Modules0 a rights tile may carry a tag
        // from 6 to 9, as a common tile does. Rights tiles are placed first, so the search would
        // then return the rights tile. An absent tag gives nullptr, which the attendance test uses
        // as its answer.
        for (const auto& b : menu->buttons())
            if (b->tag() == tag) return b.get();
        return nullptr;
    }
    // (tag, frame) of every button of the menu, in the order placed.
    std::vector<std::pair<int, Rect>> layout() const {
        std::vector<std::pair<int, Rect>> out;
        for (const auto& b : menu->buttons()) out.emplace_back(b->tag(), b->frame());
        return out;
    }
};

using Layout = std::vector<std::pair<int, Rect>>;
// The slots for rights tiles, numbered by row, L and R being the left and right column. Rows are
// 55 apart: 119.5, 174.5, 229.5, 284.5, 339.5. These halves are exact in binary floating point, so
// comparing frames with == is sound.
const Rect kL0(19, 119.5, 122, 48), kR0(179, 119.5, 122, 48), kL1(19, 174.5, 122, 48), kR1(179, 174.5, 122, 48),
    kL2(19, 229.5, 122, 48), kR2(179, 229.5, 122, 48), kL3(19, 284.5, 122, 48), kR3(179, 284.5, 122, 48),
    kL4(19, 339.5, 122, 48), kR4(179, 339.5, 122, 48);
// The buttons present whatever the rights are, in the order the menu places them, which the
// comparison also checks. The first row starts at 321.5, below three full rows of rights tiles
// (229.5 + 48 = 277.5).
const Layout kCommon = {{6, Rect(19, 321.5, 122, 48)},
                        {7, Rect(179, 321.5, 122, 48)},
                        {8, Rect(19, 376.5, 122, 48)},
                        {9, Rect(179, 376.5, 122, 48)},
                        {12, Rect(200, 450, 40, 25)},
                        {13, Rect(260, 450, 40, 25)}};

// A list of n entries offers its first n - 5 to the tiles, ten at most, and a tile appears only
// where the entry is exactly "1". Eleven entries offer tags 0 to 5, six offer only tag 0, five or
// fewer offer none. In the third row " 1" and "true" do not count, so tags 0, 2, 4 and 5 close up
// into the first four slots. The 17-entry row offers twelve, but 10 and 11 lie past the ten tiles,
// which leaves tag 9 alone in the first slot.
TEST_F(MenuTest, RightsButtonsFollowModules0) {
    struct Case {
        const char* modules0;
        Layout rights;
    };
    const Case cases[] = {
        {"1,1,1,1,1,1,0,0,0,0,0", {{0, kL0}, {1, kR0}, {2, kL1}, {3, kR1}, {4, kL2}, {5, kR2}}},
        {"0,0,1,0,0,1,1,1,1,1,1", {{2, kL0}, {5, kR0}}},
        {"1, 1,1,true,1,1,0,0,0,0,0", {{0, kL0}, {2, kR0}, {4, kL1}, {5, kR1}}},
        {"1,1,1,1,1", {}},
        {"1,1,1,1", {}},
        {"1", {}},
        {"", {}},
        {"1,1,1,1,1,0", {{0, kL0}}},
        // 12 to 15 entries: entries 6 to 9 add second tiles of the common kind
        {"0,0,0,0,0,0,1,0,0,0,0,0", {{6, kL0}}},
        {"1,0,0,0,0,0,0,1,1,0,0,0,0,0", {{0, kL0}, {7, kR0}, {8, kL1}}},
        {"1,1,1,1,1,1,1,1,1,1,0,0,0,0,0",
         {{0, kL0}, {1, kR0}, {2, kL1}, {3, kR1}, {4, kL2}, {5, kR2}, {6, kL3}, {7, kR3}, {8, kL4}, {9, kR4}}},
        // past the ten tiles: no pictures, no buttons
        {"0,0,0,0,0,0,0,0,0,1,1,1,0,0,0,0,0", {{9, kL0}}},
    };
    // gtest has already run SetUp once before the body; the loop repeats it so that each row gets
    // a new stack and a new menu. Rights tiles come first in the expected list because the menu
    // places them before the common ones.
    for (const auto& c : cases) {
        SetUp();
        open(user(c.modules0));
        Layout expected = c.rights;
        expected.insert(expected.end(), kCommon.begin(), kCommon.end());
        EXPECT_EQ(layout(), expected) << "Modules0 = " << c.modules0;
        TearDown();
    }

    // No user record at all: the common buttons only, empty labels.
    SetUp();
    // The SetUp just above has no matching TearDown in this body: gtest's own call after the test
    // cleans up this last round.
    StaticModel::reset();
    menu = std::make_shared<MainController>();
    nav->pushViewController(menu, false);
    t::pump();
    EXPECT_EQ(layout(), kCommon);
    // The label joins name and role with two spaces, so with no user only the two spaces remain.
    EXPECT_EQ(menu->nameLabel()->text(), "  ");
}

TEST_F(MenuTest, TilesShowTheirPicturesAndLabelsTheUser) {
    auto& m = open(user("1,1,1,1,1,1,0,0,0,0,0", "0", "中网格员"));
    for (const auto& b : m.buttons()) {
        ASSERT_TRUE(b->imageForState(ui::ControlState::Normal)) << b->tag();
        ASSERT_TRUE(b->imageForState(ui::ControlState::Highlighted)) << b->tag();
        EXPECT_NE(b->imageForState(ui::ControlState::Normal), b->imageForState(ui::ControlState::Highlighted));
        if (b->tag() <= 9) {
            // Picture names count from 1 while tags count from 0: tag 0 shows none_1 and, when
            // pressed, press_1; tag 9 shows none_10. The buttons with tags 12 and 13 are not named
            // this way and are only required to have two different pictures.
            EXPECT_EQ(b->imageForState(ui::ControlState::Normal),
                      ui::Image::imageNamed("none_" + std::to_string(b->tag() + 1)));
            EXPECT_EQ(b->imageForState(ui::ControlState::Highlighted),
                      ui::Image::imageNamed("press_" + std::to_string(b->tag() + 1)));
        }
        EXPECT_EQ(b->superview(), m.view().get());
    }
    EXPECT_EQ(m.nameLabel()->text(), "演示用户  中网格员");
    EXPECT_EQ(m.nameLabel()->frame(), Rect(130, 70, 180, 20));
    EXPECT_EQ(m.unitLabel()->text(), "演示单位");
    EXPECT_EQ(m.unitLabel()->frame(), Rect(110, 86, 200, 20));
    EXPECT_EQ(m.nameLabel()->textAlignment(), ui::TextAlignment::Right);
    EXPECT_EQ(m.nameLabel()->font().pointSize(), 12);
    EXPECT_EQ(m.purview().size(), 11u);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(m.hidesBottomBarWhenPushed());
}

// The two buttons depend on separate fields. Attendance needs exactly "1", so "yes" gives no
// button. The application button follows the role: the four 单位 roles in the table get it, 中网格员 and
// an empty role do not, whatever the attendance value.
TEST_F(MenuTest, AttendanceAndApplicationButtonsByTheUserRecord) {
    struct Case {
        const char* attendance;
        const char* role;
        bool attendanceButton, applicationButton;
    };
    const Case cases[] = {
        {"1", "单位值班员", true, true}, {"0", "单位领导", false, true},   {"", "单位管理员", false, true},
        {"1", "单位巡查员", true, true}, {"1", "中网格员", true, false}, {"yes", "", false, false},
    };
    for (const auto& c : cases) {
        SetUp();
        open(user("0,0,0,0,0,0,0,0,0,0,0", c.attendance, c.role));
        auto* attendance = button(MainController::TagAttendance);
        auto* apply = button(MainController::TagApply);
        EXPECT_EQ(attendance != nullptr, c.attendanceButton) << c.attendance << " " << c.role;
        EXPECT_EQ(apply != nullptr, c.applicationButton) << c.attendance << " " << c.role;
        if (attendance) {
            EXPECT_EQ(attendance->frame(), Rect(5, 55, 40, 40));
        }
        if (apply) {
            EXPECT_EQ(apply->frame(), Rect(40, 450, 50, 25));
        }
        TearDown();
    }
}

// Compares the exact dynamic type, so a subclass of T does not pass as it would with dynamic_cast.
// The null test comes first because typeid on a dereferenced null polymorphic pointer throws
// std::bad_typeid.
template <class T>
bool is(const ui::ViewController* vc) {
    return vc && typeid(*vc) == typeid(T);
}

TEST_F(MenuTest, EachButtonOpensItsScreen) {
    struct Case {
        // A row fills either pages or single. The other stays empty, and an empty std::function
        // throws when called, so the loop must look at pages before it calls single.
        int tag;
        std::vector<std::function<bool(const ui::ViewController*)>> pages;  // empty: a single screen
        std::function<bool(const ui::ViewController*)> single;
        bool animated;
    };
    // Attendance "1" and the role 单位管理员 are needed for tags 11 and 100, which are in neither the
    // rights tiles nor kCommon. The page lists are set to all ones so that no container drops a
    // page. Modules4 is left out; the tile with tag 3 opens a single screen.
    auto u = user("1,1,1,1,1,1,0,0,0,0,0", "1", "单位管理员");
    for (auto field : {&UserModel::setModules1, &UserModel::setModules2, &UserModel::setModules3,
                        &UserModel::setModules5, &UserModel::setModules6})
        ((*u).*field)("1,1,1,1,1");
    open(u);
    const Case cases[] = {
        {0, {is<MaintenanceViewController>, is<FunctionsServiceController>, is<TaskSurperiseController>}, {}, false},
        {1,
         {is<FireMonitorViewController>, is<FaultMonitorViewController>, is<EquipmentRunController>,
          is<NetOnlineController>, is<VideoListController>},
         {},
         false},
        {2, {is<NetworkUnitController>, is<FireDisastorController>, is<ModifyApplicationController>}, {}, false},
        {3, {}, is<AlarmBroadcastController>, false},
        {4,
         {is<ServiceApplyController>, is<OnlineNotificationController>, is<OnlineComplaintController>,
          is<OnlineReservationController>, is<OnlineAcceptController>},
         {},
         false},
        {5, {is<MonitorController>, is<ServiceController>, is<ManagementController>, is<SuperviseController>}, {}, false},
        {6, {is<FireNewsController>, is<AnnouncementController>}, {}, false},
        {8, {is<KnowledgeController>, is<TrainController>}, {}, false},
        {9, {}, is<ScanCertificationController>, false},
        {12, {}, is<SettingController>, true},
        {100, {}, is<AttendanceController>, true},
    };
    for (const auto& c : cases) {
        auto* b = button(c.tag);
        ASSERT_NE(b, nullptr) << c.tag;
        ASSERT_TRUE(t::tap(b)) << c.tag;
        // Read straight after the tap, while an animated push is still under way. The advance(0.5)
        // further down lets it finish before the pop back to the menu, so the next row starts from
        // a still stack.
        EXPECT_EQ(nav->isTransitioning(), c.animated) << c.tag;
        ui::ViewController* top = nav->topViewController();
        if (c.pages.empty()) {
            EXPECT_TRUE(c.single(top)) << c.tag << ": " << typeid(*top).name();
        } else {
            auto* tabs = dynamic_cast<CCTabBarController*>(top);
            ASSERT_NE(tabs, nullptr) << c.tag;
            ASSERT_EQ(tabs->viewControllers().size(), c.pages.size()) << c.tag;
            for (std::size_t i = 0; i < c.pages.size(); ++i)
                EXPECT_TRUE(c.pages[i](tabs->viewControllers()[i].get())) << c.tag << " page " << i;
            EXPECT_EQ(tabs->normalImageNames().size(), c.pages.size());
        }
        t::advance(0.5);
        nav->popToViewController(menu.get(), false);
        t::pump();
        ASSERT_EQ(nav->topViewController(), menu.get());
    }
    // Tags 7 and 11 open nothing.
    for (int tag : {7, 11}) {
        auto* b = button(tag);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(t::tap(b));
        t::advance(0.5);
        EXPECT_EQ(nav->topViewController(), menu.get()) << tag;
    }
}

// A page is dropped only when its own flag says so: "1,0,1" drops the second of three, and the
// one-entry list "0" drops the first of five while the four pages without a flag stay. With all
// flags "0" the container still opens, with no pages in it.
TEST_F(MenuTest, ContainersFilterTheirPagesByTheUsersRights) {
    struct Case {
        int tag;
        // A pointer to the setter lets each row choose which list it writes; the other lists stay
        // as user() left them.
        void (UserModel::*set)(std::string);
        const char* flags;
        std::vector<std::string> kept;  // normal image names
    };
    const Case cases[] = {
        {0, &UserModel::setModules1, "1,0,1", {"weihuguanli_putong.jpg", "jianduzuoye_putong.jpg"}},
        {1, &UserModel::setModules2, "1,1,0,0,1", {"huojing1.jpg", "guzhang1.jpg", "video1"}},
        {2, &UserModel::setModules3, "0,1,0", {"area_firedisastor_normal.jpg"}},
        {4, &UserModel::setModules5, "0,0,0,0,0", {}},
        {5, &UserModel::setModules6, "", {"cxtj1_1.jpg", "cxtj2_1.jpg", "cxtj3_1.jpg", "cxtj4_1"}},
        {1, &UserModel::setModules2, "0", {"guzhang1.jpg", "shebei1.jpg", "lianwang1.jpg", "video1"}},
        // the news and training groups are always whole
        {6, &UserModel::setModules7, "0,0", {"xfxw1_1.jpg", "xfgg1_1.jpg"}},
        {8, &UserModel::setModules8, "0,0", {"fire_knowledge1.jpg", "fire_train1"}},
    };
    for (const auto& c : cases) {
        SetUp();
        auto u = user("1,1,1,1,1,1,0,0,0,0,0");
        ((*u).*c.set)(c.flags);
        open(u);
        ASSERT_TRUE(t::tap(button(c.tag)));
        auto* tabs = dynamic_cast<CCTabBarController*>(nav->topViewController());
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->normalImageNames(), c.kept) << c.tag << " " << c.flags;
        EXPECT_EQ(tabs->viewControllers().size(), c.kept.size());
        TearDown();
    }
}

TEST_F(MenuTest, LoginStatusIsSetWhileTheMenuIsOnTheStack) {
    auto& defaults = os::UserDefaults::standard();
    open(user("1,1,1,1,1,1,0,0,0,0,0"));
    EXPECT_TRUE(defaults.boolForKey("login_status"));
    // Screens above the menu keep it; the menu sets it again when it shows.
    ASSERT_TRUE(t::tap(button(6)));
    // The flag is cleared by hand so that the check after the pop can pass only if the menu writes
    // it again on reappearing.
    defaults.setBool(false, "login_status");
    nav->popViewController(false);
    t::pump();
    EXPECT_TRUE(defaults.boolForKey("login_status"));
    // The menu's end clears it.
    nav->popViewController(false);
    t::pump();
    // The stack has let go of the menu by now; dropping the fixture's reference as well is what
    // ends it.
    menu.reset();
    EXPECT_FALSE(defaults.boolForKey("login_status"));
}

TEST_F(MenuTest, LogoutAsksThenReturnsToLoginClearsStatusAndUnregistersPush) {
    auto& push = os::PushClient::shared();
    push.registerForRemoteNotificationTypes(os::PushClient::TypeAlert);
    open(user("1,1,1,1,1,1,0,0,0,0,0"));
    ASSERT_TRUE(t::tap(button(MainController::TagLogout)));
    ui::AlertView* alert = t::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "温馨提示");
    EXPECT_EQ(alert->message(), "确定要注销吗？");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "确定");

    // "取消": nothing changes.
    ASSERT_TRUE(t::tapAlertButton("取消"));
    t::advance(0.5);
    EXPECT_EQ(nav->topViewController(), menu.get());
    EXPECT_TRUE(os::UserDefaults::standard().boolForKey("login_status"));
    EXPECT_TRUE(push.isRegisteredForRemoteNotifications());
    EXPECT_NE(StaticModel::getUserModel(), nullptr);

    ASSERT_TRUE(t::tap(button(MainController::TagLogout)));
    // With the fixture's reference gone, the stack is the menu's only expected owner. After the
    // logout pops it, weak must have expired; a reference kept by the alert or its callback would
    // show up here. button() cannot be used from this point on.
    std::weak_ptr<MainController> weak = menu;
    menu.reset();
    ASSERT_TRUE(t::tapAlertButton("确定"));
    EXPECT_TRUE(nav->isTransitioning());  // animated
    t::advance(0.5);
    EXPECT_EQ(nav->topViewController(), login.get());
    EXPECT_FALSE(os::UserDefaults::standard().boolForKey("login_status"));
    EXPECT_FALSE(push.isRegisteredForRemoteNotifications());
    // The session is closed: no user, account or server address is left.
    EXPECT_EQ(StaticModel::getUserModel(), nullptr);
    EXPECT_EQ(ScreenSession::account(), "");
    EXPECT_EQ(StaticModel::getServiceIP(), "");
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(t::visibleAlert(), nullptr);
}

// The question outlives the menu that asked it. Its button can still be tapped, and the answer
// must then go nowhere instead of reaching a destroyed controller; the stack simply stays at
// login.
TEST_F(MenuTest, AMenuGoneWhileItsLogoutQuestionShowsIsNotCalled) {
    open(user("1,1,1,1,1,1,0,0,0,0,0"));
    ASSERT_TRUE(t::tap(button(MainController::TagLogout)));
    ASSERT_NE(t::visibleAlert(), nullptr);
    nav->popViewController(false);
    menu.reset();
    t::pump();
    EXPECT_FALSE(os::UserDefaults::standard().boolForKey("login_status"));
    ASSERT_TRUE(t::tapAlertButton("确定"));
    t::advance(0.5);
    EXPECT_EQ(nav->topViewController(), login.get());
}

TEST_F(MenuTest, LoadingHandsTheUsersTagsToThePushClient) {
    // The delegate has to exist before the menu loads, since this test expects the tags to reach
    // the push client during open(). The user's name is expected as the first tag of the latest
    // call.
    auto app = AppDelegate::create();
    open(user("1,1,1,1,1,1,0,0,0,0,0"));
    const auto& calls = os::PushClient::shared().tagsAliasCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().tags.front(), "演示用户");
}

TEST_F(MenuTest, ScreensFillTheWindowAroundTheBar) {
    auto u = user("1,1,1,1,1,1,0,0,0,0,0", "1", "单位管理员");
    u->setModules2("1,1,1,1,1");
    StaticModel::setUserModel(u);
    menu = std::make_shared<MainController>();
    nav->pushViewController(menu, true);
    t::advance(0.5);
    // With nullptr as the target the rectangle comes back in window coordinates, so views at
    // different depths can be compared with the 320 x 480 window.
    auto inWindow = [](ui::View* v) { return v->convertRectToView(v->bounds(), nullptr); };
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(inWindow(menu->view().get()), Rect(0, 0, 320, 480));
    EXPECT_TRUE(t::isOnScreen(button(MainController::TagLogout)));

    ASSERT_TRUE(t::tap(button(1)));
    t::advance(0.5);
    auto* tabs = dynamic_cast<CCTabBarController*>(nav->topViewController());
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    // The bar takes the top 44 points, leaving 480 - 44 = 436 for the container. The tab strip
    // fills the last 49 of them: 431 + 49 = 480.
    EXPECT_EQ(inWindow(tabs->view().get()), Rect(0, 44, 320, 436));
    EXPECT_EQ(inWindow(tabs->tabStrip()), Rect(0, 431, 320, 49));
    // Only the page's own back button: the bar's is hidden.
    EXPECT_FALSE(t::isOnScreen(nav->navigationBar().backButton()));
    t::writeShot(w.window(), "tab-remote-monitor", 2.0, testsupport::shotsDir());

    // The page's own back button must leave the whole container, not just the page, and the menu
    // must hide the bar again and get back the full 480 points.
    auto* page = dynamic_cast<ScreenFrameController*>(tabs->viewControllers()[0].get());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(t::tap(page->backButton()));
    t::advance(0.5);
    EXPECT_EQ(nav->topViewController(), menu.get());
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(inWindow(menu->view().get()), Rect(0, 0, 320, 480));

    // A single screen pushed with animation lies under the bar.
    ASSERT_TRUE(t::tap(button(MainController::TagSetting)));
    t::advance(0.5);
    EXPECT_EQ(inWindow(nav->topViewController()->view().get()), Rect(0, 44, 320, 436));
    EXPECT_FALSE(t::isOnScreen(nav->navigationBar().backButton()));
}

TEST_F(MenuTest, MainMenuPicture) {
    // Six rights tiles are the most that fit above the common ones. A seventh would take the slot
    // from 284.5 to 332.5 and cross the common row that starts at 321.5, so the overlap check
    // below holds for this list but not for longer ones.
    open(user("1,1,1,1,1,1,0,0,0,0,0", "1", "单位管理员"));
    std::string path = t::writeShot(w.window(), "main-menu", 2.0, testsupport::shotsDir());
    EXPECT_FALSE(path.empty());
    // Nothing of the menu lies off the screen or over another control.
    const auto& buttons = menu->buttons();
    // The inner loop starts at i + 1, so each pair is compared once and no button is compared with
    // itself.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        Rect a = buttons[i]->frame();
        EXPECT_GE(a.x(), 0);
        EXPECT_LE(a.maxX(), 320);
        EXPECT_LE(a.maxY(), 480);
        for (std::size_t j = i + 1; j < buttons.size(); ++j)
            EXPECT_FALSE(a.intersects(buttons[j]->frame())) << buttons[i]->tag() << " " << buttons[j]->tag();
    }
}

}  // namespace
