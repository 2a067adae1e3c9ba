#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "Common/ReplyEnvelope.h"
#include "Common/SettleTexts.h"
#include "Common/TakenRecords.h"
#include "os/FileManager.h"
#include "os/MD5.h"
#include "Model/NoteFile.h"
#include "Model/OfficeUnsettledStore.h"
#include "Model/ScreenSession.h"
#include "office/AttendanceController.h"
#include "office/AttendanceView.h"
#include "office/OfficeFixture.h"
#include "testsupport/OffLoopHold.h"
#include "office/OnlineComplaintController.h"
#include "office/OnlineComplaintView.h"
#include "office/OnlineNotificationController.h"
#include "office/OnlineNotificationView.h"
#include "ui/TextView.h"
#include "os/NotificationCenter.h"
#include "peers/SentOfficeRecords.h"
#include "peers/ServiceApplications.h"
#include "testsupport/FileModes.h"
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

// A record question without what it adds of the photos 视为已送达 would give up.
std::string whatListShows(const std::string& question) {
    return question.substr(0, question.find("\n若选择“视为已送达”"));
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
    std::map<std::string, peers::Reply> lists;  // list path → the answer of its next look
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
        for (const char* path : {"/port/myoffice/applyHis", "/port/complaint/*/Record/", "/port/AttendanceGet",
                                 "/port/myoffice/notificationRecord"}) {
            std::string p = path;
            server.route("GET", p, [this, p](const peers::RecordedRequest&) {
                std::lock_guard lock(mu);
                auto it = lists.find(p);
                if (it == lists.end()) return peers::Reply::passOn();
                peers::Reply r = it->second;
                lists.erase(it);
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
    // The screen has left the stack, and is let go as the app lets it go.
    bool gone() {
        if (!waitFor([&] { return nav->topViewController() != screen.get(); })) return false;
        screen.reset();
        t::pump();
        return true;
    }
    // The clock stands at `at` ("yyyy-MM-dd HH:mm:ss").
    static void clockAt(const std::string& at) {
        const auto t = *os::DateFormat::parse(at, os::DateFormat::kDateTime);
        os::DateFormat::setClock([t] { return t; });
    }
    // The next look at the list is answered so.
    void listOnce(const std::string& path, const peers::Reply& reply) {
        std::lock_guard lock(mu);
        lists[path] = reply;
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
            EXPECT_EQ(t::toastText(), OfficeSubmission::unknownToast(std::string(a.name) != "dropped"));
            EXPECT_EQ(apps->applications().size(), before + (stored ? 1 : 0));
            // Filled and locked, and it says the application may have arrived.
            EXPECT_EQ(form().applyTitleField()->text(), title);
            EXPECT_FALSE(form().applyTitleField()->isUserInteractionEnabled());
            EXPECT_EQ(form().photoArea()->slots().size(), 1u);
            EXPECT_EQ(form().submission().note(), OfficeSubmission::kUnknownNote);
            EXPECT_EQ(reloads, reloadsBefore);
            clearToast();

            // Listed: settled at once. Not listed: asked, and sent again on the user's word.
            submit();
            if (!stored) {
                ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
                EXPECT_EQ(whatListShows(t::visibleAlert()->message()), SettleTexts::kListLacks);
                ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
            }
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

// The same application text sent twice on purpose, each with a photo (the
// second's answer lost): the first one on the list is never taken for the
// second, on the same screen or after the app started again (nothing of the
// first screen left). Stored, the second is the row new since it went, and
// its photo goes to it, not to the first; never got, the list holds only
// what was there before, and the user is asked.
TEST_F(SettleTest, AnEarlierIdenticalApplicationIsNotTakenForTheLostOne) {
  for (bool restart : {false, true}) {
    for (bool stored : {true, false}) {
        SCOPED_TRACE(std::string(restart ? "after a restart" : "same screen") + (stored ? ", stored" : ", never got"));
        const std::string title = std::string(restart ? "重启后同一申请" : "同一申请") + (stored ? "甲" : "乙");
        const std::size_t before = apps->applications().size();
        const std::size_t uploads = to("/port/ImageUpload").size();
        open();
        fill(title);
        ASSERT_TRUE(addPhoto(0, "先前"));
        submit();
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "提交成功");
        clearToast();
        if (restart) {
            ASSERT_TRUE(t::tap(screen->backButton()));
            ASSERT_TRUE(gone());
            open();
        }
        fill(title);
        ASSERT_TRUE(addPhoto(1, "这次"));
        firstAnswer("/port/myoffice/applyOnline", peers::Reply::drop(), stored);
        submit();
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), OfficeSubmission::unknownToast(false));
        clearToast();
        submit();
        if (!stored) {
            // The earlier one on the list is not it: it was there before.
            ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
            EXPECT_EQ(whatListShows(t::visibleAlert()->message()), SettleTexts::kListOnlyBefore);
            EXPECT_EQ(apps->applications().size(), before + 1);
            ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
        }
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::toastText(), "提交成功");
        auto held = apps->applications();
        ASSERT_EQ(held.size(), before + 2);
        // Each photo on its own application: the new one's on the new row.
        EXPECT_EQ(held[0].value("Title", ""), title);
        EXPECT_EQ(held[0].value("Imageramker", ""), "这次");
        EXPECT_EQ(held[1].value("Title", ""), title);
        EXPECT_EQ(held[1].value("Imageramker", ""), "先前");
        EXPECT_EQ(to("/port/ImageUpload").size(), uploads + 2);
        clearToast();
        ASSERT_TRUE(t::tap(screen->backButton()));
        ASSERT_TRUE(gone());
    }
  }
}

// A photo whose answer was lost is looked for on its record's row before it
// goes again: listed (as sent, or with seconds on its time), it is taken
// without a second request; not listed (yet), the user is asked, and a photo
// listed late is taken on the next look, with no second request.
TEST_F(SettleTest, APhotoWhoseAnswerWasLostIsLookedForBeforeItGoesAgain) {
    enum class Kept { AsSent, WithSeconds, Late, Never };
    struct Case {
        const char* name;
        Kept kept;
        bool sendAnyway;  // the answer to the question, when one is asked
    };
    const Case cases[] = {{"listed as sent", Kept::AsSent, false},
                          {"listed with seconds", Kept::WithSeconds, false},
                          {"listed late, 取消 first", Kept::Late, false},
                          {"never got, 仍要提交", Kept::Never, true}};
    open();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t uploads = to("/port/ImageUpload").size();
        fill("图片" + std::to_string(++n));
        ASSERT_TRUE(addPhoto(0, "一号"));
        ASSERT_TRUE(addPhoto(1, "二号"));
        // The first photo: kept its way (or not yet, or not), and its answer lost.
        auto held = std::make_shared<std::optional<peers::RecordedRequest>>();
        server.route("POST", "/port/ImageUpload", [this, c, held](const peers::RecordedRequest& r) {
            peers::RecordedRequest kept = r;
            if (c.kept == Kept::WithSeconds) {
                json info = json::parse(r.param("info"));
                info["Imagetime"] = info.value("Imagetime", "") + ":00";
                kept.params.erase("info");
                kept.params.emplace("info", info.dump());
            }
            if (c.kept == Kept::Late)
                *held = kept;
            else if (c.kept != Kept::Never)
                apps->takePhoto(kept);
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
        if (c.kept == Kept::Late || c.kept == Kept::Never) {
            ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
            EXPECT_EQ(t::visibleAlert()->message(), OfficeSubmission::kAskPhotoLacks);
            EXPECT_EQ(to("/port/ImageUpload").size(), uploads + 1);
            ASSERT_TRUE(t::tapAlertButton(c.sendAnyway ? SettleTexts::kSendAnyway : SettleTexts::kCancel));
            if (!c.sendAnyway) {
                settle();
                EXPECT_TRUE(form().submission().photoUnsettled());
                // Listed now: the next look takes it.
                ASSERT_TRUE(held->has_value());
                apps->takePhoto(**held);
                clearToast();
                submit();
            }
        }
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::toastText(), "提交成功");
        auto row = apps->applications()[0];
        EXPECT_EQ(row.value("Imageramker", ""), "一号,二号");
        EXPECT_EQ(to("/port/ImageUpload").size(), uploads + (c.kept == Kept::Never ? 3 : 2));
        clearToast();
    }
}

// Photos of a taken record left to go when the screen went (nothing of it
// left): the form opened again shows them, locked; the photo taken before
// does not go again, and one just like it whose answer was lost is not
// taken for it: where the list lacks it, it goes again on the user's word.
TEST_F(SettleTest, PhotosLeftOfATakenRecordOutliveTheScreen) {
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "second photo stored" : "second photo never got");
        open();
        const std::string title = stored ? "图片留存" : "图片未留";
        std::size_t uploads = to("/port/ImageUpload").size();
        fill(title);
        ASSERT_TRUE(addPhoto(0, "同号"));
        ASSERT_TRUE(addPhoto(1, "同号"));
        // The first photo taken; the second's answer lost.
        auto n = std::make_shared<int>(0);
        server.route("POST", "/port/ImageUpload", [this, stored, n](const peers::RecordedRequest& r) {
            if (++*n == 1 || stored) apps->takePhoto(r);
            return *n == 1 ? peers::Reply::json({{"returnCode", "0"}, {"returnMsg", "成功"}}) : peers::Reply::drop();
        });
        submit();
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), OfficeSubmission::kPhotoUnknown);
        clearToast();
        // Leaving asks: the photos left stay for the form opened again.
        ASSERT_TRUE(t::tap(screen->backButton()));
        ASSERT_NE(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::kLeavePhotosAsk);
        ASSERT_TRUE(t::tapAlertButton(SettleTexts::kLeave));
        ASSERT_TRUE(gone());
        images = peers::ImageRoutes::install(server);
        images->setAccepted([this](const peers::RecordedRequest& r) { apps->takePhoto(r); });

        open();
        EXPECT_EQ(form().submission().note(), OfficeSubmission::kPhotoUnknownNote);
        EXPECT_FALSE(form().applyTitleField()->isUserInteractionEnabled());
        ASSERT_EQ(form().photoArea()->slots().size(), 1u);
        EXPECT_EQ(form().photoArea()->uploadDescription(*form().photoArea()->slots()[0]), "同号");
        submit();
        if (!stored) {
            // The one like it listed is the first's: this one goes again on the user's word.
            ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
            EXPECT_EQ(t::visibleAlert()->message(), OfficeSubmission::kAskPhotoLacks);
            ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
        }
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "提交成功");
        auto row = apps->applications()[0];
        EXPECT_EQ(row.value("Title", ""), title);
        EXPECT_EQ(row.value("Imageramker", ""), "同号,同号");
        EXPECT_EQ(to("/port/ImageUpload").size(), uploads + (stored ? 2 : 3));
        EXPECT_TRUE(form().photoArea()->slots().empty());
        EXPECT_FALSE(OfficeUnsettledStore(ScreenSession::account(), "apply").load());
        clearToast();
        ASSERT_TRUE(t::tap(screen->backButton()));
        ASSERT_TRUE(gone());
    }
}

