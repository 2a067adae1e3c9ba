// Position reporting of the app delegate: the cache, the report to the
// server while logged in, restarts after failures, and the fix source.
#include <atomic>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "CoreFixture.h"
#include "Common/BNetworkHelper.h"
#include "Model/UserLoginModel.h"
#include "os/LocationService.h"
#include "os/NotificationCenter.h"
#include "os/UserDefaults.h"
#include "peers/PlatformServer.h"
#include "testsupport/AfterActing.h"
#include "ui/testing/Driver.h"

namespace {

namespace t = ui::testing;

class AppDelegateLocationTest : public coretest::CoreTest {
protected:
    peers::PlatformServer server;
    std::vector<double> changes;  // loop times of "notify_location_changed"
    std::vector<double> reports;  // loop times at which a report was sent

    void SetUp() override {
        os::LocationService::resetService();
        ASSERT_TRUE(server.start());
        server.route("GET", "/port/phoneService", peers::Reply::json({{"returnCode", "0"}}));
        os::NotificationCenter::defaultCenter().addObserver(this, AppDelegate::kLocationChangedNotification,
                                                            [this](const os::Notification&) {
                                                                changes.push_back(os::RunLoop::main().now());
                                                            });
    }
    void TearDown() override {
        os::NotificationCenter::defaultCenter().removeObserver(this);
        os::LocationService::resetService();
        server.stop();
    }

    AppDelegate& start(const std::string& uid = "demo") {
        AppDelegate& app = launch();
        t::pump();  // the map service's permission starts the location service
        EXPECT_TRUE(app.locationService() && app.locationService()->isRunning());
        StaticModel::setServiceIP(server.baseUrl());
        auto login = std::make_shared<UserLoginModel>();
        login->setUID(uid);
        StaticModel::setUserLoginModel(login);
        return app;
    }

    // One fix a second until the loop's clock reads `until`.
    void fixesUntil(AppDelegate& app, double until, double latitude = 30.6598, double longitude = 104.0657) {
        // The loop's own advance keeps whole seconds exact.
        while (os::RunLoop::main().now() + 0.5 < until) {
            os::RunLoop::main().advance(1.0);
            const BNetworkHelper* before = app.networkHelper().get();
            app.locationService()->updateLocation(latitude, longitude);
            if (app.networkHelper().get() != before) {
                reports.push_back(os::RunLoop::main().now());
                // Each report reaches the server before the next one could cancel it.
                ASSERT_TRUE(server.waitForRequests(reports.size()));
            }
        }
    }
};

TEST_F(AppDelegateLocationTest, CacheEvery6sAndReportEvery31sOnlyWhileLoggedIn) {
    AppDelegate& app = start();
    auto& defaults = os::UserDefaults::standard();
    ASSERT_FALSE(defaults.boolForKey("login_status"));

    // The first update only starts the clocks.
    fixesUntil(app, 1);
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(defaults.hasKey("latitude"));

    // Logged out: cached every 6 s, the report clock moves on at 32 s but nothing is sent.
    fixesUntil(app, 40);
    EXPECT_EQ(changes, (std::vector<double>{7, 13, 19, 25, 31, 37}));
    EXPECT_TRUE(reports.empty());
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("latitude"), 30.6598);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("longitude"), 104.0657);

    // Logged in at 40 s: the first report waits for more than 30 s after 32 s.
    defaults.setBool(true, "login_status");
    fixesUntil(app, 100, 30.5, 104.25);
    EXPECT_EQ(reports, (std::vector<double>{63, 94}));
    EXPECT_EQ(changes.size(), 16u);
    EXPECT_DOUBLE_EQ(changes.back(), 97);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("latitude"), 30.5);

    auto sent = server.requestsTo("/port/phoneService");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].param("Phone"), R"({"UserName":"demo","Latitude":"30.500000", "Longitude":"104.250000"})");

    // Logged out again: no more reports.
    defaults.setBool(false, "login_status");
    fixesUntil(app, 140, 30.5, 104.25);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(AppDelegateLocationTest, TheAccountGoesIntoTheReportAsAnEscapedJsonString) {
    AppDelegate& app = start("de\"mo\\x");
    os::UserDefaults::standard().setBool(true, "login_status");
    fixesUntil(app, 33);
    ASSERT_EQ(reports.size(), 1u);
    auto sent = server.requestsTo("/port/phoneService");
    ASSERT_EQ(sent.size(), 1u);
    auto body = nlohmann::json::parse(sent[0].param("Phone"), nullptr, false);
    ASSERT_FALSE(body.is_discarded()) << sent[0].param("Phone");
    EXPECT_EQ(body["UserName"], "de\"mo\\x");
    EXPECT_EQ(body["Latitude"], "30.659800");
}

