#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "Common/BNetworkHelper.h"
#include "Model/StaticModel.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/RunLoop.h"
#include "peers/PlatformServer.h"
#include "peers/SupervisionRoutes.h"
#include "testsupport/AfterActing.h"
#include "supervision/SuperisePhotoFiles.h"
#include "supervision/SuperiseUpload.h"
#include "testsupport/ChildTest.h"
#include "testsupport/TestHome.h"
#include "ui/Image.h"


namespace {

using peers::SupervisionRoutes;
using Step = SuperiseUpload::Step;

const std::vector<std::string> kDescriptions = {"门口\"消防栓\"损坏", "A&B+C=D #1", "走廊, 堆物 "};

// A result saved on the device with `photos` photo files, as the form's offline save writes it.
SuperiseTask saveResult(SuperviseOffline& store, const std::string& id, int photos) {
    std::vector<std::string> paths, times, descriptions;
    for (int i = 0; i < photos; ++i) {
        auto image = ui::Image::create({40, 30}, 1.0, ui::Color(0.2 * i, 0.5, 1.0 - 0.2 * i));
        auto path = SuperisePhotoFiles::saveImage(*image, "20261212100000");
        EXPECT_TRUE(path.ok());
        paths.push_back(path.value());
        times.push_back("2026-12-12 10:0" + std::to_string(i) + ":00");
        descriptions.push_back(kDescriptions[i % kDescriptions.size()]);
    }
    SuperiseTask task({{"TaskId", id},
                       {"InspectionResults", "责令限期改正"},
                       {"EditText_time", "2026-12-30"},
                       {"Chuli", "当场 整改  两处"},
                       {"Content", "合格Φ压力 正常Ω不合格Φ无"},
                       {"CheckType", "日常检查"},
                       {"Dangchang", "1"},
                       {"Qita", "无 其他"},
                       {"LxImageUrl", SuperisePhotoFiles::joinList(paths)},
                       {"Imagetime", SuperisePhotoFiles::joinList(times)},
                       {"ImageDescription", SuperisePhotoFiles::joinList(descriptions)},
                       {"Status", SuperiseTask::kPending}});
    EXPECT_TRUE(store.update(task));
    return store.selectById(id);
}

// The photo files kept for the form (without their upload copies), or every
// JPEG file there is (with them).
std::vector<std::string> photoFiles(bool withCopies = false) {
    std::vector<std::string> out;
    auto names = os::FileManager::contentsOfDirectory(os::AppHome::documents());
    if (names)
        for (const auto& n : names.value())
            if (n.ends_with(".jpg") && (withCopies || !n.ends_with(".upload.jpg"))) out.push_back(n);
    return out;
}

struct Outcome {
    bool done = false;
    bool ok = false;
    std::string message;
    std::vector<std::string> notices;
};

class CommitTest : public testsupport::HomeTest {
protected:
    CommitTest() {
        EXPECT_TRUE(server.start());
        routes = SupervisionRoutes::install(server);
        StaticModel::setServiceIP(server.baseUrl());
        store->setUserName("alice");
    }
    ~CommitTest() override {
        server.stop();
        StaticModel::reset();
    }
    Outcome run(const std::shared_ptr<SuperiseUpload>& upload, double pause = 3.0) {
        Outcome out;
        upload->setNotice([&](const std::string& m) { out.notices.push_back(m); });
        upload->start([&](bool ok, const std::string& message) {
            out.done = true;
            out.ok = ok;
            out.message = message;
        });
        auto& loop = os::RunLoop::main();
        for (int i = 0; i < 20 && !out.done; ++i) {
            std::size_t notices = out.notices.size();
            loop.runUntil([&] { return out.done || out.notices.size() > notices; }, 20);
            if (!out.done) loop.advance(pause);  // the retry pause, on the test's clock
        }
        EXPECT_TRUE(out.done);
        return out;
    }