// Photos the server keeps refusing do not lock the form for good: leaving
// offers to give them up, and the form opened again starts afresh.
TEST_F(SettleTest, PhotosLeftCanBeGivenUpOnLeaving) {
    open();
    fill("图片被拒");
    ASSERT_TRUE(addPhoto(0, "被拒"));
    server.route("POST", "/port/ImageUpload",
                 peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "图片格式不支持"}}));
    submit();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(form().submission().isCommitDataFinish());
    ASSERT_EQ(apps->applications().size(), 1u);
    ASSERT_TRUE(OfficeUnsettledStore(ScreenSession::account(), "apply").load());
    clearToast();

    // 取消 stays; 放弃图片 leaves and keeps nothing.
    ASSERT_TRUE(t::tap(screen->backButton()));
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
    EXPECT_EQ(nav->topViewController(), screen.get());
    ASSERT_TRUE(t::tap(screen->backButton()));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::kLeavePhotosAsk);
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kGiveUpPhotos));
    ASSERT_TRUE(gone());
    EXPECT_FALSE(OfficeUnsettledStore(ScreenSession::account(), "apply").load());
    for (const auto& e : std::filesystem::directory_iterator(os::AppHome::documents()))
        EXPECT_FALSE(e.path().extension() == ".jpg") << e.path();

    open();
    EXPECT_FALSE(form().submission().locked());
    EXPECT_TRUE(form().applyTitleField()->isUserInteractionEnabled());
    EXPECT_TRUE(form().photoArea()->slots().empty());
    EXPECT_EQ(apps->applications().size(), 1u);
}

// An application whose answer was lost, left and opened again: every field
// shows what went (type, priority, system, date), whatever the server's
// system types say meanwhile.
TEST_F(SettleTest, AnApplicationOpenedLockedShowsItAsItWent) {
    open();
    fill("按钮损坏", "手报按钮外壳破裂");
    form().applyTypeCombox()->setComboBoxSelected(0);
    form().sysTypeCombox()->setComboBoxSelected(2);
    form().piorityCombox()->setComboBoxSelected(2);
    const std::string sent = form().recordText();
    firstAnswer("/port/myoffice/applyOnline", peers::Reply::drop(), false);
    submit();
    ASSERT_TRUE(settled());
    clearToast();
    ASSERT_TRUE(t::tap(screen->backButton()));
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kLeave));
    ASSERT_TRUE(gone());

    open();
    ASSERT_TRUE(form().submission().recordUnsettled());
    EXPECT_EQ(*form().submission().unsettledText(), sent);
    EXPECT_EQ(form().applyTypeCombox()->getComboBoxSelectedItem(), "维修");
    EXPECT_EQ(form().applyTitleField()->text(), "按钮损坏");
    EXPECT_EQ(form().sysTypeCombox()->getComboBoxSelectedItem(), "自动喷水灭火系统");
    EXPECT_EQ(form().equipCombox()->getComboBoxSelectedItem(), "湿式报警阀");
    EXPECT_EQ(form().positionField()->text(), "B座负一层");
    EXPECT_EQ(form().descField()->text(), "手报按钮外壳破裂");
    EXPECT_EQ(form().piorityCombox()->getComboBoxSelectedItem(), "加急");
    EXPECT_EQ(form().timeLink()->getLinkText(), "2026-12-20");
    // What it shows is what went.
    EXPECT_EQ(form().recordText(), sent);
    EXPECT_FALSE(form().applyTypeCombox()->isUserInteractionEnabled());
}

