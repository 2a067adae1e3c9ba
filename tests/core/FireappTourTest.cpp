// The fireapp program as scripts/run starts it: a tour without a display
// against the demo data logs the demo user in and writes the screens.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "peers/AddressService.h"
#include "peers/DemoCameras.h"
#include "peers/DemoPhotos.h"
#include "peers/PlatformServer.h"
#include "peers/ScanFixtures.h"
#include "peers/ServiceApplications.h"
#include "testsupport/TestHome.h"

namespace {

namespace fs = std::filesystem;

TEST(FireappTour, LogsTheDemoUserInAgainstTheDemoDataAndWritesEachScreen) {
    fs::path app = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "fireapp";
    if (!fs::exists(app)) GTEST_SKIP() << app << " is not built";
    testsupport::TestHome home;
    peers::PlatformServer server;
    std::vector<std::string> errors;
    ASSERT_GE(server.loadData(ZQ_PEERS_DATA_DIR, &errors), 2u);
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_TRUE(server.start());
    peers::AddressService::install(server);
    auto applications = peers::ServiceApplications::install(server, ZQ_PEERS_DATA_DIR);
    peers::DemoCameras cameras;
    ASSERT_TRUE(cameras.start());
    cameras.announce(server);
    std::string tour = home.path() + "/tour";
    std::string hostPort = server.hostPort();
    // The demo's site photos and tag codes, as scripts/run gives them.
    std::string photos = home.path() + "/photos", codes = home.path() + "/codes";
    ASSERT_FALSE(peers::DemoPhotos::write(photos, 3).empty());
    ASSERT_FALSE(peers::ScanFixtures::writeDemoTags(codes).empty());

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("ZQ_PHOTOS_DIR", photos.c_str(), 1);
        ::setenv("ZQ_CAMERA_DIR", codes.c_str(), 1);
        std::freopen("/dev/null", "w", stdout);
        execl(app.c_str(), app.c_str(), "--server", hostPort.c_str(), "--tour", tour.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the tour did not end by itself";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(fs::file_size(tour + "/01-login.png"), 10000u);
    EXPECT_TRUE(fs::exists(tour + "/01-login-keyboard.png"));
    EXPECT_TRUE(fs::exists(tour + "/02-after-login.png"));
    auto login = server.requestsTo("/service/");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].param("user"), "demo");
    EXPECT_EQ(server.requestsTo(peers::AddressService::kPath).size(), 1u);

    // Remote monitoring: fire alarms paged through, one opened with its floor plan and route,
    // then the alarms of one unit through the filter, which the demo data applies.
    for (const char* screen : {"03-fire-alarms", "04-fire-alarms-paged", "05-fire-record", "06-floor-plan", "07-route",
                               "08-fire-alarms-filtered"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    std::vector<peers::RecordedRequest> unfiltered, filtered;
    for (const auto& r : server.requestsTo("/port/fireinmation/demo/GetFireData/*/"))
        (r.param("search") == "," ? unfiltered : filtered).push_back(r);
    EXPECT_EQ(unfiltered.size(), 4u);  // three pages, and the first again when the video walk opens the group
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0].param("search"), "滨江大厦,");
    EXPECT_EQ(server.requestsTo("/port/fireinmation/*/FireData").size(), 1u);
    EXPECT_EQ(server.requestsTo("/img/monitoring/*").size(), 1u);

    // Networked units: by county and by a scanned tag, one unit's record and tabs, a building's
    // gateways, floor plan and components, practitioners and a plan; a product certified.
    for (const char* screen : {"units-01-unit-list", "units-02-unit-list-county", "units-03-unit-list-scanned",
                               "units-04-unit-record", "units-05-facilities", "units-07-building-record",
                               "units-11-component-list", "units-15-certification"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    auto scanned = server.requestsTo("/port/management/NetworkingUnits/1/");
    ASSERT_FALSE(scanned.empty());
    EXPECT_EQ(scanned.back().param("search"), ",,,ZQ-UNIT-0001,1");
    EXPECT_EQ(server.requestsTo("/port/certification/ZQ-TAG-01000/").size(), 1u);
    // Office: a service application filled from a scanned product tag, sent with its photo, listed,
    // and a finished one opened and evaluated.
    for (const char* screen : {"office-apply-form", "office-apply-records", "office-apply-detail",
                               "office-apply-evaluation"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    EXPECT_EQ(server.requestsTo("/port/certification/6901234567892/").size(), 0u);  // only the tag was read
    ASSERT_EQ(server.requestsTo("/port/myoffice/applyOnline").size(), 1u);
    EXPECT_EQ(server.requestsTo("/port/ImageUpload").size(), 1u);
    EXPECT_EQ(server.requestsTo("/port/myoffice/applyHisPut").size(), 1u);
    // News and knowledge: fire news paged, an article, centre news and the announcements;
    // the laws of one category and one law opened.
    for (const char* screen : {"training-news-list", "training-news-paged", "training-news-article",
                               "training-news-center", "training-news-announcements", "training-knowledge-laws",
                               "training-knowledge-filtered", "training-knowledge-law"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    EXPECT_EQ(server.requestsTo("/port/fireinformation/firenews/*/demo").size(), 3u);
    // The categories once for the knowledge walk and once more when the training walk opens the group.
    EXPECT_EQ(server.requestsTo("/port/fireinformation/laws/demo").size(), 2u);
    EXPECT_EQ(server.requestsTo("/port/train/rule/*/").size(), 1u);
    // Live video: the camera list, then the first camera live through the relay.
    for (const char* screen : {"video-01-camera-list", "video-02-live-player"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    EXPECT_EQ(server.requestsTo("/port/videocamera").size(), 1u);
    auto logins = cameras.relay().requests();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].sn, peers::DemoCameras::serial(0));
    EXPECT_GT(cameras.camera(0).framesSent(), 0u);
    // Training: courseware searched, opened and downloaded; a chapter tested, scored and its wrong answers browsed.
    for (const char* screen : {"training-course-list", "training-course-search", "training-course-detail",
                               "training-course-downloaded", "training-exam-directory", "training-exam-test",
                               "training-exam-score", "training-exam-wrong"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    EXPECT_EQ(server.requestsTo("/port/train/courseware/*/Read/").size(), 1u);
    EXPECT_EQ(server.requestsTo("/port/train/courseware/*/Download/").size(), 1u);
    EXPECT_EQ(server.requestsTo("/port/train/exam/*/1/").size(), 1u);
}

}  // namespace