TEST_F(AppDelegateLocationTest, ALoginStatusLeftFromAnEndedProcessIsClearedAtLaunch) {
    os::UserDefaults::standard().setBool(true, "login_status");
    AppDelegate& app = start();
    EXPECT_FALSE(os::UserDefaults::standard().boolForKey("login_status"));
    fixesUntil(app, 70);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AppDelegateLocationTest, AFailureRestartsTheServiceAfterOneSecondEveryTime) {
    AppDelegate& app = start();
    fixesUntil(app, 10);
    auto& loc = *app.locationService();
    double cached = os::UserDefaults::standard().doubleForKey("latitude");
    for (int round = 0; round < 3; ++round) {
        int starts = loc.startCount();
        loc.failLocation("location unavailable");
        EXPECT_FALSE(loc.isRunning());
        // Fixes while stopped reach nobody; the cache keeps its value.
        t::advance(0.9);
        loc.updateLocation(1, 1);
        EXPECT_EQ(loc.startCount(), starts);
        t::advance(0.2);
        EXPECT_TRUE(loc.isRunning());
        EXPECT_EQ(loc.startCount(), starts + 1);
    }
    EXPECT_DOUBLE_EQ(os::UserDefaults::standard().doubleForKey("latitude"), cached);
}

TEST_F(AppDelegateLocationTest, FixesComeFromTheConfiguredTrackFile) {
    std::string path = home.path() + "/track.txt";
    std::ofstream(path) << "# a short walk\n30.60,104.00\n\n30.61 104.01\n30.62,104.02\n";
    os::LocationService::setTrackFile(path);
    AppDelegate& app = start();
    for (int i = 0; i < 8; ++i) os::RunLoop::main().advance(1.0);  // fixes at 1..8 s: cached at 7 s (the first fix of round 3)
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_DOUBLE_EQ(os::UserDefaults::standard().doubleForKey("latitude"), 30.60);
    EXPECT_DOUBLE_EQ(os::UserDefaults::standard().doubleForKey("longitude"), 104.00);
    auto last = os::LocationService::lastKnownLocation();
    ASSERT_TRUE(last);
    EXPECT_DOUBLE_EQ(last->latitude, 30.61);  // the fix at 8 s
    (void)app;
}

TEST(LocationTrack, ParsesFixesAndRejectsDamagedFiles) {
    struct Case {
        const char* text;
        bool ok;
        std::size_t fixes;
    } cases[] = {
        {"", true, 0},
        {"# only a comment\n\n", true, 0},
        {"30.5,104.1\r\n30.6\t104.2\n", true, 2},
        {"30.5,104.1\n30.6\n", false, 0},          // a missing longitude
        {"30.5,104.1,7\n", false, 0},              // one field too many
        {"91,104\n", false, 0},                    // outside the world
        {"abc,def\n", false, 0},
        {"30.5x,104\n", false, 0},
        {"nan,104\n", false, 0},
    };
    for (const auto& c : cases) {
        auto r = os::LocationService::parseTrack(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text;
        if (r.ok()) {
            EXPECT_EQ(r->size(), c.fixes) << c.text;
        } else {
            EXPECT_FALSE(r.error().empty());
        }
    }
    EXPECT_FALSE(os::LocationService::readTrack("/nonexistent/track.txt").ok());
}

// A report whose answer goes wrong after the server kept it: kept once, the
// console says the outcome is unknown and what is given up, and nothing goes
// again until the next report, with the position of its time.
class LocationReportKeptConnectionTest : public AppDelegateLocationTest {
protected:
    void SetUp() override {
        server.setKeepAlive(true);
        AppDelegateLocationTest::SetUp();
    }
};

TEST_F(LocationReportKeptConnectionTest, AReportWhoseAnswerGoesWrongIsKeptOnceAndLogged) {
    auto kept = std::make_shared<std::atomic<int>>(0);
    server.route("GET", "/port/phoneService", [kept](const peers::RecordedRequest&) {
        ++*kept;
        return peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}});
    });
    AppDelegate& app = start();
    os::UserDefaults::standard().setBool(true, "login_status");
    double until = 1;
    fixesUntil(app, until);
    int sent = 0;
    for (const auto& mode : testsupport::afterActing()) {
        SCOPED_TRACE(mode.name);
        mode.arm(server, "/port/phoneService");
        const std::size_t before = reports.size();
        // Up to the next report, which is the armed one.
        while (reports.size() == before) fixesUntil(app, until += 1);
        ++sent;
        ASSERT_TRUE(t::pumpUntil([&] { return app.reportNotes() == std::size_t(sent); }));
        EXPECT_NE(app.reportNote().find("结果未知"), std::string::npos) << app.reportNote();
        EXPECT_TRUE(testsupport::toldUnknown(mode, app.reportNote(), [](bool answered) {
            SendOutcome why;
            why.answered = answered;
            return AppDelegate::reportNoteOf(why);
        }));
        EXPECT_NE(app.reportNote().find("本次位置不再重发"), std::string::npos);
        EXPECT_EQ(kept->load(), sent);
        // Nothing more until the next report is due.
        fixesUntil(app, until += 29);
        EXPECT_EQ(server.requestsTo("/port/phoneService").size(), std::size_t(sent));
        EXPECT_EQ(kept->load(), sent);
    }
}

}  // namespace
