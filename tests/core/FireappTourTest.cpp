// The fireapp program as scripts/run starts it: a tour without a display
// against the demo data logs the demo user in and writes the screens.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peers/AddressService.h"
#include "peers/DemoCameras.h"
#include "peers/DemoPhotos.h"
#include "peers/PlatformServer.h"
#include "peers/StatisticsRoutes.h"
#include "peers/SupervisionRoutes.h"
#include "peers/WorkItemResults.h"
#include "peers/ScanFixtures.h"
#include "peers/SentOfficeRecords.h"
#include "peers/ServiceApplications.h"
#include "peers/ServiceJobReports.h"
#include "peers/UnitApplications.h"
#include "testsupport/Paths.h"
#include "testsupport/TestHome.h"

namespace {

namespace fs = std::filesystem;

// The demo peers as scripts/run starts them, and a tour of the fireapp
// program against them without a display (extra environment: name, value).
struct DemoTour {
    testsupport::TestHome home;
    peers::PlatformServer server;
    std::shared_ptr<peers::ServiceApplications> applications;
    std::shared_ptr<peers::UnitApplications> unitApplications;
    std::shared_ptr<peers::SupervisionRoutes> supervision;
    std::shared_ptr<peers::StatisticsRoutes> statistics;
    std::shared_ptr<peers::SentOfficeRecords> officeRecords;
    std::shared_ptr<peers::ServiceJobReports> serviceJobs;
    std::shared_ptr<peers::WorkItemResults> workItems;
    peers::DemoCameras cameras;
    std::string tour = home.path() + "/tour";
    int status = 0;

