// What the system stand-in does with local notifications (a banner the user
// can open) and with URLs handed to it (the desktop's opener, or a plain
// word when a scheme cannot be opened).
#include "os/RunLoop.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/NotificationBanner.h"
#include "ui/WindowHost.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include "testsupport/Paths.h"
#include "testsupport/VirtualDisplay.h"

namespace {

using namespace ui;
namespace t = ui::testing;

// The taps here are on banners seen: no guard against taps meant for the
// screen under a new one (the app's banner tests have that).
struct NoTouchGuard : ::testing::Environment {
    void SetUp() override { NotificationBanner::setTouchGuardSeconds(0); }
};
const auto* const kNoTouchGuard = ::testing::AddGlobalTestEnvironment(new NoTouchGuard);

TEST(UiApplicationTest, ALocalNotificationIsABannerThatOpensTheAppWhenTapped) {
    t::TestWindow w;
    auto& app = Application::shared();
    std::vector<std::pair<int, Application::State>> opened;
    app.setLocalNotificationHandler(
        [&](const LocalNotification& n) { opened.emplace_back(n.id, app.applicationState()); });
    // A button under the banner's place.
    auto back = std::make_shared<Button>(Rect(0, 0, 80, 44), Button::Type::Custom);
    int backTaps = 0;
    back->addTarget(nullptr, [&](Control*) { ++backTaps; }, ControlEvent::TouchUpInside);
    w->addSubview(back);

    LocalNotification note;
    note.alertBody = "一号楼三层火警";
    LocalNotification first = app.presentLocalNotificationNow(note);
    EXPECT_EQ(t::bannerText(), std::string(Application::kNotificationTitle) + "\n一号楼三层火警");
    ASSERT_EQ(t::findAllByClass<NotificationBanner>().size(), 1u);
    auto* banner = t::findByClass<NotificationBanner>();
    EXPECT_GE(banner->frame().width(), 300);
    EXPECT_LE(banner->frame().maxY(), 80);

    ASSERT_TRUE(t::tapBanner());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, first.id);
    EXPECT_EQ(opened[0].second, Application::State::Inactive);  // as when opened from it
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    EXPECT_TRUE(t::bannerText().empty());
    note.alertBody = "二号楼故障";
    LocalNotification second = app.presentLocalNotificationNow(note);
    ASSERT_TRUE(t::tapBanner());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].first, second.id);
    EXPECT_TRUE(t::bannerText().empty());
    EXPECT_EQ(backTaps, 0);
    t::tap(back.get());
    EXPECT_EQ(backTaps, 1);

    // Left alone it goes after a while; a swipe puts it away unopened;
    // cancelling the notification takes its banner too.
    app.presentLocalNotificationNow(note);
    t::advance(NotificationBanner::kShowSeconds - 0.5);
    EXPECT_FALSE(t::bannerText().empty());
    t::advance(1);
    EXPECT_TRUE(t::bannerText().empty());
    app.presentLocalNotificationNow(note);
    Rect f = t::findByClass<NotificationBanner>()->frame();
    t::dragInWindow({f.midX(), f.midY()}, {f.midX(), f.y() - 20});
    EXPECT_TRUE(t::bannerText().empty());
    LocalNotification third = app.presentLocalNotificationNow(note);
    app.cancelLocalNotification(third.id);
    EXPECT_TRUE(t::bannerText().empty());
    app.presentLocalNotificationNow(note);
    app.cancelAllLocalNotifications();
    EXPECT_TRUE(t::bannerText().empty());
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(first.id + 1, second.id);
    app.setLocalNotificationHandler(nullptr);
}

