#include <filesystem>
#include <mutex>

#include "Model/ScreenSession.h"
#include "office/OfficeFixture.h"
#include "os/NotificationCenter.h"
#include "peers/SentOfficeRecords.h"
#include "peers/ServiceApplications.h"
#include "testsupport/Paths.h"
#include "ui/AlertView.h"

namespace officetest {
namespace {

// First answers to a record that are no plain refusal: the server may hold it.
struct Answer {
    const char* name;
    peers::Reply reply;
};
std::vector<Answer> lostAnswers() {
    return {
        {"dropped", peers::Reply::drop()},
        {"returnCode 0", peers::Reply::json({{"returnCode", 0}, {"id", "9"}})},
        {"returnCode null", peers::Reply::json({{"returnCode", nullptr}})},
        {"returnCode true", peers::Reply::json({{"returnCode", true}})},
        {"returnCode [\"0\"]", peers::Reply::json({{"returnCode", json::array({"0"})}})},
        {"returnCode \"0 \"", peers::Reply::json({{"returnCode", "0 "}, {"id", "9"}})},
        {"an HTML 502 page", peers::Reply::text("<html><body>502 Bad Gateway</body></html>", "text/html", 502)},
        {"200 with an empty body", peers::Reply::text("", "application/json")},
    };
}

// The office peers on the scripted server: what they store is what the
// server holds. A record may be stored and its answer replaced (the peer's
// answerNext), or answered without being stored (`lose`, before the peer).
class SettleTest : public OfficeTest {
protected:
    std::shared_ptr<peers::ServiceApplications> apps;
    std::shared_ptr<peers::SentOfficeRecords> records;
    std::mutex mu;
    std::map<std::string, peers::Reply> lose;  // path → the answer of its next request, nothing stored
    int reloads = 0;

    void SetUp() override {
        OfficeTest::SetUp();
        apps = peers::ServiceApplications::install(server, peers::demoDataDir());
        records = peers::SentOfficeRecords::install(server, peers::demoDataDir());
        records->setNow("2026-12-12 10:30");
        images->setAccepted([this](const peers::RecordedRequest& r) {
            apps->takePhoto(r);
            records->takePhoto(r);
        });
        for (const char* path : {"/port/myoffice/applyOnline", "/port/complaint/Commit", "/port/AttendancePut",
                                 "/port/myoffice/OnlineNotification", "/port/myoffice/applyHisPut"}) {
            std::string p = path;
            server.route("GET", p, [this, p](const peers::RecordedRequest&) {
                std::lock_guard lock(mu);
                auto it = lose.find(p);
                if (it == lose.end()) return peers::Reply::passOn();
                peers::Reply r = it->second;
                lose.erase(it);
                return r;
            });
        }
        os::NotificationCenter::defaultCenter().addObserver(this, ApplyRecordView::kReloadNotification,
                                                            [this](const os::Notification&) { ++reloads; });
    }
    void TearDown() override {
        os::NotificationCenter::defaultCenter().removeObserver(this);
        OfficeTest::TearDown();
    }
    // The next record to the path: stored and answered so, or only answered so.
    void firstAnswer(const std::string& path, const peers::Reply& reply, bool stored) {
        if (!stored) {
            std::lock_guard lock(mu);
            lose[path] = reply;
        } else if (path == "/port/myoffice/applyOnline" || path == "/port/myoffice/applyHisPut") {
            apps->answerNext(reply);
        } else {
            records->answerNext(reply);
        }
    }
};

// The service application through its screen, with a photo: whatever the
// first answer and whether the server stored the application, after the
// user's next 提交 the server holds it once, with its photo once, and the
// form is done once.
TEST_F(SettleTest, AnApplicationWhoseAnswerWasLostIsStoredOnceWithItsPhoto) {
    open();
    int n = 0;
    for (const auto& a : lostAnswers()) {
        for (bool stored : {true, false}) {
            SCOPED_TRACE(std::string(a.name) + (stored ? ", stored" : ", not stored"));
            std::string title = "案例" + std::to_string(++n);
            std::size_t before = apps->applications().size();
            int reloadsBefore = reloads;
            fill(title);
            ASSERT_TRUE(addPhoto(0, "现场"));
            firstAnswer("/port/myoffice/applyOnline", a.reply, stored);
            submit();
            ASSERT_TRUE(settled());
            EXPECT_EQ(t::toastText(), OfficeSubmission::kOutcomeUnknown);
            EXPECT_EQ(apps->applications().size(), before + (stored ? 1 : 0));
            // Filled and locked, and it says the application may have arrived.
            EXPECT_EQ(form().applyTitleField()->text(), title);
            EXPECT_FALSE(form().applyTitleField()->isUserInteractionEnabled());
            EXPECT_EQ(form().photoArea()->slots().size(), 1u);
            EXPECT_EQ(form().submission().note(), OfficeSubmission::kUnknownNote);
            EXPECT_EQ(reloads, reloadsBefore);
            clearToast();

            submit();
            ASSERT_TRUE(settled());
            EXPECT_EQ(t::toastText(), "提交成功");
            auto held = apps->applications();
            ASSERT_EQ(held.size(), before + 1);
            EXPECT_EQ(held[0].value("Title", ""), title);
            EXPECT_EQ(held[0].value("Imageramker", ""), "现场");  // one photo
            EXPECT_EQ(reloads, reloadsBefore + 1);
            EXPECT_EQ(form().applyTitleField()->text(), "");
            EXPECT_TRUE(form().applyTitleField()->isUserInteractionEnabled());
            clearToast();
        }
    }
}

// The same application text sent twice on purpose (the second after a
// lost answer, the server storing nothing): the first one on the list is
// not taken for the second.
TEST_F(SettleTest, AnEarlierIdenticalApplicationIsNotTakenForTheLostOne) {
    open();
    fill("同一申请");
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    clearToast();
    fill("同一申请");
    firstAnswer("/port/myoffice/applyOnline", peers::Reply::drop(), false);
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), OfficeSubmission::kOutcomeUnknown);
    clearToast();
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_EQ(apps->applications().size(), 2u);
}