// Where the kept records cannot be written, leaving says so and promises no
// check; where they could not be read, they were set aside and the form
// opened says so, once.
TEST_F(SettleTest, ANoteThatCannotBeWrittenOrReadIsTold) {
    const std::string note = OfficeUnsettledStore::notePath();
    const std::filesystem::path documents = std::filesystem::path(note).parent_path();
    {
        // Nothing can be written beside the note (as on a full disk); root obeys that too.
        testsupport::FileModesHold modes;
        if (!modes.ok()) GTEST_SKIP() << "file modes cannot be obeyed here";
        std::filesystem::permissions(documents, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
        struct Restore {
            std::filesystem::path dir;
            ~Restore() { std::filesystem::permissions(dir, std::filesystem::perms::owner_write, std::filesystem::perm_options::add); }
        } restore{documents};
        open();
        fill("无法保存");
        firstAnswer("/port/myoffice/applyOnline", peers::Reply::drop(), true);
        submit();
        ASSERT_TRUE(settled());
        clearToast();
        EXPECT_FALSE(form().submission().noteKept());
        ASSERT_TRUE(t::tap(screen->backButton()));
        ASSERT_NE(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::kLeaveUnkeptAsk);
        ASSERT_TRUE(t::tapAlertButton(SettleTexts::kLeave));
        ASSERT_TRUE(gone());
    }
    EXPECT_FALSE(std::filesystem::exists(note));

    // Cut short, as a crash leaves it: set aside, told once.
    {
        std::ofstream out(note);
        out << R"({"demo":{"apply":{"text":"{\"Title\":)";
    }
    NoteFile::forgetCache();
    open();
    ASSERT_NE(t::visibleAlert(), nullptr);
    const std::string told = t::visibleAlert()->message();
    EXPECT_EQ(told.rfind("本机保存的表单记录无法读取", 0), 0u) << told;
    EXPECT_NE(told.find("office-unsettled.json.unreadable-"), std::string::npos) << told;
    EXPECT_TRUE(NoteFile::hasSetAside(note));
    ASSERT_TRUE(t::tapAlertButton("确定"));
    EXPECT_FALSE(form().submission().locked());
    ASSERT_TRUE(t::tap(screen->backButton()));
    ASSERT_TRUE(gone());
    open();
    EXPECT_EQ(t::visibleAlert(), nullptr);
}

// A server that lists the application in another spelling (a time as an
// instant, full-width digits, entities, a cut text): the question says what
// the list shows, not that nothing was found; 仍要提交 sends it once more.
TEST_F(SettleTest, AnApplicationListedInAnotherSpellingIsAskedAboutWithWhatTheListShows) {
    auto local = os::DateFormat::parse("2026-12-12 10:30:00", os::DateFormat::kDateTime);
    ASSERT_TRUE(local);
    const std::string unix =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(local->time_since_epoch()).count());
    struct Case {
        const char* name;
        const char* key;
        std::string listed;
    };
    const Case cases[] = {
        {"ISO time with an offset", "Applytime", "2026-12-12T10:30:00+08:00"},
        {"unix seconds", "Applytime", unix},
        {"full-width digits", "Title", "报修１"},
        {"entities", "Title", "报修&#49;"},
        {"cut short", "Description", "水泵房管道…"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = apps->applications().size();
        fill("报修1", "水泵房管道渗水");
        std::string key = c.key, listed = c.listed;
        apps->keepAs([key, listed](json& row) { row[key] = listed; });
        firstAnswer("/port/myoffice/applyOnline", peers::Reply::drop(), true);
        submit();
        ASSERT_TRUE(settled());
        clearToast();
        submit();
        ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
        const std::string asked = t::visibleAlert()->message();
        EXPECT_EQ(asked.find("没有找到"), std::string::npos) << asked;
        EXPECT_NE(asked.find("“" + listed + "”"), std::string::npos) << asked;
        EXPECT_EQ(apps->applications().size(), before + 1);
        apps->keepAs(nullptr);
        ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "提交成功");
        EXPECT_EQ(apps->applications().size(), before + 2);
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
    EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::kListUnreadable);
    ASSERT_TRUE(t::tapAlertButton("取消"));
    settle();
    EXPECT_EQ(apps->applications().size(), 1u);
    EXPECT_TRUE(form().submission().recordUnsettled());
    submit();
    settle();
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_EQ(apps->applications().size(), 2u);  // the user chose it
}

// The records of the forms, each text new (`i`), as the table drives them.
struct ListedKind {
    const char* name;
    OfficeSubmission::Config config;
    std::string path, list;
    std::function<std::string(int)> text;
};
std::vector<ListedKind> listedKinds() {
    return {
        {"service application", OfficeSubmission::Config::serviceApply(), "/port/myoffice/applyOnline",
         "/port/myoffice/applyHis",
         [](int i) {
             return json({{"SystemType", ""}, {"Type", "维修"}, {"Title", "abc报修" + std::to_string(i)},
                          {"Faultlocation", "B座"}, {"User", "demo"}, {"Contact", "张伟"}, {"Telno", "1"},
                          {"Description", "渗水"}, {"Time", "2026-12-20"}, {"Priority", "一般"},
                          {"Applytime", "2026-12-12 10:30"}, {"Applyuser", "张伟"}, {"SystemName", ""}})
                 .dump();
         }},
        {"complaint", OfficeSubmission::Config::complaint(), "/port/complaint/Commit", "/port/complaint/*/Record/",
         [](int i) {
             return json({{"Problem", "问题" + std::to_string(i)}, {"Time", "2026-12-12 10:30"}, {"Type", "服务质量"},
                          {"Contact", "demo"}, {"Remarks", ""}, {"ComplaintClass", "维保单位"}, {"Telno", "1"},
                          {"Title", "abc投诉"}, {"FinishTime", "2026-12-20"}, {"ReceivingUnit", "中心"}})
                 .dump();
         }},
        {"attendance", OfficeSubmission::Config::attendance(), "/port/AttendancePut", "/port/AttendanceGet",
         [](int i) {
             return json({{"fLatitude", "30.1"}, {"fLongitude", "104.1"}, {"Description", "巡检" + std::to_string(i)},
                          {"Date", "2026-12-12"}, {"Time", "10:30:00"}, {"Username", "demo"}})
                 .dump();
         }},
        {"notification", OfficeSubmission::Config::notification(), "/port/myoffice/OnlineNotification",
         "/port/myoffice/notificationRecord",
         [](int i) {
             return json({{"name", "demo"}, {"title", "通知" + std::to_string(i)}, {"content", "内容"},
                          {"type", "全部"}, {"rolenames", ""}, {"orgnames", ""}})
                 .dump();
         }},
    };
}

// The row a list shows of a record text: the members the form's list names,
// with whatever ids the server gives it (null: none).
json rowOf(const ListedKind& k, const std::string& text, const json& ids) {
    json sent = json::parse(text), row = json::object();
    for (const auto* list : {&k.config.lookup.fields, &k.config.lookup.fieldsIfListed})
        for (const auto& f : *list) row[f.second] = sent.value(f.first, "");
    if (ids.is_object()) row.update(ids);
    return row;
}
json otherRow(int i, const json& ids) {
    json row = {{"Title", "别的记录" + std::to_string(i)}, {"title", "别的通知" + std::to_string(i)}};
    if (ids.is_object()) row.update(ids);
    return row;
}

// Every office record through the shared sequence, its first answer lost,
// against servers that keep it their own way: a row that plainly is the
// record (by meaning: times to the minute, texts trimmed, numbers as
// numbers, whatever the server's clock) settles it; anything else asks, and
// the record goes again only on 仍要提交.
TEST_F(SettleTest, ARecordWhoseAnswerWasLostGoesAgainOnlyOnTheUsersWord) {
    struct Kind {
        const char* name;
        OfficeSubmission::Config config;
        std::string path, list;
        std::function<std::string(int)> text;
        std::function<std::size_t()> held;
        std::function<void(json&)> ownWay;     // kept its own way, plainly the same
        std::function<void(json&)> otherwise;  // a detail kept otherwise: it may be the record
    };
    const std::string waiting = "SQ20261128";
    auto withSeconds = [](const char* key) { return [key](json& row) { row[key] = row.value(key, "") + ":00"; }; };
    auto spaced = [](const char* key) { return [key](json& row) { row[key] = " " + row.value(key, "") + " "; }; };
    auto changed = [](const char* key) { return [key](json& row) { row[key] = row.value(key, "") + "（已改）"; }; };
    const std::vector<ListedKind> listed = listedKinds();
    const std::vector<Kind> kinds = {
        {"service application", listed[0].config, listed[0].path, listed[0].list, listed[0].text,
         [this] { return apps->applications().size(); }, withSeconds("Applytime"), changed("Description")},
        {"complaint", listed[1].config, listed[1].path, listed[1].list, listed[1].text,
         [this] { return records->complaints().size(); }, withSeconds("Complaintstime"), changed("Remarks")},
        {"attendance", listed[2].config, listed[2].path, listed[2].list, listed[2].text,
         [this] { return records->checkIns().size(); },
         [](json& row) {
             row["Description"] = row.value("Description", "") + " ";
             row["fLatitude"] = "30.10";
         },
         [](json& row) { row["fLatitude"] = "31.5"; }},
        {"notification", listed[3].config, listed[3].path, listed[3].list, listed[3].text,
         [this] { return records->notifications().size(); }, spaced("content"), changed("rolenames")},
        {"evaluation", OfficeSubmission::Config::evaluation(), "/port/myoffice/applyHisPut", "/port/myoffice/applyHis",
         [waiting](int i) {
             return json({{"Confirm", ""}, {"Measure", ""}, {"Efficiency", "满意"}, {"Attitude", "好"},
                          {"Complex", "满意"}, {"Result", "完成"}, {"Remark", "评价" + std::to_string(i)},
                          {"Num", waiting}})
                 .dump();
         },
         [this] { return apps->evaluations().size(); }, spaced("Remark"), changed("Remark")},
    };
    enum class Then { Settled, Asked, Unreachable };
    struct Server {
        const char* name;
        bool stored = true;
        // How the server keeps the record and what it lists before it goes (the record's text given).
        std::function<void(const Kind&, const std::string&)> keep;
        const char* question;  // what is asked (nullptr: it settles without a question)
        Then then = Then::Asked;
        const char* only = nullptr;  // the one form it is tried on
        // How the list answers the look after the lost answer.
        std::function<void(const Kind&)> listAfter = [](const Kind&) {};
    };
    auto clock = [this](const char* now) {
        return [this, now](const Kind&, const std::string&) { records->setNow(now); };
    };
    auto keepAs = [this](std::function<void(json&)> reshape) {
        apps->keepAs(reshape);
        records->keepAs(reshape);
    };
    // A list that shows only the members that name a record.
    auto identifyingOnly = [](const Kind& k) {
        return [k](json& row) {
            for (const auto& f : k.config.lookup.fieldsIfListed) row.erase(f.second);
        };
    };
    // Another phone sends this text first, and it is taken.
    auto otherPhone = [this](const Kind& k, const std::string& text) {
        auto other = OfficeSubmission::create(k.config);
        other->recordText = [text] { return text; };
        if (k.config.formShowsBusy) ScreenSession::startBusy(k.config.busyText);
        other->commitData();
        EXPECT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "提交成功");
        other->cancel();
        clearToast();
    };
    json pastTheCap = json::array();
    for (int i = 0; i <= int(ReplyEnvelope::kWholeList.maxRows); ++i) pastTheCap.push_back({{"x", i}});
    const std::vector<Server> servers = {
        {"keeps it as sent", true, [](const Kind&, const std::string&) {}, nullptr, Then::Settled},
        {"keeps it its own way", true,
         [keepAs](const Kind& k, const std::string&) { keepAs(k.ownWay); }, nullptr, Then::Settled},
        {"lists only the members that name it", true,
         [keepAs, identifyingOnly](const Kind& k, const std::string&) { keepAs(identifyingOnly(k)); }, nullptr,
         Then::Settled},
        {"stamps it 10 minutes ahead", true, clock("2026-12-12 10:40"), nullptr, Then::Settled, "notification"},
        {"stamps it 8 hours ahead", true, clock("2026-12-12 18:30"), nullptr, Then::Settled, "notification"},
        {"stamps it 8 hours behind", true, clock("2026-12-12 02:30"), nullptr, Then::Settled, "notification"},
        {"keeps a detail otherwise", true,
         [keepAs](const Kind& k, const std::string&) { keepAs(k.otherwise); }, SettleTexts::kListMaybe},
        {"stores it late", true,
         [this](const Kind& k, const std::string&) {
             if (k.path == "/port/myoffice/applyOnline" || k.path == "/port/myoffice/applyHisPut")
                 apps->storeLate();
             else
                 records->storeLate();
         },
         SettleTexts::kListLacks},
        {"never got it", false, [](const Kind&, const std::string&) {}, SettleTexts::kListLacks},
        {"never got it, an identical one from another phone listed before", false,
         [otherPhone](const Kind& k, const std::string& text) { otherPhone(k, text); }, SettleTexts::kListOnlyBefore},
        {"never got it, listing only the members that name it, another phone's like it listed before", false,
         [otherPhone, keepAs, identifyingOnly](const Kind& k, const std::string& text) {
             keepAs(identifyingOnly(k));
             // Another record, the same in all the list shows.
             json other = json::parse(text);
             for (const auto& f : k.config.lookup.fieldsIfListed) other[f.first] = "另一部手机";
             otherPhone(k, other.dump());
         },
         SettleTexts::kListOnlyBefore},
        {"never got it, the application done meanwhile", false,
         [this, waiting](const Kind&, const std::string&) { apps->setStatus(waiting, "已完成"); },
         SettleTexts::kListLacks, Then::Asked, "evaluation"},
        {"never got it, the application's state padded", false,
         [this, waiting](const Kind&, const std::string&) { apps->setStatus(waiting, "待评价 "); },
         SettleTexts::kListLacks, Then::Asked, "evaluation"},
        {"lists an HTML page", true, [](const Kind&, const std::string&) {}, SettleTexts::kListUnreadable,
         Then::Asked, nullptr,
         [this](const Kind& k) { listOnce(k.list, peers::Reply::text("<html><body>维护中</body></html>", "text/html")); }},
        {"lists past the cap", true, [](const Kind&, const std::string&) {}, SettleTexts::kListUnreadable, Then::Asked,
         nullptr,
         [this, &pastTheCap](const Kind& k) {
             listOnce(k.list, peers::Reply::json({{"returnCode", "0"}, {"returnStatus", pastTheCap}, {"rows", pastTheCap}}));
         }},
        {"lists no returnCode", true, [](const Kind&, const std::string&) {}, SettleTexts::kListUnreadable,
         Then::Asked, nullptr,
         [this](const Kind& k) { listOnce(k.list, peers::Reply::json({{"returnStatus", json::array()}})); }},
        {"cannot be reached", true, [](const Kind&, const std::string&) {}, nullptr, Then::Unreachable, nullptr,
         [this](const Kind& k) { listOnce(k.list, peers::Reply::drop()); }},
    };
    int n = 0;
    for (const auto& kind : kinds) {
        for (const auto& srv : servers) {
            if (srv.only && kind.config.keptAs != srv.only) continue;
            for (bool sendAnyway : {false, true}) {
                if (srv.then != Then::Asked && sendAnyway) continue;  // nothing is asked
                SCOPED_TRACE(std::string(kind.name) + ", the server " + srv.name +
                             (srv.then == Then::Asked ? (sendAnyway ? ", 仍要提交" : ", 取消") : ""));
                apps->setStatus(waiting, "待评价");
                apps->keepAs(nullptr);
                records->keepAs(nullptr);
                records->setNow("2026-12-12 10:30");
                auto submission = OfficeSubmission::create(kind.config);
                std::string text = kind.text(++n);
                submission->recordText = [text] { return text; };
                int done = 0;
                submission->done = [&done] { ++done; };
                srv.keep(kind, text);
                // Held now, another phone's included.
                const std::size_t before = kind.held();
                firstAnswer(kind.path, peers::Reply::drop(), srv.stored);
                auto press = [&] {
                    // The complaint form puts the overlay up itself, after its confirmation.
                    if (kind.config.formShowsBusy) ScreenSession::startBusy(kind.config.busyText);
                    submission->commitData();
                };
                press();
                ASSERT_TRUE(settled());
                EXPECT_EQ(t::toastText(), OfficeSubmission::unknownToast(false));
                EXPECT_TRUE(submission->locked());
                clearToast();

                srv.listAfter(kind);
                press();
                const std::size_t stored = srv.stored ? 1 : 0;
                if (srv.then == Then::Settled) {
                    ASSERT_TRUE(settled()) << (t::visibleAlert() ? t::visibleAlert()->message() : "no question")
                                           << ", busy " << busy();
                    EXPECT_EQ(t::visibleAlert(), nullptr);
                    EXPECT_EQ(t::toastText(), "提交成功");
                    EXPECT_EQ(kind.held(), before + 1);
                    EXPECT_EQ(done, 1);
                    EXPECT_FALSE(submission->locked());
                } else if (srv.then == Then::Unreachable) {
                    ASSERT_TRUE(settled());
                    EXPECT_EQ(t::toastText(), OfficeSubmission::kCannotSettle);
                    EXPECT_EQ(kind.held(), before + 1);
                    EXPECT_TRUE(submission->recordUnsettled());
                } else {
                    ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
                    // A row near it: the question says what the list shows of it.
                    if (srv.question == SettleTexts::kListMaybe)
                        EXPECT_EQ(t::visibleAlert()->message().rfind(SettleTexts::listShows("x").substr(0, 60), 0), 0u)
                            << t::visibleAlert()->message();
                    else
                        EXPECT_EQ(t::visibleAlert()->message(), srv.question);
                    EXPECT_EQ(kind.held(), before + stored);
                    ASSERT_TRUE(t::tapAlertButton(sendAnyway ? SettleTexts::kSendAnyway : SettleTexts::kCancel));
                    if (sendAnyway) {
                        ASSERT_TRUE(settled());
                        EXPECT_EQ(t::toastText(), "提交成功");
                        EXPECT_EQ(kind.held(), before + stored + 1);
                        EXPECT_EQ(done, 1);
                    } else {
                        settle();
                        EXPECT_EQ(kind.held(), before + stored);
                        EXPECT_TRUE(submission->recordUnsettled());
                        EXPECT_TRUE(submission->locked());
                        EXPECT_EQ(done, 0);
                    }
                }
                // A record stored late shows on the next look: it settles then.
                if (srv.then == Then::Asked && !sendAnyway && std::string(srv.name) == "stores it late") {
                    clearToast();
                    press();
                    ASSERT_TRUE(settled());
                    EXPECT_EQ(t::toastText(), "提交成功");
                    EXPECT_EQ(kind.held(), before + 1);
                }
                submission->cancel();
                if (t::visibleAlert()) t::tapAlertButton(SettleTexts::kCancel);
                clearToast();
            }
        }
    }
}