// Alarms that come together: the newest shows at once, for its whole time,
// in place of the one shown, and says how many came with it; a tap on it
// opens the newest. A burst leaves one banner, so what lies under it (the
// bar's back button) is free again after one banner's time, or one tap.
TEST(UiApplicationTest, NotificationsThatComeTogetherCollapseIntoTheNewestWhichShowsAtOnce) {
    t::TestWindow w;
    auto& app = Application::shared();
    std::vector<int> opened;
    app.setLocalNotificationHandler([&](const LocalNotification& n) { opened.push_back(n.id); });
    auto back = std::make_shared<Button>(Rect(0, 0, 80, 44), Button::Type::Custom);
    int backTaps = 0;
    back->addTarget(nullptr, [&](Control*) { ++backTaps; }, ControlEvent::TouchUpInside);
    w->addSubview(back);
    const std::string title = std::string(Application::kNotificationTitle) + "\n";
    auto present = [&](const std::string& body) {
        LocalNotification n;
        n.alertBody = body;
        return app.presentLocalNotificationNow(n);
    };
    present("一号楼火警");
    t::advance(0.5);
    present("二号楼故障");
    present("三号楼故障");
    present("四号楼火警");
    EXPECT_EQ(t::bannerText(), title + "四号楼火警\n另有3条消息");
    ASSERT_EQ(t::findAllByClass<NotificationBanner>().size(), 1u);
    EXPECT_EQ(t::findByClass<NotificationBanner>()->moreCount(), 3u);
    // Its own whole time, then none of those it stands for comes back.
    t::advance(NotificationBanner::kShowSeconds - 0.1);
    EXPECT_EQ(t::bannerText(), title + "四号楼火警\n另有3条消息");
    t::advance(0.2);
    EXPECT_TRUE(t::bannerText().empty());
    t::advance(NotificationBanner::kShowSeconds * 3);
    EXPECT_TRUE(t::bannerText().empty());
    EXPECT_TRUE(opened.empty());

    // A burst of 150: the system keeps the latest 20 notifications, the
    // banner counts every one that came; a tap opens the newest.
    LocalNotification last;
    for (int i = 0; i < 150; ++i) last = present(std::to_string(i + 1) + "号探测器报警");
    EXPECT_EQ(app.localNotifications().size(), Application::kMaxLocalNotifications);
    EXPECT_EQ(t::bannerText(), title + "150号探测器报警\n另有149条消息");
    ASSERT_EQ(t::findAllByClass<NotificationBanner>().size(), 1u);
    t::writeShot(w.window(), "ui_banner_collapsed", 2.0, testsupport::shotsDir());
    ASSERT_TRUE(t::tapBanner());
    EXPECT_EQ(opened, std::vector<int>{last.id});
    EXPECT_TRUE(t::bannerText().empty());
    ASSERT_TRUE(t::tap(back.get()));
    EXPECT_EQ(backTaps, 1);
    // Left alone, one banner's time frees it too.
    for (int i = 0; i < 150; ++i) present("又一条");
    t::advance(NotificationBanner::kShowSeconds + 0.1);
    EXPECT_TRUE(t::bannerText().empty());
    ASSERT_TRUE(t::tap(back.get()));
    EXPECT_EQ(backTaps, 2);

    // Cancelling the newest takes the banner; cancelling them all too.
    present("五号楼火警");
    LocalNotification sixth = present("六号楼故障");
    app.cancelLocalNotification(sixth.id);
    EXPECT_TRUE(t::bannerText().empty());
    present("七号楼火警");
    present("八号楼故障");
    app.cancelAllLocalNotifications();
    EXPECT_TRUE(t::bannerText().empty());
    t::advance(NotificationBanner::kShowSeconds * 3);
    EXPECT_TRUE(t::bannerText().empty());
    EXPECT_EQ(opened.size(), 1u);
    app.setLocalNotificationHandler(nullptr);
}

// A banner of another title (a link that cannot be opened) does not collapse
// with the alarms: the newest shows at once and the other waits behind it,
// for its own whole time afterwards.
TEST(UiApplicationTest, ABannerOfAnotherTitleWaitsBehindTheNewestAndShowsAfterIt) {
    t::TestWindow w;
    auto& app = Application::shared();
    const std::string alarm = std::string(Application::kNotificationTitle) + "\n";
    const std::string cannot = std::string(Application::kCannotOpenTitle) + "\n这台电脑不能拨打电话 119";
    auto present = [&](const std::string& body) {
        LocalNotification n;
        n.alertBody = body;
        return app.presentLocalNotificationNow(n);
    };
    present("一号楼火警");
    EXPECT_FALSE(app.openURL("tel:119"));
    EXPECT_EQ(t::bannerText(), cannot);
    t::advance(NotificationBanner::kShowSeconds + 0.1);
    EXPECT_EQ(t::bannerText(), alarm + "一号楼火警");
    t::advance(NotificationBanner::kShowSeconds - 0.2);
    EXPECT_EQ(t::bannerText(), alarm + "一号楼火警");  // its own whole time again
    t::advance(0.3);
    EXPECT_TRUE(t::bannerText().empty());

    // An alarm over the other title: it shows at once, with the alarm that
    // waited collapsed into it, and the other waits behind it.
    present("二号楼故障");
    EXPECT_FALSE(app.openURL("tel:119"));
    present("三号楼火警");
    EXPECT_EQ(t::bannerText(), alarm + "三号楼火警\n另有1条消息");
    ASSERT_EQ(t::findAllByClass<NotificationBanner>().size(), 1u);
    t::advance(NotificationBanner::kShowSeconds + 0.1);
    EXPECT_EQ(t::bannerText(), cannot);
    t::advance(NotificationBanner::kShowSeconds + 0.1);
    EXPECT_TRUE(t::bannerText().empty());

    // Cancelling them all takes the shown one and the one waiting.
    present("四号楼火警");
    EXPECT_FALSE(app.openURL("tel:119"));
    present("五号楼火警");
    app.cancelAllLocalNotifications();
    EXPECT_EQ(t::bannerText(), cannot);  // not a notification: it stays its time
    t::advance(NotificationBanner::kShowSeconds + 0.1);
    EXPECT_TRUE(t::bannerText().empty());
}