    peers::PlatformServer server;
    std::shared_ptr<SupervisionRoutes> routes;
    std::shared_ptr<SuperviseOffline> store = std::make_shared<SuperviseOffline>();
};

TEST_F(CommitTest, RecordKeepsBlanksThenPhotosGoLastFirstWithTheirDescriptionsWhole) {
    saveResult(*store, "T1", 3);
    auto upload = SuperiseUpload::create(store, "T1");
    upload->setExtras({"督查", "ORG9"});
    Outcome out = run(upload);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.message, "提交成功");

    auto records = routes->records();
    ASSERT_EQ(records.count("T1"), 1u);
    const auto& r = records["T1"];
    EXPECT_EQ(r.size(), 22u + 1u);  // the peer adds ImageUrl
    EXPECT_EQ(r["Jieguo"], "责令限期改正");
    EXPECT_EQ(r["Chuli"], "当场 整改  两处");
    EXPECT_EQ(r["Contact"], "合格Φ压力 正常Ω不合格Φ无");
    // The photos came last first: the record lists each photo with its own
    // description and time, in the form's order.
    EXPECT_EQ(r["Imagetime"], "2026-12-12 10:00:00,2026-12-12 10:01:00,2026-12-12 10:02:00");
    EXPECT_EQ(r["ImageDescription"], "门口\"消防栓\"损坏,A&B+C=D #1,走廊， 堆物 ");
    EXPECT_EQ(r["Qixian"], "2026-12-30");
    EXPECT_EQ(r["Name"], "alice");
    EXPECT_EQ(r["WorkType"], "督查");
    EXPECT_EQ(r["orgid"], "ORG9");
    EXPECT_EQ(r["Zhaopian"], "");

    auto photos = routes->photos();
    ASSERT_EQ(photos.size(), 3u);
    EXPECT_EQ(photos[0].description, "走廊， 堆物 ");
    EXPECT_EQ(photos[1].description, "A&B+C=D #1");
    EXPECT_EQ(photos[2].description, "门口\"消防栓\"损坏");
    EXPECT_EQ(photos[0].time, "2026-12-12 10:02:00");
    EXPECT_EQ(photos[0].owner, "T1");
    std::string urls = r["ImageUrl"];
    EXPECT_EQ(std::count(urls.begin(), urls.end(), ','), 2);
    EXPECT_TRUE(urls.starts_with(server.baseUrl() + "supervision/photo/"));
    // The detail pairs the n-th address with the n-th description: photo 1.jpg
    // (the first to come) is the corridor, the form's last.
    EXPECT_TRUE(urls.starts_with(server.baseUrl() + "supervision/photo/3.jpg,"));
    EXPECT_TRUE(urls.ends_with("supervision/photo/1.jpg"));

    EXPECT_TRUE(store->selectById("T1").empty());
    EXPECT_FALSE(store->uploadState("T1"));
    EXPECT_TRUE(photoFiles(true).empty());
}

TEST_F(CommitTest, ARefusedOrFailedRecordKeepsTheRowAndItsPhotos) {
    struct Case {
        SupervisionRoutes::Fault fault;
        std::string message;
        bool unsettled;  // no answer that could be read: the record may be on the server
    };
    for (Case c : {Case{SupervisionRoutes::Fault::RefuseCommit, "提交数据失败", false},
                   Case{SupervisionRoutes::Fault::NotJson, SuperiseUpload::outcomeUnknown(true), true},
                   Case{SupervisionRoutes::Fault::Drop, SuperiseUpload::outcomeUnknown(false), true}}) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        SuperiseTask saved = saveResult(*store, "T2", 2);
        routes->setFault(c.fault);
        Outcome out = run(SuperiseUpload::create(store, "T2"));
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.message, c.message);
        EXPECT_EQ(store->unsettledRecord("T2").has_value(), c.unsettled);
        EXPECT_EQ(store->selectById("T2"), saved);
        EXPECT_FALSE(store->uploadState("T2"));
        EXPECT_EQ(photoFiles().size(), 2u);
        EXPECT_TRUE(routes->photos().empty());
        for (const auto& f : photoFiles()) SuperisePhotoFiles::deleteFile(os::AppHome::documents() + "/" + f);
    }
    EXPECT_TRUE(routes->records().empty());
}