// A form left, or the app stopped, while its record is unsettled: 返回 asks
// first; the form opened again (over the same app home, nothing of the old
// screen left) shows what went, locked, and settles it before anything else.
TEST_F(SettleTest, AnUnsettledApplicationOutlivesItsScreenAndIsSettledFirst) {
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored" : "never got it");
        open();
        const std::string title = stored ? "离开前已存" : "离开前未存";
        const std::size_t before = apps->applications().size();
        fill(title);
        ASSERT_TRUE(addPhoto(0, "现场"));
        firstAnswer("/port/myoffice/applyOnline", peers::Reply::drop(), stored);
        submit();
        ASSERT_TRUE(settled());
        clearToast();
        // 返回 asks; 取消 stays.
        ASSERT_TRUE(t::tap(screen->backButton()));
        ASSERT_NE(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::kLeaveAsk);
        ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
        t::pump();
        EXPECT_EQ(nav->topViewController(), screen.get());
        ASSERT_TRUE(t::tap(screen->backButton()));
        ASSERT_TRUE(t::tapAlertButton(SettleTexts::kLeave));
        ASSERT_TRUE(waitFor([&] { return nav->topViewController() != screen.get(); }));
        // Gone: the screen and its form are no more.
        screen.reset();
        t::pump();

        open();
        EXPECT_TRUE(form().submission().recordUnsettled());
        EXPECT_EQ(form().applyTitleField()->text(), title);
        EXPECT_FALSE(form().applyTitleField()->isUserInteractionEnabled());
        EXPECT_EQ(form().submission().note(), OfficeSubmission::kUnknownNote);
        // Its photo is back, as it was.
        ASSERT_EQ(form().photoArea()->slots().size(), 1u);
        EXPECT_EQ(form().photoArea()->uploadDescription(*form().photoArea()->slots()[0]), "现场");
        EXPECT_NE(form().photoArea()->pictureOf(*form().photoArea()->slots()[0]), nullptr);
        const std::size_t uploads = to("/port/ImageUpload").size();
        // Typed over, the form would send another: it is locked, and 提交 settles the one kept.
        submit();
        if (!stored) {
            ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
            EXPECT_EQ(whatListShows(t::visibleAlert()->message()), SettleTexts::kListLacks);
            ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
        }
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "提交成功");
        auto held = apps->applications();
        ASSERT_EQ(held.size(), before + 1);
        EXPECT_EQ(held[0].value("Title", ""), title);
        EXPECT_EQ(held[0].value("Imageramker", ""), "现场");  // its one photo
        EXPECT_EQ(to("/port/ImageUpload").size(), uploads + 1);
        EXPECT_FALSE(form().submission().recordUnsettled());
        EXPECT_FALSE(OfficeUnsettledStore(ScreenSession::account(), "apply").load());
        // The photo's file went with it.
        for (const auto& e : std::filesystem::directory_iterator(os::AppHome::documents()))
            EXPECT_FALSE(e.path().extension() == ".jpg") << e.path();
        clearToast();
        ASSERT_TRUE(t::tap(screen->backButton()));
        EXPECT_EQ(t::visibleAlert(), nullptr);
        ASSERT_TRUE(waitFor([&] { return nav->topViewController() != screen.get(); }));
        screen.reset();
    }
}