// A photo whose answer was lost after the server kept it is not sent again;
// one the server did not keep is.
TEST_F(SettleTest, APhotoWhoseAnswerWasLostIsLookedForBeforeItGoesAgain) {
    open();
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored" : "not stored");
        std::size_t uploads = to("/port/ImageUpload").size();
        fill(stored ? "图片已存" : "图片未存");
        ASSERT_TRUE(addPhoto(0, "一号"));
        ASSERT_TRUE(addPhoto(1, "二号"));
        // The first photo: kept (or not), and its answer lost.
        server.route("POST", "/port/ImageUpload", [this, stored](const peers::RecordedRequest& r) {
            if (stored) {
                apps->takePhoto(r);
            }
            return peers::Reply::drop();
        });
        submit();
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), OfficeSubmission::kPhotoUnknown);
        EXPECT_EQ(form().submission().note(), OfficeSubmission::kPhotoUnknownNote);
        EXPECT_FALSE(form().applyTitleField()->isUserInteractionEnabled());
        images = peers::ImageRoutes::install(server);
        images->setAccepted([this](const peers::RecordedRequest& r) { apps->takePhoto(r); });
        clearToast();
        submit();
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "提交成功");
        auto row = apps->applications()[0];
        EXPECT_EQ(row.value("Imageramker", ""), "一号,二号");
        EXPECT_EQ(to("/port/ImageUpload").size(), uploads + (stored ? 2 : 3));
        clearToast();
    }
}

// Where the list cannot be read (no such list on this server) the user is
// asked before a second send; 取消 sends nothing.
TEST_F(SettleTest, WithoutAListTheUserIsAskedBeforeASecondSend) {
    server.route("GET", "/port/myoffice/applyHis", peers::Reply::text("<html>404</html>", "text/html", 404));
    open();
    fill("无处核对");
    firstAnswer("/port/myoffice/applyOnline", peers::Reply::drop(), true);
    submit();
    ASSERT_TRUE(settled());
    clearToast();
    submit();
    settle();
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), OfficeSubmission::kAskRecord);
    ASSERT_TRUE(t::tapAlertButton("取消"));
    settle();
    EXPECT_EQ(apps->applications().size(), 1u);
    EXPECT_TRUE(form().submission().recordUnsettled());
    submit();
    settle();
    ASSERT_TRUE(t::tapAlertButton(OfficeSubmission::kAskSend));
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_EQ(apps->applications().size(), 2u);  // the user chose it
}