// What the person reads of a record whose outcome is unknown says whether an
// answer came: none (the connection closed, cut mid-reply) or one that could
// not be read (a page, cut JSON, JSON without the envelope, an error page).
TEST_F(CommitTest, AnUnknownOutcomeSaysWhetherAnAnswerCameOrCouldNotBeRead) {
    struct Case {
        const char* name;
        peers::Reply reply;
        bool answered;
    };
    const Case cases[] = {
        {"an HTML page, 200", peers::Reply::text("<html><body>OK</body></html>", "text/html"), true},
        {"JSON cut short, 200", peers::Reply::text(R"({"returnCode":"0","retu)", "application/json"), true},
        {"an empty body, 200", peers::Reply::text("", "text/plain"), true},
        {"JSON without the envelope", peers::Reply::json({{"id", "5"}}), true},
        {"an HTML error page, 502", peers::Reply::text("<html>Bad Gateway</html>", "text/html", 502), true},
        {"the connection closed", peers::Reply::drop(), false},
        {"the connection cut mid-reply", peers::Reply::cutOff(R"({"returnCode":"0"})"), false},
    };
    SuperiseTask saved = saveResult(*store, "T5", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", "/port/mytask/onlinework*", c.reply);
        Outcome out = run(SuperiseUpload::create(store, "T5"));
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.message, SuperiseUpload::outcomeUnknown(c.answered));
        EXPECT_NE(out.message.find(c.answered ? "服务器的答复无法识别" : "未收到服务器答复"), std::string::npos);
        EXPECT_TRUE(store->unsettledRecord("T5"));
        EXPECT_EQ(store->selectById("T5"), saved);
    }
    EXPECT_TRUE(routes->records().empty());
}

// An answer whose code is neither "0" nor plainly a refusal says no more
// than no answer: the record stays unsettled and goes again as it was.
TEST_F(CommitTest, ACodeThatIsNotPlainlyARefusalLeavesTheRecordUnsettled) {
    const nlohmann::json odd[] = {0, nullptr, true, nlohmann::json::array({"0"}), {{"code", "0"}}, "0 ", ""};
    std::atomic<std::size_t> answered = 0;  // on the server's thread
    server.route("POST", "/port/mytask/onlinework*", [&](const peers::RecordedRequest&) {
        if (answered == std::size(odd)) return peers::Reply::passOn();
        return peers::Reply::json({{"returnCode", odd[answered++]}, {"returnMsg", "失败"}});
    });
    SuperiseTask saved = saveResult(*store, "T4", 2);
    std::optional<std::string> sent;
    for (const auto& code : odd) {
        SCOPED_TRACE(code.dump());
        Outcome out = run(SuperiseUpload::create(store, "T4"));
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.message, SuperiseUpload::outcomeUnknown(true));
        ASSERT_TRUE(store->unsettledRecord("T4"));
        if (!sent) sent = store->unsettledRecord("T4");
        EXPECT_EQ(store->unsettledRecord("T4"), sent);
        EXPECT_EQ(store->selectById("T4"), saved);
        EXPECT_EQ(photoFiles().size(), 2u);
    }
    EXPECT_EQ(answered, std::size(odd));
    EXPECT_TRUE(routes->records().empty());
    EXPECT_TRUE(routes->photos().empty());

    // The server answers plainly: the same record goes, then its photos.
    Outcome out = run(SuperiseUpload::create(store, "T4"));
    EXPECT_TRUE(out.ok);
    ASSERT_EQ(routes->records().count("T4"), 1u);
    EXPECT_EQ(routes->commits(), 1);
    EXPECT_EQ(routes->photos().size(), 2u);
    EXPECT_TRUE(store->selectById("T4").empty());
}