    void run(const fs::path& app, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::vector<std::string> errors;
        ASSERT_GE(server.loadData(peers::demoDataDir(), &errors), 2u);
        ASSERT_TRUE(errors.empty()) << errors.front();
        ASSERT_TRUE(server.start());
        peers::AddressService::install(server);
        applications = peers::ServiceApplications::install(server, peers::demoDataDir());
        unitApplications = peers::UnitApplications::install(server, peers::demoDataDir());
        // After the photo routes of the other forms: it takes the inspections' own.
        supervision = peers::SupervisionRoutes::install(server);
        statistics = peers::StatisticsRoutes::install(server, supervision);
        officeRecords = peers::SentOfficeRecords::install(server, peers::demoDataDir());
        serviceJobs = peers::ServiceJobReports::install(server);
        // Work items sent show "已提交" in their order's list, as the demo server has it.
        workItems = peers::WorkItemResults::install(server, peers::demoDataDir());
        ASSERT_TRUE(cameras.start());
        cameras.announce(server);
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
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            std::freopen((home.path() + "/tour.log").c_str(), "w", stdout);
            execl(app.c_str(), app.c_str(), "--server", hostPort.c_str(), "--tour", tour.c_str(), nullptr);
            _exit(127);
        }
        // Every area of the tour, on a small busy machine.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                FAIL() << "the tour did not end by itself";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::vector<std::string> logLines() {
        std::ifstream log(home.path() + "/tour.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }
};

fs::path fireappPath() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "fireapp"; }

TEST(FireappTour, LogsTheDemoUserInAgainstTheDemoDataAndWritesEachScreen) {
    fs::path app = fireappPath();
    if (!fs::exists(app)) GTEST_SKIP() << app << " is not built";
    DemoTour run;
    run.run(app);
    if (HasFatalFailure()) return;
    auto& server = run.server;
    auto& cameras = run.cameras;
    auto& home = run.home;
    const std::string& tour = run.tour;
    const int status = run.status;
    auto& unitApplications = run.unitApplications;
    auto& supervision = run.supervision;
    auto& serviceJobs = run.serviceJobs;
    auto& workItems = run.workItems;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(fs::file_size(tour + "/01-login.png"), 10000u);
    // Every picture was taken settled: no toast of a screen before, nothing caught mid-blink.
    {
        std::ifstream log(home.path() + "/tour.log");
        int pictures = 0;
        for (std::string line; std::getline(log, line);) {
            pictures += line.rfind("tour: wrote ", 0) == 0;
            EXPECT_EQ(line.find(" keeps its toast"), std::string::npos) << line;
            EXPECT_EQ(line.find(" is mid-blink"), std::string::npos) << line;
        }
        EXPECT_GT(pictures, 80);
    }
    EXPECT_TRUE(fs::exists(tour + "/01-login-keyboard.png"));
    EXPECT_TRUE(fs::exists(tour + "/02-after-login.png"));
    auto login = server.requestsTo("/service/");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].param("user"), "demo");
    EXPECT_EQ(server.requestsTo(peers::AddressService::kPath).size(), 1u);

    // Remote monitoring: fire alarms paged through, one opened with its floor plan and route,
    // then the alarms of one unit through the filter, which the demo data applies.
    for (const char* screen : {"03-fire-alarms", "04-fire-alarms-paged", "05-fire-record", "06-floor-plan", "07-route",
                               "08-fire-alarms-filtered", "09-inspection-online", "10-inspection-offline"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    std::vector<peers::RecordedRequest> unfiltered, filtered;
    for (const auto& r : server.requestsTo("/port/fireinmation/demo/GetFireData/*/"))
        (r.param("search") == "," ? unfiltered : filtered).push_back(r);
    // Three pages, and the first again each time a later walk opens the group
    // (the video walk, and the walk through its other pages).
    EXPECT_EQ(unfiltered.size(), 5u);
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
    // (The notification picker lists the units too, later.)
    EXPECT_TRUE(std::any_of(scanned.begin(), scanned.end(),
                            [](const auto& r) { return r.param("search") == ",,,ZQ-UNIT-0001,1"; }));
    EXPECT_EQ(server.requestsTo("/port/certification/ZQ-TAG-01000/").size(), 1u);
    // Unit applications: a new unit with its site plan and two photos, the records, one detail.
    for (const char* screen : {"units-apply-form", "units-apply-form-photos", "units-apply-records",
                               "units-apply-record-detail"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    ASSERT_EQ(unitApplications->applications().size(), 1u);
    EXPECT_EQ(unitApplications->applications()[0].photos.size(), 2u);
    EXPECT_FALSE(unitApplications->applications()[0].sitePlan.empty());
    // Office: a service application filled from a scanned product tag, sent with its photo, listed,
    // and a finished one opened and evaluated.
    for (const char* screen : {"office-apply-form", "office-apply-records", "office-apply-detail",
                               "office-apply-evaluation"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    EXPECT_EQ(server.requestsTo("/port/certification/6901234567892/").size(), 0u);  // only the tag was read
    ASSERT_EQ(server.requestsTo("/port/myoffice/applyOnline").size(), 1u);
    auto uploads = [&](const std::string& type) {  // the photos of every form go there
        std::size_t n = 0;
        for (const auto& r : server.requestsTo("/port/ImageUpload")) {
            auto info = nlohmann::json::parse(r.param("info"), nullptr, false);
            n += info.is_object() && info.value("Type", "") == type;
        }
        return n;
    };
    EXPECT_EQ(uploads("1"), 1u);
    EXPECT_EQ(server.requestsTo("/port/myoffice/applyHisPut").size(), 1u);
    // Complaints and attendance: a complaint filed with a photo and listed, one in progress and an
    // accepted one opened; a check-in with a photo sent and listed, one opened.
    for (const char* screen : {"office-complaint-form", "office-complaint-records", "office-complaint-visits",
                               "office-complaint-accepted", "office-attendance-form", "office-attendance-records",
                               "office-attendance-detail"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    EXPECT_EQ(server.requestsTo("/port/complaint/Commit").size(), 1u);
    EXPECT_EQ(server.requestsTo("/port/AttendancePut").size(), 1u);
    EXPECT_EQ(uploads("2"), 1u);
    EXPECT_EQ(uploads("10"), 1u);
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
    // An inspection answered with a deadline and two photos and submitted; a task
    // saved on the device waiting in the online list; the submitted one's details.
    for (const char* screen : {"inspection-11-form", "inspection-12-form-photos", "inspection-13-submitted",
                               "inspection-14-saved", "inspection-15-detail", "inspection-16-detail-result"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    auto records = supervision->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->second["Jieguo"], "责令限期改正");
    ASSERT_EQ(supervision->photos().size(), 2u);
    EXPECT_EQ(supervision->photos()[0].description, "室内消火栓 \"无水带\"");
    // The record lists each photo with its own description in the form's order (the
    // last photo came first), the two hazards answered and counted, a week to mend them.
    const auto& record = records.begin()->second;
    EXPECT_EQ(record["ImageDescription"], "灭火器压力不足,室内消火栓 \"无水带\"");
    EXPECT_EQ(record.value("EditText_num", ""), "2");
    EXPECT_EQ(record.value("Contact", "").rfind("不合格Φ压力表 指针偏低Φ不合格Φ箱内无水带", 0), 0u);
    EXPECT_EQ(record.value("EditText_time", ""),
              peers::SupervisionRoutes::addDays(peers::SupervisionRoutes::localToday(), 7));
    // Notifications: sent to two roles and to picked units, the sent and received lists, one opened.
    for (const char* screen : {"office-notify-compose", "office-notify-picker", "office-notify-sent",
                               "office-notify-received", "office-notify-detail"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    auto notices = server.requestsTo("/port/myoffice/OnlineNotification");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].param("PutData").find("\"type\":\"主管部门人员\""), std::string::npos);
    EXPECT_NE(notices[1].param("PutData").find("\"type\":\"自定义\""), std::string::npos);
    {
        // The sent list shows no title twice: the tour's own are not the demo's.
        std::ifstream in(fs::path(peers::demoDataDir()) / "routes" / "office-notifications.json");
        std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::set<std::string> titles;
        for (const auto& r : notices) {
            auto data = nlohmann::json::parse(r.param("PutData"), nullptr, false);
            std::string title = data.is_object() ? data.value("title", "") : "";
            EXPECT_FALSE(title.empty()) << r.param("PutData");
            EXPECT_EQ(demo.find("\"" + title + "\""), std::string::npos) << title;
            titles.insert(title);
        }
        EXPECT_EQ(titles.size(), notices.size());
    }
    std::size_t marks = 0;
    for (const auto& r : server.requestsTo("/port/myoffice/BenotificationRecord")) marks += r.hasParam("id");
    EXPECT_EQ(marks, 1u);
    // Maintenance: the orders, an order's overview and items, a part item checked and sent
    // with a photo, the counters afterwards, a placement item with an error.
    for (const char* screen : {"maintenance-01-orders", "maintenance-02-overview", "maintenance-03-items",
                               "maintenance-04-check-item", "maintenance-05-overview-counted",
                               "maintenance-06-placement"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    EXPECT_EQ(server.requestsTo("/jd/weihu/bujian/WH20261201/").size(), 1u);
    EXPECT_EQ(workItems->submitted(), std::vector<std::string>{"WX0001"});
    // Service jobs: the list, a job with its picture and route, its report with a record, a consumable and a photo.
    for (const char* screen : {"service-01-jobs", "service-02-detail", "service-03-route", "service-04-execution"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    auto jobReports = serviceJobs->reports();
    ASSERT_EQ(jobReports.size(), 1u);
    EXPECT_EQ(jobReports[0]["No"], "FW20261201");
    EXPECT_EQ(jobReports[0]["ProductName"], "电源板");
    EXPECT_EQ(jobReports[0]["Duration"], "95");
    std::size_t jobPhotos = 0;
    for (const auto& r : server.requestsTo("/port/ImageUpload"))
        jobPhotos += r.param("info").find("\"Serverid\":\"FW20261201\"") != std::string::npos;
    EXPECT_EQ(jobPhotos, 1u);
    // Training: courseware searched, opened and downloaded; a chapter tested, scored and its wrong answers browsed.
    for (const char* screen : {"training-course-list", "training-course-search", "training-course-detail",
                               "training-course-downloaded", "training-exam-directory", "training-exam-test",
                               "training-exam-score", "training-exam-wrong"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    EXPECT_EQ(server.requestsTo("/port/train/courseware/*/Read/").size(), 1u);
    EXPECT_EQ(server.requestsTo("/port/train/courseware/*/Download/").size(), 1u);
    EXPECT_EQ(server.requestsTo("/port/train/exam/*/1/").size(), 1u);
    // Statistics: supervision tasks of a county, two inspectors and dates, a task's
    // details to its inspector, the centre variant, a monthly work statistic as list
    // and bar chart, the patrol tasks.
    for (const char* screen : {"statistics-01-supervision", "statistics-02-picker", "statistics-03-detail",
                               "statistics-03-detail-inspector", "statistics-04-centre", "statistics-05-work",
                               "statistics-06-result", "statistics-07-bar-chart", "statistics-08-patrol"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
    // The county's pages (the query's and the pull-up's) carry the two
    // inspectors of one name and the query's dates.
    std::vector<nlohmann::json> county;
    for (const auto& r : server.requestsTo("/jd/dc/TaskQuery")) {
        auto info = nlohmann::json::parse(r.param("info"), nullptr, false);
        if (info.is_object() && info.value("Counties", "") == "锦江区") county.push_back(info);
    }
    ASSERT_EQ(county.size(), 2u);
    for (const auto& info : county) {
        EXPECT_EQ(info.value("Censor", ""), "P01,P03");
        EXPECT_FALSE(info.value("WorkdtB", "").empty());
    }
    EXPECT_EQ(county.back().value("pno", ""), "2");
    // The push inbox while the store cannot save: the strip on the menu, the
    // note in the inbox, then the alarms stored.
    for (const char* screen : {"push-01-store-cannot-save", "push-02-inbox-store-cannot-save", "push-03-inbox-stored"})
        EXPECT_TRUE(fs::exists(tour + "/" + screen + ".png")) << screen;
}

// Every screen class of the app (a view controller, directly or through
// another of the app's classes), by the declarations of its headers, each
// with the app's classes derived from it.
std::map<std::string, std::set<std::string>> appScreenClasses() {
    const fs::path app = fs::path(testsupport::fixturesDir()) / ".." / ".." / "app";
    const std::regex declaration(R"(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+([\w:]+))");
    std::map<std::string, std::string> baseOf;
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
        if (entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator m(text.begin(), text.end(), declaration), end; m != end; ++m)
            baseOf[(*m)[1]] = (*m)[2];
    }
    auto isScreen = [&](std::string c) {
        for (int depth = 0; depth < 16 && baseOf.count(c); ++depth) {
            c = baseOf[c];
            if (c.rfind("ui::", 0) == 0) return c.size() > 10 && c.compare(c.size() - 10, 10, "Controller") == 0;
        }
        return false;
    };
    std::map<std::string, std::set<std::string>> screens;
    for (const auto& [c, base] : baseOf)
        if (isScreen(c)) screens[c].insert(c);
    for (const auto& [c, base] : baseOf) {
        if (!screens.count(c)) continue;
        for (std::string b = base; screens.count(b); b = baseOf[b]) screens[b].insert(c);
    }
    return screens;
}

// The pages the tour shows as one of its picture's screens ("tour: screen NAME shows A B").
std::set<std::string> screensShown(const std::vector<std::string>& lines) {
    std::set<std::string> shown;
    for (const auto& line : lines) {
        const auto at = line.find(" shows ");
        if (line.rfind("tour: screen ", 0) != 0 || at == std::string::npos) continue;
        std::istringstream names(line.substr(at + 7));
        for (std::string name; names >> name;) shown.insert(name);
    }
    return shown;
}

// A strip tour that named no control out of reach, ended well and wrote its pictures.
void expectEveryControlInReach(DemoTour& run) {
    int pictures = 0;
    for (const auto& line : run.logLines()) {
        pictures += line.rfind("tour: wrote ", 0) == 0;
        EXPECT_EQ(line.rfind("tour: unreachable in ", 0), std::string::npos) << line;
    }
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_GT(pictures, 80);
}

// Every screen of the app, shown by the tour with the push store's strip
// coming over the screen as it stands: every control stays inside the
// window, clear of the navigation bar, the tab strip and the strip itself,
// and within the content its scroll view scrolls to. The pictures of a few go to the shots.
TEST(FireappTour, WithThePushStoreStripEveryControlOfEveryScreenStaysInReach) {
    fs::path app = fireappPath();
    if (!fs::exists(app)) GTEST_SKIP() << app << " is not built";
    DemoTour run;
    run.run(app, {{"ZQ_TOUR_STRIP", "1"}});
    if (HasFatalFailure()) return;
    expectEveryControlInReach(run);
    // The tour shows every screen the app has: each class, or one derived from it.
    const auto screens = appScreenClasses();
    EXPECT_GT(screens.size(), 60u);
    const auto shown = screensShown(run.logLines());
    for (const auto& [screen, kinds] : screens)
        EXPECT_TRUE(std::any_of(kinds.begin(), kinds.end(), [&](const std::string& k) { return shown.count(k) > 0; }))
            << screen << " is shown by no picture of the tour";
    std::error_code ec;
    fs::create_directories(testsupport::shotsDir(), ec);
    for (const char* screen : {"video-02-live-player", "units-15-certification", "service-04-execution",
                               "maintenance-02-overview", "inspection-11-form", "office-complaint-form",
                               "03-fire-alarms"}) {
        const fs::path from = fs::path(run.tour) / (std::string(screen) + ".png");
        EXPECT_TRUE(fs::exists(from)) << screen;
        fs::copy_file(from, fs::path(testsupport::shotsDir()) / (std::string("strip_tour_") + screen + ".png"),
                      fs::copy_options::overwrite_existing, ec);
    }
}

// The same with the window narrower than the screen: a screen that takes its
// width from the screen rather than its own view leaves controls out of the
// window or past its content.
TEST(FireappTour, InAWindowNarrowerThanTheScreenEveryControlStaysInReach) {
    fs::path app = fireappPath();
    if (!fs::exists(app)) GTEST_SKIP() << app << " is not built";
    DemoTour run;
    run.run(app, {{"ZQ_TOUR_STRIP", "1"}, {"ZQ_TOUR_WIDTH", "300"}});
    if (HasFatalFailure()) return;
    expectEveryControlInReach(run);
}

}  // namespace