// The other forms alike: left while unsettled (返回 asks first), made
// again, each shows what went, locked, and settles it first.
TEST_F(SettleTest, EveryUnsettledOfficeFormOutlivesItsScreen) {
    struct Form {
        const char* name;
        std::function<std::shared_ptr<ScreenFrameController>()> make;
        std::function<OfficeSubmission*(ScreenFrameController&)> submission;
        std::function<ui::View*(ScreenFrameController&)> shown;  // a field that shows the record's text
        std::string path, key, text;
        std::function<std::size_t()> held;
        std::function<PhotoArea*(ScreenFrameController&)> photos = [](ScreenFrameController&) { return nullptr; };
    };
    auto complaint = [](ScreenFrameController& c) { return static_cast<OnlineComplaintController&>(c).onlineView(); };
    auto attendance = [](ScreenFrameController& c) { return static_cast<AttendanceController&>(c).attendance(); };
    auto notification = [](ScreenFrameController& c) {
        return static_cast<OnlineNotificationController&>(c).onlineView();
    };
    const std::vector<Form> forms = {
        {"complaint", [] { return std::make_shared<OnlineComplaintController>(); },
         [complaint](ScreenFrameController& c) { return &complaint(c)->submission(); },
         [complaint](ScreenFrameController& c) -> ui::View* { return complaint(c)->titleField(); },
         "/port/complaint/Commit", "Title", "留下的投诉", [this] { return records->complaints().size(); },
         [complaint](ScreenFrameController& c) { return complaint(c)->photoArea(); }},
        {"attendance", [] { return std::make_shared<AttendanceController>(); },
         [attendance](ScreenFrameController& c) { return &attendance(c)->submission(); },
         [attendance](ScreenFrameController& c) -> ui::View* { return attendance(c)->textView(); },
         "/port/AttendancePut", "Description", "留下的签到", [this] { return records->checkIns().size(); },
         [attendance](ScreenFrameController& c) { return attendance(c)->photoArea(); }},
        {"notification", [] { return std::make_shared<OnlineNotificationController>(); },
         [notification](ScreenFrameController& c) { return &notification(c)->submission(); },
         [notification](ScreenFrameController& c) -> ui::View* { return notification(c)->titleField(); },
         "/port/myoffice/OnlineNotification", "title", "留下的通知", [this] { return records->notifications().size(); }},
    };
    auto textOf = [](ui::View* v) {
        if (auto* f = dynamic_cast<ui::TextField*>(v)) return f->text();
        if (auto* tv = dynamic_cast<ui::TextView*>(v)) return tv->text();
        return std::string("?");
    };
    StaticModel::getUserModel()->setModules5_2("1, 1");  // the rights to send notifications
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        auto screen = f.make();
        show(screen);
        // What the form loads on its own (the notification's roles: no such route here) comes and goes first.
        t::advance(0.5);
        settle();
        clearToast();
        OfficeSubmission* sending = f.submission(*screen);
        ASSERT_NE(sending, nullptr);
        const std::size_t before = f.held();
        const std::string text = [&] {
            auto record = json::parse(sending->recordText(), nullptr, false);
            record[f.key] = f.text;
            return record.dump();
        }();
        sending->recordText = [text] { return text; };
        PhotoArea* area = f.photos(*screen);
        if (area) {
            area->addPhoto(ui::Image::imageWithContentsOfFile(peers::DemoPhotos::write(home.tmp() + "/more", 1).at(0)));
            ASSERT_EQ(area->slots().size(), 1u);
            area->slots()[0]->desField()->setText("留下的图片");
        }
        const std::size_t uploads = to("/port/ImageUpload").size();
        firstAnswer(f.path, peers::Reply::drop(), true);
        if (sending->config().formShowsBusy) ScreenSession::startBusy(sending->config().busyText);
        sending->commitData();
        ASSERT_TRUE(settled());
        EXPECT_TRUE(sending->recordUnsettled());
        clearToast();
        ASSERT_TRUE(t::tap(screen->backButton()));
        ASSERT_NE(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::kLeaveAsk);
        ASSERT_TRUE(t::tapAlertButton(SettleTexts::kLeave));
        ASSERT_TRUE(gone());

        screen = f.make();
        show(screen);
        // What the form loads on its own (the notification's roles: no such route here) comes and goes first.
        t::advance(0.5);
        settle();
        clearToast();
        sending = f.submission(*screen);
        ASSERT_TRUE(sending->recordUnsettled());
        EXPECT_EQ(*sending->unsettledText(), text);
        EXPECT_EQ(textOf(f.shown(*screen)), f.text);
        EXPECT_FALSE(f.shown(*screen)->isUserInteractionEnabled());
        // Its photo is back.
        if ((area = f.photos(*screen))) {
            ASSERT_EQ(area->slots().size(), 1u);
            EXPECT_EQ(area->uploadDescription(*area->slots()[0]), "留下的图片");
        }
        if (sending->config().formShowsBusy) ScreenSession::startBusy(sending->config().busyText);
        sending->commitData();
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "提交成功");
        EXPECT_EQ(f.held(), before + 1);
        EXPECT_EQ(to("/port/ImageUpload").size(), uploads + (area ? 1 : 0));
        if (area) {
            EXPECT_TRUE(area->slots().empty());
        }
        EXPECT_FALSE(sending->recordUnsettled());
        clearToast();
        ASSERT_TRUE(t::tap(screen->backButton()));
        EXPECT_EQ(t::visibleAlert(), nullptr);
        ASSERT_TRUE(waitFor([&] { return nav->topViewController() != screen.get(); }));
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