TEST_F(CommitTest, ARefusedPhotoIsRetriedABoundedNumberOfTimesThenOnlyWhatIsLeftGoesUp) {
    saveResult(*store, "T3", 3);
    auto upload = SuperiseUpload::create(store, "T3");
    upload->setRetry(3, 2.0);
    // The last slot goes up; from the second on, the server refuses each.
    upload->setStepReport([&](Step step, int left) {
        if (step == Step::FileDeleted && left == 2) routes->setFault(SupervisionRoutes::Fault::RefuseCommit, 100);
    });
    Outcome out = run(upload, 2.0);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, SuperiseUpload::kPhotosKept);
    EXPECT_EQ(out.notices, std::vector<std::string>(2, "提交图片失败,继续尝试"));
    EXPECT_EQ(routes->photos().size(), 1u);
    EXPECT_EQ(routes->commits(), 1);
    EXPECT_EQ(*store->uploadState("T3"), (SuperviseOffline::UploadState{true, 2}));
    EXPECT_TRUE(store->selectById("T3").isPending());
    EXPECT_EQ(photoFiles().size(), 2u);

    // A later submit sends only the two photos left, not the record again.
    routes->setFault(SupervisionRoutes::Fault::None, 0);
    auto again = SuperiseUpload::create(store, "T3");
    Outcome second = run(again);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(routes->commits(), 1);
    ASSERT_EQ(routes->photos().size(), 3u);
    EXPECT_EQ(routes->photos()[2].description, "门口\"消防栓\"损坏");
    EXPECT_TRUE(store->selectById("T3").empty());
    EXPECT_TRUE(photoFiles(true).empty());
}

// A missing task is no crash; a photo whose file is gone is never passed
// over: before the record goes nothing goes and the row stays as it was.
// A server that keeps its connections, as a web server does, loses the
// answer to the record after storing it (or a gateway answers in its place). The task list was read first, as
// its screen does, so a kept connection was there for the HTTP library to
// send the record again on: the record reached the server once, the outcome
// is unknown, and the next upload settles it and sends the photo once.
TEST_F(CommitTest, ARecordWhoseAnswerGoesWrongAfterActingReachedTheServerOnce) {
    server.stop();
    server.setKeepAlive(true);
    ASSERT_TRUE(server.start());
    StaticModel::setServiceIP(server.baseUrl());
    auto list = BNetworkHelper::create();
    bool listed = false;
    list->getWithUrl(server.baseUrl() + "port/mytask/onlinework/alice", {}, 20,
                     [&](const std::optional<std::string>&, bool ok, const std::string&) { listed = ok; });
    ASSERT_TRUE(os::RunLoop::main().runUntil([&] { return listed; }, 20));

    // Every way the answer goes wrong after the server stored it: lost on the
    // kept connection, a gateway's 502 or 504, a page, a cut gzip reply.
    int row = 0;
    for (const auto& mode : testsupport::afterActing()) {
        SCOPED_TRACE(mode.name);
        const std::string task = "T6-" + std::to_string(++row);
        saveResult(*store, task, 1);
        const int commits = routes->commits();
        const std::size_t sent = server.requestsTo("/port/mytask/onlinework/").size();
        const std::size_t photos = routes->photos().size();
        const int uploads = routes->photoUploads();
        mode.arm(server, "/port/mytask/onlinework/");
        Outcome out = run(SuperiseUpload::create(store, task));
        EXPECT_FALSE(out.ok);
        if (mode.eitherWhy)
            EXPECT_TRUE(out.message == SuperiseUpload::outcomeUnknown(true) ||
                        out.message == SuperiseUpload::outcomeUnknown(false))
                << out.message;
        else
            EXPECT_EQ(out.message, SuperiseUpload::outcomeUnknown(mode.answered));
        EXPECT_EQ(routes->commits(), commits + 1);
        EXPECT_EQ(server.requestsTo("/port/mytask/onlinework/").size(), sent + 1);
        EXPECT_TRUE(store->unsettledRecord(task));
        EXPECT_EQ(routes->photos().size(), photos);

        out = run(SuperiseUpload::create(store, task));
        EXPECT_TRUE(out.ok) << out.message;
        EXPECT_EQ(routes->records().count(task), 1u);
        EXPECT_EQ(routes->photos().size(), photos + 1);
        EXPECT_EQ(routes->photoUploads(), uploads + 1);
        EXPECT_TRUE(store->selectById(task).empty());
        EXPECT_FALSE(store->unsettledRecord(task));
    }
}

