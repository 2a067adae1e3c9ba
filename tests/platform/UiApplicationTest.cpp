// What the system stand-in does with local notifications (a banner the user
// can open) and with URLs handed to it (the desktop's opener, or a plain
// word when a scheme cannot be opened).
#include "os/RunLoop.h"
#include "ui/Application.h"
#include "ui/Button.h"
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
#include "testsupport/VirtualDisplay.h"

namespace {

using namespace ui;
namespace t = ui::testing;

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
    note.alertBody = "二号楼故障";
    LocalNotification second = app.presentLocalNotificationNow(note);
    EXPECT_EQ(t::bannerText(), std::string(Application::kNotificationTitle) + "\n一号楼三层火警");  // the newer one waits
    ASSERT_EQ(t::findAllByClass<NotificationBanner>().size(), 1u);
    auto* banner = t::findByClass<NotificationBanner>();
    EXPECT_GE(banner->frame().width(), 300);
    EXPECT_LE(banner->frame().maxY(), 80);

    ASSERT_TRUE(t::tapBanner());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, first.id);
    EXPECT_EQ(opened[0].second, Application::State::Inactive);  // as when opened from it
    EXPECT_EQ(app.applicationState(), Application::State::Active);
    EXPECT_EQ(t::bannerText(), std::string(Application::kNotificationTitle) + "\n二号楼故障");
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

// Two alarms in one second: the second waits for the first, and each shows
// for its whole time; a waiting one that is cancelled never shows.
TEST(UiApplicationTest, NotificationsThatComeTogetherShowOneAfterTheOtherEachForItsTime) {
    t::TestWindow w;
    auto& app = Application::shared();
    const std::string title = std::string(Application::kNotificationTitle) + "\n";
    auto present = [&](const std::string& body) {
        LocalNotification n;
        n.alertBody = body;
        return app.presentLocalNotificationNow(n);
    };
    present("一号楼火警");
    t::advance(0.5);
    present("二号楼故障");
    LocalNotification third = present("三号楼故障");
    present("四号楼火警");
    app.cancelLocalNotification(third.id);
    EXPECT_EQ(t::bannerText(), title + "一号楼火警");
    ASSERT_EQ(t::findAllByClass<NotificationBanner>().size(), 1u);
    t::advance(NotificationBanner::kShowSeconds - 0.5 - 0.1);
    EXPECT_EQ(t::bannerText(), title + "一号楼火警");
    t::advance(0.2);
    EXPECT_EQ(t::bannerText(), title + "二号楼故障");
    t::advance(NotificationBanner::kShowSeconds - 0.2);
    EXPECT_EQ(t::bannerText(), title + "二号楼故障");  // its own whole time
    t::advance(0.3);
    EXPECT_EQ(t::bannerText(), title + "四号楼火警");  // the cancelled one never showed
    ASSERT_EQ(t::findAllByClass<NotificationBanner>().size(), 1u);
    t::advance(NotificationBanner::kShowSeconds + 0.1);
    EXPECT_TRUE(t::bannerText().empty());

    // Cancelling them all takes the shown and the waiting ones.
    present("五号楼火警");
    present("六号楼故障");
    app.cancelAllLocalNotifications();
    EXPECT_TRUE(t::bannerText().empty());
    t::advance(NotificationBanner::kShowSeconds * 3);
    EXPECT_TRUE(t::bannerText().empty());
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