// Lists that disagree between the read before the send and the read after
// it as a server's may: an id or a number given or changed, ids that are the
// row's place in the list, a list before that fills every page read, this
// phone's own earlier identical record listed only later; on the same form,
// or on the form opened again after a restart (what was counted kept on the
// device). Never got, the person is asked, saying what the list shows;
// stored, the one row beyond those expected settles it.
TEST_F(SettleTest, ListsThatDisagreeBetweenReadsSettleOnlyByContent) {
    auto served = std::make_shared<json>(json::array());
    struct Case {
        const char* name;
        std::function<json(const ListedKind&, const std::string&)> before, after;
        bool stored;
        const char* question;  // nullptr: settled
        bool ownEarlier = false;  // this phone's identical record taken first, not yet listed before
        bool pagedOnly = false;   // only a paged list (the notifications: the week's)
        int ownDaysAgo = 0;       // this phone's identical record taken so many days before
        int othersAfterOwn = 0;   // other records of the form taken after this phone's identical one
    };
    auto none = [](const ListedKind&, const std::string&) { return json::array(); };
    const std::vector<Case> cases = {
        {"an id given between the reads, never got",
         [](const ListedKind& k, const std::string& t) { return json::array({rowOf(k, t, nullptr)}); },
         [](const ListedKind& k, const std::string& t) { return json::array({rowOf(k, t, {{"id", "7"}, {"Num", "SQ7"}})}); },
         false, SettleTexts::kListOnlyBefore},
        {"an id changed between the reads, never got",
         [](const ListedKind& k, const std::string& t) { return json::array({rowOf(k, t, {{"id", "3"}})}); },
         [](const ListedKind& k, const std::string& t) { return json::array({rowOf(k, t, {{"id", "30"}, {"Num", "SQ30"}})}); },
         false, SettleTexts::kListOnlyBefore},
        {"ids as places in the list, a newer row above, never got",
         [](const ListedKind& k, const std::string& t) {
             return json::array({otherRow(1, {{"id", "1"}}), rowOf(k, t, {{"id", "2"}})});
         },
         [](const ListedKind& k, const std::string& t) {
             return json::array({otherRow(2, {{"id", "1"}}), otherRow(1, {{"id", "2"}}), rowOf(k, t, {{"id", "3"}})});
         },
         false, SettleTexts::kListOnlyBefore},
        {"ids as places in the list, stored",
         [](const ListedKind& k, const std::string& t) { return json::array({rowOf(k, t, {{"id", "1"}})}); },
         [](const ListedKind& k, const std::string& t) {
             return json::array({rowOf(k, t, {{"id", "1"}}), rowOf(k, t, {{"id", "2"}})});
         },
         true, nullptr},
        {"this phone's earlier identical record listed late, never got", none,
         [](const ListedKind& k, const std::string& t) { return json::array({rowOf(k, t, {{"id", "1"}})}); }, false,
         SettleTexts::kListOnlyOwn, true},
        {"this phone's earlier identical record listed late, stored", none,
         [](const ListedKind& k, const std::string& t) {
             return json::array({rowOf(k, t, {{"id", "2"}}), rowOf(k, t, {{"id", "1"}})});
         },
         true, nullptr, true},
        {"the list before fills every page read, never got",
         [](const ListedKind& k, const std::string& t) {
             json rows = json::array();
             for (int i = 0; i < OfficeSubmission::kLookupPage * OfficeSubmission::kLookupPages; ++i)
                 rows.push_back(otherRow(i, {{"id", std::to_string(i)}}));
             rows.push_back(rowOf(k, t, {{"id", "x"}}));
             return rows;
         },
         [](const ListedKind& k, const std::string& t) {
             json rows = json::array();
             for (int i = 1; i < OfficeSubmission::kLookupPage * OfficeSubmission::kLookupPages; ++i)
                 rows.push_back(otherRow(i, {{"id", std::to_string(i)}}));
             rows.push_back(rowOf(k, t, {{"id", "x"}}));
             return rows;
         },
         false, SettleTexts::kListBeforeUnknown, false, true},
        // The week's list shows none of a day before it: this phone's identical
        // record of then is not expected on it, within the age bound or past it.
        {"this phone's identical record of 9 days before, not on the week's list, stored", none,
         [](const ListedKind& k, const std::string& t) { return json::array({rowOf(k, t, nullptr)}); }, true,
         nullptr, true, true, 9},
        {"this phone's identical record of 29 days before, not on the week's list, stored", none,
         [](const ListedKind& k, const std::string& t) { return json::array({rowOf(k, t, nullptr)}); }, true,
         nullptr, true, true, 29},
        {"this phone's identical record of 31 days before, not on the week's list, stored", none,
         [](const ListedKind& k, const std::string& t) { return json::array({rowOf(k, t, nullptr)}); }, true,
         nullptr, true, true, 31},
        // Remembered by age, not pushed out by other records of the form.
        {"this phone's earlier identical record listed late after five others of the form, never got", none,
         [](const ListedKind& k, const std::string& t) { return json::array({rowOf(k, t, {{"id", "1"}})}); }, false,
         SettleTexts::kListOnlyOwn, true, false, 0, 5},
    };
    int n = 0;
    for (const auto& kind : listedKinds()) {
        // The kind's list as the case has it, page by page where it is paged.
        server.route("GET", kind.list, [this, served, kind](const peers::RecordedRequest& r) {
            std::lock_guard lock(mu);
            json rows = *served;
            if (!kind.config.lookup.pageParameter.empty()) {
                const int page = std::max(1, std::atoi(r.param(kind.config.lookup.pageParameter).c_str()));
                json slice = json::array();
                for (std::size_t i = std::size_t(page - 1) * OfficeSubmission::kLookupPage;
                     i < rows.size() && i < std::size_t(page) * OfficeSubmission::kLookupPage; ++i)
                    slice.push_back(rows[i]);
                rows = slice;
            }
            return peers::Reply::json({{"returnCode", "0"}, {"returnStatus", rows}});
        });
        for (const auto& c : cases)
          for (bool restart : {false, true}) {
            if (c.pagedOnly && kind.config.lookup.pageParameter.empty()) continue;
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name + (restart ? ", after a restart" : ""));
            const std::string text = kind.text(++n);
            auto show = [&](const json& rows) {
                std::lock_guard lock(mu);
                *served = rows;
            };
            auto press = [&](OfficeSubmission& s) {
                if (s.config().formShowsBusy) ScreenSession::startBusy(s.config().busyText);
                s.commitData();
            };
            if (c.ownEarlier) {
                // Sent from here first, and taken with its answer.
                if (c.ownDaysAgo) {
                    const auto then = *os::DateFormat::parse("2026-12-12 09:00:00", os::DateFormat::kDateTime) -
                                      std::chrono::hours(24 * c.ownDaysAgo);
                    clockAt(os::DateFormat::format(then, os::DateFormat::kDateTime));
                }
                show(json::array());
                auto first = OfficeSubmission::create(kind.config);
                first->recordText = [text] { return text; };
                press(*first);
                ASSERT_TRUE(settled());
                EXPECT_EQ(t::toastText(), "提交成功");
                first->cancel();
                clearToast();
                clockAt("2026-12-12 10:30:00");
                for (int i = 0; i < c.othersAfterOwn; ++i)
                    ASSERT_TRUE(TakenRecords(ScreenSession::account(), kind.config.keptAs).note(kind.text(9000 + i)).ok());
            }
            const std::size_t sends = to(kind.path).size();
            auto submission = OfficeSubmission::create(kind.config);
            submission->recordText = [text] { return text; };
            submission->keep();
            int done = 0;
            submission->done = [&done] { ++done; };
            show(c.before(kind, text));
            firstAnswer(kind.path, peers::Reply::drop(), c.stored);
            press(*submission);
            ASSERT_TRUE(settled());
            EXPECT_EQ(t::toastText(), OfficeSubmission::unknownToast(false));
            clearToast();
            if (restart) {
                // Nothing of the form left but what it kept on the device.
                submission->cancel();
                NoteFile::forgetCache();
                submission = OfficeSubmission::create(kind.config);
                submission->recordText = [] { return std::string("{}"); };
                submission->keep();
                ASSERT_TRUE(submission->recordUnsettled());
                submission->done = [&done] { ++done; };
            }
            show(c.after(kind, text));
            press(*submission);
            if (!c.question) {
                ASSERT_TRUE(settled()) << (t::visibleAlert() ? t::visibleAlert()->message() : "no question");
                EXPECT_EQ(t::visibleAlert(), nullptr);
                EXPECT_EQ(t::toastText(), "提交成功");
                EXPECT_EQ(done, 1);
            } else {
                ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
                EXPECT_EQ(t::visibleAlert()->message(), c.question);
                ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
                settle();
                EXPECT_TRUE(submission->recordUnsettled());
                EXPECT_EQ(done, 0);
            }
            // Nothing went a second time.
            EXPECT_EQ(to(kind.path).size(), sends + 1);
            submission->cancel();
            OfficeUnsettledStore(ScreenSession::account(), kind.config.keptAs).save(std::nullopt);
            clearToast();
        }
    }
}