// A photo whose answer goes wrong after the server kept it: kept once, the
// upload ends saying the outcome is unknown with the photo kept, and nothing
// goes again by itself; the person's next upload sends it (it was told so).
TEST_F(CommitTest, APhotoWhoseAnswerGoesWrongAfterActingIsKeptOnceAndNotSentAgainByItself) {
    server.stop();
    server.setKeepAlive(true);
    ASSERT_TRUE(server.start());
    StaticModel::setServiceIP(server.baseUrl());
    int row = 0;
    for (const auto& mode : testsupport::afterActing()) {
        SCOPED_TRACE(mode.name);
        const std::string task = "T7-" + std::to_string(++row);
        saveResult(*store, task, 1);
        const std::size_t photos = routes->photos().size();
        const int uploads = routes->photoUploads();
        mode.arm(server, "/port/ImageUpload*");
        auto upload = SuperiseUpload::create(store, task);
        upload->setRetry(3, 2.0);
        Outcome out = run(upload, 2.0);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(testsupport::toldUnknown(mode, out.message, SuperiseUpload::photoUnknown));
        EXPECT_TRUE(out.notices.empty());
        EXPECT_EQ(routes->records().count(task), 1u);
        EXPECT_EQ(routes->photos().size(), photos + 1);
        EXPECT_EQ(routes->photoUploads(), uploads + 1);
        EXPECT_EQ(*store->uploadState(task), (SuperviseOffline::UploadState{true, 1}));
        EXPECT_TRUE(store->selectById(task).isPending());
    }
}

TEST_F(CommitTest, AMissingTaskOrPhotoFileSendsNothing) {
    Outcome out = run(SuperiseUpload::create(store, "nothing"));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, "任务不存在");
    SuperiseTask saved = saveResult(*store, "T4", 2);
    SuperisePhotoFiles::deleteFile(SuperisePhotoFiles::splitList(saved.get("LxImageUrl"))[1]);
    Outcome second = run(SuperiseUpload::create(store, "T4"));
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.message, SuperiseUpload::missingPhoto(1, false));
    EXPECT_EQ(routes->commits(), 0);
    EXPECT_TRUE(routes->photos().empty());
    EXPECT_EQ(store->selectById("T4"), saved);
    EXPECT_FALSE(store->uploadState("T4"));
    EXPECT_FALSE(store->unsettledRecord("T4"));
}

TEST(SuperisePhotoFiles, NamesStayUniqueAndListsKeepTheirPositions) {
    testsupport::TestHome home;
    auto image = ui::Image::create({8, 8}, 1.0, ui::Color(1, 0, 0));
    auto a = SuperisePhotoFiles::saveImage(*image, "20261212100000");
    auto b = SuperisePhotoFiles::saveImage(*image, "20261212100000");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.value(), b.value());
    EXPECT_TRUE(os::FileManager::fileExists(a.value()) && os::FileManager::fileExists(b.value()));
    EXPECT_EQ(SuperisePhotoFiles::joinList({"a,b", "c"}), "a，b,c");
    EXPECT_EQ(SuperisePhotoFiles::splitList("a，b,c").size(), 2u);
    EXPECT_TRUE(SuperisePhotoFiles::splitList("<null>").empty());
    EXPECT_TRUE(SuperisePhotoFiles::splitList("").empty());
    // A folder that cannot take the file: the failure is reported, no path.
    os::FileManager::removeItem(home.documents());
    ASSERT_TRUE(os::FileManager::writeFileAtomically(home.path() + "/Documents", "not a folder").ok());
    EXPECT_FALSE(SuperisePhotoFiles::saveImage(*image, "x").ok());
}