// The other forms through the shared sequence: whatever the first answer and
// whether the server stored the record, the next commitData leaves it held
// once and the form done once.
TEST_F(SettleTest, EveryOfficeRecordWhoseAnswerWasLostIsHeldOnce) {
    struct Kind {
        const char* name;
        OfficeSubmission::Config config;
        std::string path;
        std::function<std::string(int)> text;
        std::function<std::size_t()> held;
    };
    const std::string waiting = "SQ20261128";
    const std::vector<Kind> kinds = {
        {"complaint", OfficeSubmission::Config::complaint(), "/port/complaint/Commit",
         [](int i) {
             return json({{"Problem", "问题" + std::to_string(i)}, {"Time", "2026-12-12 10:30"}, {"Type", "服务质量"},
                          {"Contact", "demo"}, {"Remarks", ""}, {"ComplaintClass", "维保单位"}, {"Telno", "1"},
                          {"Title", "投诉"}, {"FinishTime", "2026-12-20"}, {"ReceivingUnit", "中心"}})
                 .dump();
         },
         [this] { return records->complaints().size(); }},
        {"attendance", OfficeSubmission::Config::attendance(), "/port/AttendancePut",
         [](int i) {
             return json({{"fLatitude", "30.1"}, {"fLongitude", "104.1"}, {"Description", "巡检" + std::to_string(i)},
                          {"Date", "2026-12-12"}, {"Time", "10:30:00"}, {"Username", "demo"}})
                 .dump();
         },
         [this] { return records->checkIns().size(); }},
        {"notification", OfficeSubmission::Config::notification(), "/port/myoffice/OnlineNotification",
         [](int i) {
             return json({{"name", "demo"}, {"title", "通知" + std::to_string(i)}, {"content", "内容"},
                          {"type", "全部"}, {"rolenames", ""}, {"orgnames", ""}})
                 .dump();
         },
         [this] { return records->notifications().size(); }},
        {"evaluation", OfficeSubmission::Config::evaluation(), "/port/myoffice/applyHisPut",
         [waiting](int i) {
             return json({{"Confirm", ""}, {"Measure", ""}, {"Efficiency", "满意"}, {"Attitude", "好"},
                          {"Complex", "满意"}, {"Result", "完成"}, {"Remark", "评价" + std::to_string(i)},
                          {"Num", waiting}})
                 .dump();
         },
         [this] { return apps->evaluations().size(); }},
    };
    int n = 0;
    for (const auto& kind : kinds) {
        for (const auto& a : lostAnswers()) {
            for (bool stored : {true, false}) {
                SCOPED_TRACE(std::string(kind.name) + ": " + a.name + (stored ? ", stored" : ", not stored"));
                apps->setStatus(waiting, "待评价");
                auto submission = OfficeSubmission::create(kind.config);
                std::string text = kind.text(++n);
                submission->recordText = [text] { return text; };
                int done = 0;
                submission->done = [&done] { ++done; };
                std::size_t before = kind.held();
                firstAnswer(kind.path, a.reply, stored);
                // The complaint form puts the overlay up itself, after its confirmation.
                if (kind.config.formShowsBusy) ScreenSession::startBusy(kind.config.busyText);
                submission->commitData();
                ASSERT_TRUE(settled());
                EXPECT_EQ(t::toastText(), OfficeSubmission::kOutcomeUnknown);
                EXPECT_TRUE(submission->locked());
                EXPECT_EQ(kind.held(), before + (stored ? 1 : 0));
                clearToast();
                if (kind.config.formShowsBusy) ScreenSession::startBusy(kind.config.busyText);
                submission->commitData();
                ASSERT_TRUE(settled());
                EXPECT_EQ(t::toastText(), "提交成功");
                EXPECT_EQ(kind.held(), before + 1);
                EXPECT_EQ(done, 1);
                EXPECT_FALSE(submission->locked());
                submission->cancel();
                clearToast();
            }
        }
    }
}

}  // namespace
}  // namespace officetest

namespace officetest {
namespace {

// The note a locked form shows: on screen, whole (its text fits its frame),
// and inside the window's width.
void expectNoteWhole(const std::string& text) {
    auto* note = dynamic_cast<CCLabel*>(t::findByText(text));
    ASSERT_NE(note, nullptr) << text;
    EXPECT_TRUE(t::isOnScreen(note));
    ui::Rect f = note->frame();
    ui::Size fits = note->sizeThatFits(ui::Size(f.width(), 1000));
    EXPECT_GE(f.height() + 0.5, fits.height);
    EXPECT_LE(fits.width, f.width() + 0.5);
    ui::Rect inWindow = note->convertRectToView(note->bounds(), nullptr);
    EXPECT_GE(inWindow.x(), 0);
    EXPECT_LE(inWindow.maxX(), t::keyWindow()->frame().width());
}

TEST_F(SettleTest, TheLockedFormSaysWhatMayHaveArrived) {
    open();
    fill("火灾自动报警系统故障报修", "探测器频繁误报");
    ASSERT_TRUE(addPhoto(0, "探测器"));
    firstAnswer("/port/myoffice/applyOnline", peers::Reply::drop(), true);
    submit();
    ASSERT_TRUE(settled());
    clearToast();
    expectNoteWhole(OfficeSubmission::kUnknownNote);
    // "提交" stays in sight with the note, and still answers.
    EXPECT_TRUE(t::isOnScreen(t::findByText("提交", screen->view().get())));
    EXPECT_GT(std::filesystem::file_size(t::writeShot(*t::keyWindow(), "office-apply-unsettled", 2.0,
                                                      testsupport::shotsDir())),
              10000u);

    // Settled: the application is there, its photo's answer is lost next.
    server.route("POST", "/port/ImageUpload", [this](const peers::RecordedRequest& r) {
        apps->takePhoto(r);
        return peers::Reply::drop();
    });
    submit();
    ASSERT_TRUE(settled());
    clearToast();
    expectNoteWhole(OfficeSubmission::kPhotoUnknownNote);
    EXPECT_FALSE(form().photoArea()->slots()[0]->desField()->isUserInteractionEnabled());
    EXPECT_GT(std::filesystem::file_size(t::writeShot(*t::keyWindow(), "office-apply-photo-unsettled", 2.0,
                                                      testsupport::shotsDir())),
              10000u);
}

}  // namespace
}  // namespace officetest