// A finger down on a banner when a newer one comes in its place: the lift
// taps the banner standing then (a tap opens the newer, a swipe puts it
// away unopened); one of another title that came over it takes the lift,
// and the alarm it covered shows again after it.
TEST(UiApplicationTest, TheLiftOfAFingerOnAReplacedBannerGoesToTheBannerStanding) {
    t::TestWindow w;
    auto& app = Application::shared();
    std::vector<int> opened;
    app.setLocalNotificationHandler([&](const LocalNotification& n) { opened.push_back(n.id); });
    auto present = [&](const std::string& body) {
        LocalNotification n;
        n.alertBody = body;
        return app.presentLocalNotificationNow(n);
    };
    present("一号楼火警");
    const Point at = t::findByClass<NotificationBanner>()->center();
    w->touchBegan(at);
    LocalNotification second = present("二号楼故障");
    t::turn();
    w->touchEnded(at);
    EXPECT_EQ(opened, std::vector<int>{second.id});
    EXPECT_TRUE(t::bannerText().empty());

    present("三号楼火警");
    w->touchBegan(at);
    present("四号楼火警");
    w->touchMoved({at.x, at.y - 30});
    w->touchEnded({at.x, at.y - 30});
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(t::bannerText().empty());

    present("五号楼火警");
    w->touchBegan(at);
    EXPECT_FALSE(app.openURL("tel:119"));
    w->touchEnded(at);
    EXPECT_EQ(opened.size(), 1u);  // the other title's banner has no action
    EXPECT_EQ(t::bannerText(), std::string(Application::kNotificationTitle) + "\n五号楼火警");
    ASSERT_TRUE(t::tapBanner());
    EXPECT_EQ(opened.size(), 2u);
    app.setLocalNotificationHandler(nullptr);
}

// With a navigation bar at the window's top the banner lies below it, so the
// bar's buttons stay in reach while banners come; it follows the bar as the
// bar hides and shows.
TEST(UiApplicationTest, ABannerLiesBelowTheNavigationBarAndFollowsIt) {
    t::TestWindow w;
    auto& app = Application::shared();
    auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    w->setRootViewController(nav);
    w->makeKeyAndVisible();
    auto back = std::make_shared<Button>(Rect(0, 0, 60, NavigationBar::kHeight), Button::Type::Custom);
    int backTaps = 0;
    back->addTarget(nullptr, [&](Control*) { ++backTaps; }, ControlEvent::TouchUpInside);
    nav->navigationBar().addSubview(back);
    LocalNotification note;
    for (int i = 0; i < 3; ++i) {
        note.alertBody = "探测器" + std::to_string(i);
        app.presentLocalNotificationNow(note);
        t::advance(1.0);
        ASSERT_TRUE(t::tap(back.get())) << i;
    }
    EXPECT_EQ(backTaps, 3);
    EXPECT_EQ(t::bannerText(), std::string(Application::kNotificationTitle) + "\n探测器2\n另有2条消息");
    auto* banner = t::findByClass<NotificationBanner>();
    EXPECT_EQ(banner->frame().y(), NavigationBar::kHeight + NotificationBanner::kMargin);
    t::writeShot(w.window(), "ui_banner_below_bar", 2.0, testsupport::shotsDir());

    nav->setNavigationBarHidden(true);
    t::pump();
    EXPECT_EQ(banner->frame().y(), NotificationBanner::kMargin);
    nav->setNavigationBarHidden(false);
    t::pump();
    EXPECT_EQ(banner->frame().y(), NavigationBar::kHeight + NotificationBanner::kMargin);
    ASSERT_TRUE(t::tapBanner());
    EXPECT_TRUE(t::bannerText().empty());
    app.cancelAllLocalNotifications();
}