// --- the kill test -----------------------------------------------------------
// A child process saves a result with three photos, then submits it; it kills
// itself (SIGKILL) right after the nth step it reports. A fresh child then
// resumes. Whatever n: the server holds the record and each photo once, the
// app sent each once but the one item whose answer it never noted, and the
// device holds neither row nor photo file.

const char* const kKillTask = "K1";

// Steps a child reports: 1 the save, then those of the upload.
TEST(SuperiseKill, DISABLED_Child) {
    const char* server = std::getenv("ZQ_KILL_SERVER");
    ASSERT_NE(server, nullptr);
    int killAt = std::atoi(std::getenv("ZQ_KILL_AT") ? std::getenv("ZQ_KILL_AT") : "0");
    int step = 0;
    auto reached = [&] {
        if (++step == killAt) raise(SIGKILL);
    };
    StaticModel::setServiceIP(server);
    auto store = std::make_shared<SuperviseOffline>();
    store->setUserName("alice");
    // The result is saved once, by the first run; a run after a kill only goes on.
    if (killAt > 0) {
        saveResult(*store, kKillTask, 3);
        reached();
    }
    if (store->selectById(kKillTask).empty()) return;
    auto upload = SuperiseUpload::create(store, kKillTask);
    upload->setStepReport([&](Step, int) { reached(); });
    bool done = false, ok = false;
    upload->start([&](bool good, const std::string&) {
        done = true;
        ok = good;
    });
    os::RunLoop::main().runUntil([&] { return done; }, 30);
    EXPECT_TRUE(ok);
}

int runChild(const std::string& home, const std::string& server, int killAt) {
    return testsupport::runChildTest("SuperiseKill.DISABLED_Child", {"ZQ_APP_HOME=" + home, "ZQ_KILL_SERVER=" + server,
                                                                     "ZQ_KILL_AT=" + std::to_string(killAt)});
}

TEST(SuperiseKill, NothingIsLostWhereverTheAppDies) {
    testsupport::TestHome home;
    const int kSteps = 1 + 2 + 3 * 3 + 1;  // save, record answered/noted, 3 × photo answered/noted/deleted, finished
    const int kRecordAnswered = 2;
    auto photoAnswered = [](int step) { return step == 4 || step == 7 || step == 10; };
    for (int killAt = 1; killAt <= kSteps + 1; ++killAt) {
        SCOPED_TRACE("killed after step " + std::to_string(killAt));
        peers::PlatformServer server;
        ASSERT_TRUE(server.start());
        auto routes = SupervisionRoutes::install(server);
        std::string childHome = home.path() + "/kill" + std::to_string(killAt);
        int first = runChild(childHome, server.baseUrl(), killAt);
        if (killAt <= kSteps) {
            ASSERT_EQ(first, 1000 + SIGKILL);
            EXPECT_EQ(runChild(childHome, server.baseUrl(), 0), 0);
        } else {
            EXPECT_EQ(first, 0);  // past the last step: nothing to kill
        }
        auto records = routes->records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.begin()->first, kKillTask);
        auto photos = routes->photos();
        ASSERT_EQ(photos.size(), 3u);
        std::set<std::string> descriptions;
        for (const auto& p : photos) descriptions.insert(p.description);
        EXPECT_EQ(descriptions.size(), 3u);
        // What the app sent: a repeat only of the item whose answer it never noted.
        EXPECT_EQ(routes->commits(), 1 + (killAt == kRecordAnswered));
        EXPECT_EQ(routes->photoUploads(), 3 + photoAnswered(killAt));

        // The device kept nothing: no row, no progress, no photo file.
        setenv("ZQ_APP_HOME", childHome.c_str(), 1);
        SuperviseOffline store;
        store.setUserName("alice");
        EXPECT_TRUE(store.selectAll().empty());
        EXPECT_FALSE(store.uploadState(kKillTask));
        EXPECT_TRUE(photoFiles(true).empty());
        setenv("ZQ_APP_HOME", home.path().c_str(), 1);
        server.stop();
    }
}

}  // namespace