// A record that no list can settle (its list before unknown, or the person
// has looked on the server) is taken as arrived on the person's word
// (视为已送达): nothing goes again, the form is freed and nothing of it is
// kept; the same on the form opened again after a restart.
TEST_F(SettleTest, AnUnsettledRecordCanBeTakenAsArrived) {
    const ListedKind kind = listedKinds()[0];
    int n = 0;
    for (bool restart : {false, true}) {
        for (bool stored : {true, false}) {
            SCOPED_TRACE(std::string(restart ? "after a restart" : "same form") + (stored ? ", stored" : ", never got"));
            const std::string text = kind.text(100 + ++n);
            const std::size_t held = apps->applications().size(), sends = to(kind.path).size();
            auto submission = OfficeSubmission::create(kind.config);
            submission->recordText = [text] { return text; };
            submission->keep();
            // The list before cannot be read: what was there is not known.
            listOnce(kind.list, peers::Reply::text("<html>维护中</html>", "text/html", 503));
            firstAnswer(kind.path, peers::Reply::drop(), stored);
            submission->commitData();
            ASSERT_TRUE(settled());
            clearToast();
            EXPECT_FALSE(submission->mayReset());
            clearToast();
            if (restart) {
                submission->cancel();
                submission = OfficeSubmission::create(kind.config);
                submission->recordText = [] { return std::string("{}"); };
                submission->keep();
                ASSERT_TRUE(submission->recordUnsettled());
            }
            int done = 0;
            submission->done = [&done] { ++done; };
            submission->commitData();
            ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
            EXPECT_EQ(t::visibleAlert()->message(),
                      stored ? SettleTexts::kListBeforeUnknown : SettleTexts::kListLacks);
            ASSERT_TRUE(t::tapAlertButton(SettleTexts::kTakeAsArrived));
            ASSERT_TRUE(settled());
            EXPECT_EQ(t::toastText(), SettleTexts::kTakenAsArrived);
            EXPECT_EQ(done, 1);
            EXPECT_FALSE(submission->locked());
            EXPECT_TRUE(submission->mayReset());
            EXPECT_FALSE(OfficeUnsettledStore(ScreenSession::account(), kind.config.keptAs).load());
            EXPECT_EQ(apps->applications().size(), held + (stored ? 1 : 0));
            EXPECT_EQ(to(kind.path).size(), sends + 1);
            submission->cancel();
            clearToast();
        }
    }
}

// A record the server stored in another spelling than the one sent (unix
// seconds, letters upper-cased, stamped by the server's clock minutes or a
// zone away): the question says what the list shows of the row like it,
// never that none was found.
TEST_F(SettleTest, ARecordStoredInAnotherSpellingIsAskedAboutWithTheRowLikeIt) {
    auto local = os::DateFormat::parse("2026-12-12 10:35:00", os::DateFormat::kDateTime);
    ASSERT_TRUE(local);
    const std::string unix =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(local->time_since_epoch()).count());
    struct Case {
        const char* name;
        const char* key;  // the sent member
        std::string listed;
    };
    const Case cases[] = {
        {"the server's clock 10 minutes ahead", "time", "2026-12-12 10:40"},
        {"the server's clock 9 minutes behind", "time", "2026-12-12 10:21:00"},
        {"the server's clock 8 hours ahead", "time", "2026-12-12 18:30"},
        {"the server's clock 8 hours behind", "time", "2026-12-12 02:31"},
        {"unix seconds of another clock", "time", unix},
        {"letters upper-cased", "Title", ""},
    };
    int n = 0;
    for (const auto& kind : listedKinds()) {
        if (kind.config.keptAs != "apply" && kind.config.keptAs != "complaint") continue;
        const std::string timeKey = kind.config.keptAs == "apply" ? "Applytime" : "Complaintstime";
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            const std::string text = kind.text(200 + ++n);
            const std::string key = std::string(c.key) == "time" ? timeKey : c.key;
            std::string listed = c.listed;
            if (listed.empty()) {
                listed = json::parse(text).value("Title", "");
                for (char& ch : listed)
                    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
            }
            apps->keepAs([key, listed](json& row) { row[key] = listed; });
            records->keepAs([key, listed](json& row) { row[key] = listed; });
            auto submission = OfficeSubmission::create(kind.config);
            submission->recordText = [text] { return text; };
            firstAnswer(kind.path, peers::Reply::drop(), true);
            if (kind.config.formShowsBusy) ScreenSession::startBusy(kind.config.busyText);
            submission->commitData();
            ASSERT_TRUE(settled());
            clearToast();
            submission->commitData();
            ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
            const std::string asked = t::visibleAlert()->message();
            EXPECT_EQ(asked.find("没有找到"), std::string::npos) << asked;
            EXPECT_NE(asked.find("“" + listed + "”"), std::string::npos) << asked;
            ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
            settle();
            EXPECT_TRUE(submission->recordUnsettled());
            submission->cancel();
            apps->keepAs(nullptr);
            records->keepAs(nullptr);
            clearToast();
        }
    }
}