TEST(UiApplicationTest, WebLinksAndFilesGoToTheOpenerOtherSchemesAreSaidToBeUnopenable) {
    t::TestWindow w;
    auto& app = Application::shared();
    std::vector<std::string> handed;
    bool opens = true;
    app.setURLOpener([&](const std::string& url) {
        handed.push_back(url);
        return opens;
    });
    struct Case {
        std::string url;
        bool handedOn;
        std::string said;  // the banner's text; empty: none
    } cases[] = {
        {"http://127.0.0.1:8080/files/通知.doc", true, ""},
        {"HTTPS://example.org/a", true, ""},
        {"file:///tmp/course.pdf", true, ""},
        {"telprompt://13800001111", false, "这台电脑不能拨打电话 13800001111"},
        {"tel:0288888119", false, "这台电脑不能拨打电话 0288888119"},
        {"mailto:a@b.cn", false, "没有能打开“mailto:”链接的程序：mailto:a@b.cn"},
        {"www.example.org", false, "不是可以打开的链接：www.example.org"},
    };
    for (const auto& c : cases) {
        handed.clear();
        if (auto* b = NotificationBanner::shownIn(w.window())) b->dismiss();
        EXPECT_EQ(app.openURL(c.url), c.handedOn) << c.url;
        EXPECT_EQ(handed.size(), c.handedOn ? 1u : 0u) << c.url;
        EXPECT_EQ(t::bannerText(), c.said.empty() ? "" : std::string(Application::kCannotOpenTitle) + "\n" + c.said)
            << c.url;
    }
    EXPECT_EQ(app.openedURLs().size(), std::size(cases));  // every one recorded

    // An opener that fails is said too (after the banner shown before).
    opens = false;
    if (auto* b = NotificationBanner::shownIn(w.window())) b->dismiss();
    EXPECT_FALSE(app.openURL("http://127.0.0.1/x"));
    EXPECT_EQ(t::bannerText(), std::string(Application::kCannotOpenTitle) + "\n桌面没有能打开它的程序：http://127.0.0.1/x");
    // Without an opener (headless) a link is only recorded.
    app.setURLOpener(nullptr);
    EXPECT_TRUE(app.openURL("http://127.0.0.1/y"));
    EXPECT_EQ(app.openedURLs().back(), "http://127.0.0.1/y");
}

// The desktop opener runs `xdg-open URL` from the PATH; a stand-in xdg-open
// that writes its arguments down shows what a browser would have been given.
TEST(UiApplicationTest, TheDesktopOpenerStartsXdgOpenWithTheUrlAndFailsWithoutIt) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("ui-opener-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path out = dir / "args";
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << out.string() << ".tmp' && /bin/mv '" << out.string() << ".tmp' '"
               << out.string() << "'\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", dir.c_str(), 1);
    EXPECT_TRUE(Application::desktopOpener("http://127.0.0.1/a b?x=1&y=$(id)"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string args;
    std::getline(std::ifstream(out), args);
    EXPECT_EQ(args, "http://127.0.0.1/a b?x=1&y=$(id)|");  // one argument, no shell in between

    fs::remove(dir / "xdg-open");
    EXPECT_FALSE(Application::desktopOpener("http://127.0.0.1/a"));
    ::setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(dir);
}

// A window shown on a desktop hands links to the desktop's opener; one the
// test set stays.
TEST(UiApplicationTest, AWindowOnADesktopInstallsTheDesktopOpenerUnlessOneIsSet) {
    testsupport::VirtualDisplay xserver;
    if (!xserver.start()) GTEST_SKIP() << "no Xvfb here";
    t::TestWindow w;
    auto& app = Application::shared();
    int calls = 0;
    app.setURLOpener([&](const std::string&) { return ++calls > 0; });
    {
        WindowHost host(w.window());
        ASSERT_TRUE(host.open("test"));
    }
    EXPECT_TRUE(app.openURL("http://127.0.0.1/z"));
    EXPECT_EQ(calls, 1);
    app.setURLOpener(nullptr);
    {
        WindowHost host(w.window());
        ASSERT_TRUE(host.open("test"));
    }
    EXPECT_TRUE(app.hasURLOpener());
    app.setURLOpener(nullptr);  // no browser from a test
}

}  // namespace