// This phone's records taken, as a list can still show them: by age (the
// last 30 days, on reading as on writing) and by the period the list covers;
// each account apart, also where their names make the same file name; the
// note an earlier build kept for every account read for an account with no
// file yet; a line cut short by a stop costs only itself.
TEST_F(SettleTest, TakenRecordsCountOnlyWhatAListCanStillShow) {
    const auto now = *os::DateFormat::parse("2026-12-12 10:30:00", os::DateFormat::kDateTime);
    const auto today = *os::DateFormat::parse("2026-12-12", os::DateFormat::kDate);
    struct Case {
        const char* name;
        int hoursAgo;
        bool todayOnly;
        int counted;
    };
    const Case cases[] = {
        {"an hour before, a list of every day", 1, false, 1},
        {"an hour before, today's list", 1, true, 1},
        {"a day before, today's list", 24, true, 0},
        {"7 days before, a list of every day", 7 * 24, false, 1},
        {"7 days before, today's list", 7 * 24, true, 0},
        {"29 days before, a list of every day", 29 * 24, false, 1},
        {"31 days before, past the age bound", 31 * 24, false, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TakenRecords taken(ScreenSession::account(), "form" + std::to_string(++n));
        clockAt(os::DateFormat::format(now - std::chrono::hours(c.hoursAgo), os::DateFormat::kDateTime));
        ASSERT_TRUE(taken.note("同一条").ok());
        clockAt("2026-12-12 10:30:00");
        auto times = taken.times("同一条", now, c.todayOnly ? std::optional(today) : std::nullopt);
        EXPECT_EQ(times.before, c.counted);
        EXPECT_EQ(times.since, 0);
        EXPECT_EQ(taken.times("另一条", now).before, 0);
    }

    // Two accounts whose names make one file name: each its own.
    TakenRecords slash("a/b", "apply"), underscore("a_b", "apply");
    ASSERT_TRUE(slash.note("记录").ok());
    EXPECT_NE(slash.path(), underscore.path());
    EXPECT_EQ(slash.times("记录", now).before, 1);
    EXPECT_EQ(underscore.times("记录", now).before, 0);

    // A line cut short by a stop: the lines before and after it stand.
    {
        std::ofstream out(slash.path(), std::ios::binary | std::ios::app);
        out << "1765500000\t0123";
    }
    ASSERT_TRUE(slash.note("记录").ok());
    EXPECT_EQ(slash.times("记录", now).before, 2);

    // The note of an earlier build: read for an account without a file of its own.
    const std::int64_t at = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - 3600;
    for (const char* account : {"old1", "old2"})
        ASSERT_TRUE(NoteFile::write(TakenRecords::oldNotePath(), account,
                                    {{"taken", json::array({{{"form", "apply"}, {"md5", os::MD5::hexLower("旧记录")}, {"at", at}}})}},
                                    "taken records note")
                        .ok());
    TakenRecords old1("old1", "apply"), old2("old2", "apply");
    EXPECT_EQ(old1.times("旧记录", now).before, 1);
    ASSERT_TRUE(old1.note("新记录").ok());
    EXPECT_TRUE(os::FileManager::fileExists(old1.path()));
    EXPECT_EQ(old1.times("旧记录", now).before, 1);
    EXPECT_EQ(old1.times("新记录", now).before, 1);
    EXPECT_EQ(old2.times("旧记录", now).before, 1);
}

// A clock moved back 2 days or forward 40 forgets nothing this phone took:
// records are kept by the order they were taken as well as by age, and count
// again once the clock is right. A file with lines that are no record, or a
// folder at its name, is used as far as it can be read, then set aside whole
// once what could be read is written in its place.
TEST_F(SettleTest, TakenRecordsOutliveAMovedClockAndADamagedFile) {
    const auto now = *os::DateFormat::parse("2026-12-12 10:30:00", os::DateFormat::kDateTime);
    TakenRecords taken(ScreenSession::account(), "apply");
    clockAt("2026-12-12 10:00:00");
    ASSERT_TRUE(taken.note("一").ok());
    clockAt("2026-12-10 10:00:00");  // back 2 days
    ASSERT_TRUE(taken.note("二").ok());
    clockAt("2027-01-21 10:00:00");  // forward 40 days
    ASSERT_TRUE(taken.note("三").ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(taken.note("四").ok());
    clockAt("2026-12-12 10:30:00");
    for (const char* text : {"一", "二"}) EXPECT_EQ(taken.times(text, now).before, 1) << text;
    EXPECT_EQ(taken.times("三", now).since, 1);

    // Lines that are no record between whole ones.
    const std::string before = [&] {
        std::ifstream in(taken.path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::string damaged = before + "17655\tnot-a-digest\n\x01\x02\n";
    {
        std::ofstream out(taken.path(), std::ios::binary | std::ios::trunc);
        out << damaged;
    }
    EXPECT_EQ(taken.times("一", now).before, 1);
    ASSERT_TRUE(taken.note("五").ok());
    std::vector<std::string> aside;
    const std::string prefix = os::FileManager::lastPathComponent(taken.path()) + ".unreadable-";
    for (const auto& name : os::FileManager::contentsOfDirectory(TakenRecords::folder()).valueOr({}))
        if (name.starts_with(prefix)) aside.push_back(TakenRecords::folder() + "/" + name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(os::FileManager::readFile(aside[0]).valueOr(""), damaged);
    for (const char* text : {"一", "二", "五"}) EXPECT_EQ(taken.times(text, now).before, 1) << text;
    EXPECT_EQ(taken.times("四", now).since, 3);

    // A folder at its name: moved aside, the record taken.
    TakenRecords other("lee", "apply");
    ASSERT_TRUE(os::FileManager::createDirectory(other.path() + "/x"));
    EXPECT_EQ(other.times("一", now).before, 0);
    ASSERT_TRUE(other.note("一").ok());
    EXPECT_EQ(other.times("一", now).before, 1);
    EXPECT_TRUE(os::FileManager::isDirectory(
        TakenRecords::folder() + "/" +
        [&] {
            for (const auto& name : os::FileManager::contentsOfDirectory(TakenRecords::folder()).valueOr({}))
                if (name.starts_with(os::FileManager::lastPathComponent(other.path()) + ".unreadable-")) return name;
            return std::string();
        }() + "/x"));
}

// 视为已送达 on a form with photos names them, in the question and in the
// toast, before they are given up: nothing goes, nothing of them is kept.
TEST_F(SettleTest, TakingARecordAsArrivedNamesThePhotosItGivesUp) {
    open();
    fill("视为送达");
    ASSERT_TRUE(addPhoto(0, "水泵房"));
    ASSERT_TRUE(addPhoto(1));
    // The list before cannot be read: what was there is not known.
    listOnce("/port/myoffice/applyHis", peers::Reply::text("<html>维护中</html>", "text/html", 503));
    firstAnswer("/port/myoffice/applyOnline", peers::Reply::drop(), true);
    submit();
    ASSERT_TRUE(settled());
    clearToast();
    const auto& slots = form().photoArea()->slots();
    ASSERT_EQ(slots.size(), 2u);
    const std::string first = "第1张（说明“水泵房”，时间“" + form().photoArea()->timeOf(*slots[0]) + "”）";
    const std::string second = "第2张（无说明，时间“" + form().photoArea()->timeOf(*slots[1]) + "”）";
    const std::string names = first + "、" + second;
    submit();
    ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
    EXPECT_EQ(t::visibleAlert()->message(),
              std::string(SettleTexts::kListBeforeUnknown) + SettleTexts::takeAsArrivedGivesUp(2, names));
    t::writeShot(*t::keyWindow(), "office-take-as-arrived-photos", 2.0, testsupport::shotsDir());
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kTakeAsArrived));
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), SettleTexts::takenAsArrivedGaveUp(2, names));
    EXPECT_TRUE(form().photoArea()->slots().empty());
    EXPECT_EQ(apps->applications().size(), 1u);
    EXPECT_EQ(images->uploads(), 0);
    for (const auto& e : std::filesystem::directory_iterator(os::AppHome::documents()))
        EXPECT_FALSE(e.path().extension() == ".jpg") << e.path();
}

}  // namespace
}  // namespace officetest

namespace officetest {
namespace {

// A lost application settled against a list of 9,999 rows: the list is read
// off the loop, then compared off it, the loop turning meanwhile (the form
// busy, nothing decided); handed back, the row new since it went settles it
// and nothing goes twice.
TEST_F(SettleTest, ALostApplicationIsSettledAgainstALongListOffTheLoop) {
    open();
    fill("长列表中的申请");
    firstAnswer("/port/myoffice/applyOnline", peers::Reply::drop(), true);
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), OfficeSubmission::unknownToast(false));
    clearToast();
    const std::size_t stored = apps->applications().size();
    const std::size_t sent = to("/port/myoffice/applyOnline").size();
    json rows = apps->applications();
    for (int i = 0; rows.size() < 9999; ++i)
        rows.push_back({{"id", std::to_string(900000 + i)}, {"Num", "SQ" + std::to_string(30000000 + i)},
                        {"ApplyType", "维修"}, {"Title", "A座" + std::to_string(i) + "层烟感报修"},
                        {"Applytime", "2026-11-" + std::to_string(10 + i % 18) + " 09:15"}, {"Applyuser", "张伟"},
                        {"Applystatus", "待处理"}});
    listOnce("/port/myoffice/applyHis", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", rows}}));

    auto reading = std::make_unique<testsupport::OffLoopHold>();
    auto handed = os::OffLoop::handedOff();
    submit();
    // Read: handed to the worker, which waits behind the first hold; the
    // second waits behind the reading.
    ASSERT_TRUE(waitFor([&] { return os::OffLoop::handedOff() > handed; }));
    auto comparing = std::make_unique<testsupport::OffLoopHold>();
    handed = os::OffLoop::handedOff();
    t::advance(1.0);
    EXPECT_TRUE(busy());
    EXPECT_EQ(t::visibleAlert(), nullptr);
    // Compared: handed over once the rows are back.
    reading->release();
    ASSERT_TRUE(waitFor([&] { return os::OffLoop::handedOff() > handed; }));
    t::advance(1.0);
    EXPECT_TRUE(busy());
    EXPECT_EQ(t::visibleAlert(), nullptr);
    EXPECT_NE(t::toastText(), "提交成功");
    comparing->release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_EQ(apps->applications().size(), stored);
    EXPECT_EQ(to("/port/myoffice/applyOnline").size(), sent);
}

}  // namespace
}  // namespace officetest
