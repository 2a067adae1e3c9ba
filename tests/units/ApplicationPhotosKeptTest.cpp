// A unit application's photos stay on the device until the server has taken
// each, and a submission cut short goes on after the app starts again, also
// when the app is killed between any two steps.
#include <signal.h>

#include <atomic>
#include <cstdlib>

#include "Common/HttpNetWork.h"
#include "kit/CCTabBarController.h"
#include "ui/Button.h"
#include "ui/ImageView.h"

#include "os/AppHome.h"
#include "os/FileManager.h"
#include "peers/PlatformServer.h"
#include "testsupport/ChildTest.h"
#include "testsupport/Paths.h"
#include "testsupport/ToastClear.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "units/ApplicationPhotoStore.h"
#include "units/ApplicationsFixture.h"


// Under LeakSanitizer: fontconfig, pango and glib keep their caches for the
// life of the process (this suite draws text); they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libcairo\n";
}

namespace unitstest {
namespace {

using Step = ApplicationAddView::Step;


int photoRequests(const peers::UnitApplications& peer) {
    int n = 0;
    for (const auto& a : peer.applications()) n += a.photoRequests;
    return n;
}

TEST_F(ApplicationsTest, PhotosStayOnTheDeviceUntilTakenAndGoOnAfterARestart) {
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 2, "侧门, 北"));
    EXPECT_EQ(testsupport::documentJpegs().size(), 3u);
    // The second appearance photo is refused.
    peer->images().refuseUpload(2);
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), ApplicationAddView::photosToGoMessage(1));
    ASSERT_EQ(peer->applications().size(), 1u);
    EXPECT_EQ(peer->applications()[0].photos.size(), 1u);
    // Taken: the site plan (still shown with the application) and the first
    // photo; kept: the site plan's file and the photo still to go.
    EXPECT_EQ(testsupport::documentJpegs().size(), 2u);

    // The app starts again: the form holds that photo and sends it by itself.
    nav->popViewController(false);
    screen.reset();
    t::pump();
    clearToast();
    openForm();
    ASSERT_TRUE(waitFor([&] { return form().waiArray().empty() && !form().isSending(); }));
    settle();
    EXPECT_EQ(t::toastText(), "提交成功");
    auto applications = peer->applications();
    ASSERT_EQ(applications.size(), 1u);
    const auto& a = applications[0];
    ASSERT_EQ(a.photos.size(), 2u);
    EXPECT_EQ(a.photos[1].description, "侧门, 北");
    EXPECT_EQ(peer->commitRequests(), 1);
    EXPECT_TRUE(testsupport::documentJpegs().empty());
    EXPECT_FALSE(os::FileManager::fileExists(ApplicationPhotoStore::notePath()));
    EXPECT_TRUE(form().waiArray().empty());
    EXPECT_FALSE(form().isCommitDataSuccess());

    // A photo deleted from the form, or a form reset, leaves no file behind.
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 3));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 4));
    form().waiArray()[0]->deleteAction();
    EXPECT_EQ(testsupport::documentJpegs().size(), 1u);
    ASSERT_TRUE(press("重置"));
    EXPECT_TRUE(testsupport::documentJpegs().empty());
}

// A draft is its form's: the new unit's photo never shows on, nor goes with,
// the change of a unit, and each application goes with its own photos.
TEST_F(ApplicationsTest, EachFormKeepsItsOwnDraft) {
    auto leave = [&] {
        nav->popViewController(false);
        screen.reset();
        t::pump();
    };
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "新单位外观"));
    leave();

    openForm(unitRecord());
    EXPECT_TRUE(form().waiArray().empty());
    EXPECT_EQ(form().nameField()->text(), "滨江大厦");
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 2, "变更外观"));
    form().remarkField()->setText("变更");
    leave();

    // Back on the new unit: its entries and its photo, nothing of the change.
    openForm();
    EXPECT_EQ(form().nameField()->text(), "锦江宾馆");
    ASSERT_EQ(form().waiArray().size(), 1u);
    EXPECT_EQ(form().waiArray()[0]->desField()->text(), "新单位外观");
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    leave();

    // The change keeps its own, and goes with them.
    openForm(unitRecord());
    EXPECT_EQ(form().remarkField()->text(), "变更");
    ASSERT_EQ(form().waiArray().size(), 1u);
    clearToast();
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");

    auto applications = peer->applications();
    ASSERT_EQ(applications.size(), 2u);
    EXPECT_EQ(applications[0].info["type"], "1");
    ASSERT_EQ(applications[0].photos.size(), 1u);
    EXPECT_EQ(applications[0].photos[0].description, "新单位外观");
    EXPECT_EQ(applications[1].info["type"], "2");
    EXPECT_EQ(applications[1].info["beizhu"], "变更");
    ASSERT_EQ(applications[1].photos.size(), 1u);
    EXPECT_EQ(applications[1].photos[0].description, "变更外观");
    EXPECT_TRUE(testsupport::documentJpegs().empty());
    EXPECT_FALSE(os::FileManager::fileExists(ApplicationPhotoStore::notePath()));
}

// A photo answered 200 with a body that is no reply (a portal's HTML page, an
// empty body): its outcome is unknown; it stays, and goes at the next "提交".
TEST_F(ApplicationsTest, APhotoAnsweredWithAPageThatIsNoReplyStaysWithTheForm) {
    std::atomic<int> portal{0};
    server.route("POST", "/port/ImageUpload", [&portal](const peers::RecordedRequest&) {
        switch (portal.load()) {
            case 1:
                return peers::Reply::text("<html><body>请先登录网络</body></html>", "text/html");
            case 2:
                return peers::Reply::text("", "text/plain");
            default:
                return peers::Reply::passOn();
        }
    });
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
    for (int fault : {1, 2}) {
        SCOPED_TRACE(fault);
        portal = fault;
        clearToast();
        ASSERT_TRUE(submit());
        ASSERT_TRUE(sent());
        EXPECT_EQ(t::toastText(), ApplicationAddView::photoUnknownMessage(true));
        EXPECT_TRUE(form().photoOut());
        ASSERT_EQ(form().waiArray().size(), 1u);
        EXPECT_EQ(testsupport::documentJpegs().size(), 1u);
        ASSERT_EQ(peer->applications().size(), 1u);
        EXPECT_TRUE(peer->applications()[0].photos.empty());
    }
    portal = 0;
    clearToast();
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    ASSERT_EQ(peer->applications()[0].photos.size(), 1u);
    EXPECT_EQ(peer->commitRequests(), 1);
    EXPECT_TRUE(testsupport::documentJpegs().empty());
}

// The application's answer never came (the server filed it, then held the
// answer past the time-out). The form shows it read-only with a line that
// says so, also when opened again, and takes no edit; "提交" sends it again
// unchanged, which learns the application's id: one application, with its
// site plan and its photo.
TEST_F(ApplicationsTest, AnApplicationWithoutAnAnswerIsSentAgainUnchangedAndFiledOnce) {
    peer->stallNextCommit();
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(waitFor([&] { return peer->applications().size() == 1; }));
    ASSERT_TRUE(timedOut(HttpNetWork::kImageTimeout));
    EXPECT_EQ(t::toastText(), ApplicationAddView::outcomeUnknown(false));
    // While it shows, the toast leaves "提交" and the line beside it in sight.
    t::advance(0.5);
    auto* commit = t::findByText("提交", form().scrollView());
    EXPECT_TRUE(t::isOnScreen(commit));
    EXPECT_TRUE(t::isOnScreen(form().outcomeNote()));
    EXPECT_FALSE(testsupport::underToast(commit));
    EXPECT_FALSE(testsupport::underToast(form().outcomeNote()));
    EXPECT_FALSE(shot("units-application-outcome-unknown-toast").empty());
    clearToast();

    for (int reopened = 0; reopened < 2; ++reopened) {
        SCOPED_TRACE(reopened ? "opened again" : "as left");
        ASSERT_TRUE(form().outcomeUnknown());
        press(form().remarkField());
        EXPECT_TRUE(t::isOnScreen(form().outcomeNote()));
        EXPECT_EQ(form().outcomeNote()->text(), ApplicationAddView::kUnknownNote);
        // The edit the person tries is not taken: not a text, not a photo, not a reset.
        EXPECT_FALSE(t::typeText(form().remarkField(), "补充说明"));
        EXPECT_EQ(form().remarkField()->text(), "");
        EXPECT_FALSE(addPhoto(ApplicationAddView::AppearanceLink, 2));
        EXPECT_EQ(form().waiArray().size(), 1u);
        ASSERT_TRUE(press("重置"));
        EXPECT_EQ(t::toastText(), ApplicationAddView::kUnknownNote);
        EXPECT_EQ(form().nameField()->text(), "锦江宾馆");
        ASSERT_NE(form().sitePlanSlot(), nullptr);
        if (!reopened) {
            EXPECT_FALSE(t::writeShot(*t::keyWindow(), "units-application-outcome-unknown", 2.0,
                                      testsupport::shotsDir())
                             .empty());
            // Left and opened again (the draft is what a kill leaves): still the same.
            nav->popViewController(false);
            screen.reset();
            t::pump();
            clearToast();
            openForm();
        }
    }

    clearToast();
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    auto applications = peer->applications();
    ASSERT_EQ(applications.size(), 1u);
    EXPECT_EQ(peer->commitRequests(), 2);
    EXPECT_FALSE(applications[0].sitePlan.empty());
    ASSERT_EQ(applications[0].photos.size(), 1u);
    EXPECT_EQ(applications[0].photos[0].description, "正门");
    ASSERT_EQ(commits().size(), 2u);
    EXPECT_EQ(commits()[0].param("info"), commits()[1].param("info"));
    EXPECT_EQ(commits()[0].body, commits()[1].body);
    EXPECT_FALSE(form().outcomeUnknown());
    EXPECT_TRUE(testsupport::documentJpegs().empty());
    EXPECT_FALSE(os::FileManager::fileExists(ApplicationPhotoStore::notePath()));
}

// A refusal of the resend opens the form again; a change the server then
// ignores as a repeat is no success, and the form keeps it.
TEST_F(ApplicationsTest, AChangedApplicationTheServerIgnoresAsARepeatIsNoSuccess) {
    peer->setIgnoreRepeats(true);
    peer->stallNextCommit();
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(waitFor([&] { return peer->applications().size() == 1; }));
    ASSERT_TRUE(timedOut(HttpNetWork::kDataTimeout));
    EXPECT_EQ(t::toastText(), ApplicationAddView::outcomeUnknown(false));
    EXPECT_TRUE(form().outcomeUnknown());
    clearToast();

    std::atomic<int> refusals{1};
    server.route("POST", "/port/requestschanged/*/AddCommit", [&refusals](const peers::RecordedRequest&) {
        return refusals-- > 0 ? peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "请稍后再试"}})
                              : peers::Reply::passOn();
    });
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "请稍后再试");
    EXPECT_FALSE(form().outcomeUnknown());
    EXPECT_TRUE(form().outcomeNote()->isHidden());
    clearToast();

    form().phoneNo()->setText("13900000000");
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), ApplicationAddView::kChangeIgnored);
    EXPECT_FALSE(form().isCommitDataSuccess());
    EXPECT_FALSE(form().outcomeUnknown());
    EXPECT_EQ(form().phoneNo()->text(), "13900000000");
    EXPECT_EQ(form().waiArray().size(), 1u);
    EXPECT_TRUE(uploads().empty());
    ASSERT_EQ(peer->applications().size(), 1u);
    EXPECT_EQ(peer->applications()[0].info["touchno"], "13912345678");
}

// A note written before drafts had forms (one per account) is the new-unit
// form's draft: its photo and the application's id come back there, and the
// submission goes on; the change of a unit starts empty.
TEST_F(ApplicationsTest, AnEarlierOneDraftPerAccountNoteResumesOnTheNewUnitForm) {
    // The server took an application before the app stopped; the note of that time lists its photo.
    openForm();
    fill();
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    ASSERT_EQ(peer->applications().size(), 1u);
    nav->popViewController(false);
    screen.reset();
    t::pump();
    std::string png = peers::DemoPhotos::png(2, 160, 120);
    auto picture = ui::Image::imageWithData(ui::Image::Bytes(png.begin(), png.end()));
    ASSERT_TRUE(picture);
    auto kept = ApplicationPhotoStore::keep(*picture);
    ASSERT_TRUE(kept.ok());
    json legacy = {{"demo",
                    {{"id", peer->applications()[0].id},
                     {"sitePlan", nullptr},
                     {"photos", json::array({{{"path", kept.value()}, {"time", "2026-12-12 10:00:00"}, {"description", "旧外观"}}})}}}};
    ASSERT_TRUE(os::FileManager::writeFileAtomically(ApplicationPhotoStore::notePath(), legacy.dump()).ok());

    openForm(unitRecord());
    EXPECT_TRUE(form().waiArray().empty());
    EXPECT_FALSE(form().isCommitDataSuccess());
    nav->popViewController(false);
    screen.reset();
    t::pump();
    clearToast();
    openForm();
    ASSERT_TRUE(waitFor([&] { return form().waiArray().empty() && !form().isSending(); }));
    settle();
    EXPECT_EQ(t::toastText(), "提交成功");
    auto applications = peer->applications();
    ASSERT_EQ(applications.size(), 1u);
    ASSERT_EQ(applications[0].photos.size(), 1u);
    EXPECT_EQ(applications[0].photos[0].description, "旧外观");
    EXPECT_TRUE(testsupport::documentJpegs().empty());
}

// --- a tab switch, then a kill -----------------------------------------------
// The draft is kept whenever a field ends editing and whenever the form
// leaves the screen. A child types into the new-unit form inside the area
// tab container, switches to another tab, opens a unit's "申请" and is
// killed (SIGKILL); a second child opens the form again: what was typed is there.

TEST_F(ApplicationsTest, DISABLED_TabSwitchChild) {
    const char* killHome = std::getenv("ZQ_KILL_HOME");
    const char* phase = std::getenv("ZQ_DRAFT_PHASE");
    ASSERT_TRUE(killHome && phase);
    setenv("ZQ_APP_HOME", killHome, 1);
    // "kill-edited", "kill-left": type, then be killed there; "edited", "left": open the form again.
    if (!std::string(phase).starts_with("kill-")) {
        openForm();
        EXPECT_EQ(form().nameField()->text(), "锦江宾馆");
        EXPECT_EQ(form().remarkField()->text(), "夜间有人值守");
        EXPECT_EQ(form().typeBox()->getComboBoxSelectedItem(), std::string(phase) == "left" ? "重点单位" : "一般单位");
        EXPECT_NE(form().sitePlanSlot(), nullptr);
        ASSERT_EQ(form().waiArray().size(), 1u);
        EXPECT_EQ(form().waiArray()[0]->desField()->text(), "东侧外观");
        return;
    }
    // The unit list's tab stands beside the application screen, as in the area container.
    auto units = std::make_shared<ui::ViewController>();
    screen = std::make_shared<ModifyApplicationController>();
    auto tabs = std::make_shared<CCTabBarController>(
        std::vector<std::shared_ptr<ui::ViewController>>{units, screen},
        std::vector<std::string>{"area_networkunit_normal.jpg", "area_modifyapplication_normal.png"},
        std::vector<std::string>{"area_networkunit_selected.jpg", "area_modifyapplication_selected.png"}, std::nullopt);
    nav->pushViewController(tabs, false);
    t::pump();
    std::vector<ui::Button*> buttons;
    for (const auto& v : tabs->tabStrip()->subviews())
        if (auto* b = dynamic_cast<ui::Button*>(v.get())) buttons.push_back(b);
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_TRUE(t::tap(buttons[1]));
    t::advance(1.0);
    ASSERT_NE(screen->addView(), nullptr);
    ASSERT_TRUE(waitFor([&] { return form().isObtainDataSuccess(); }));
    settle();
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1));
    // Each text typed, then a touch beside the fields (the keyboard goes), as a person does.
    auto typeInto = [&](ui::TextField* field, const std::string& text) {
        press(field);
        bool typed = t::typeText(field, text);
        screen->view()->endEditing(true);
        t::pump();
        return typed;
    };
    ASSERT_TRUE(typeInto(form().nameField(), "锦江宾馆"));
    ASSERT_TRUE(typeInto(form().waiArray()[0]->desField(), "东侧外观"));
    ASSERT_TRUE(typeInto(form().remarkField(), "夜间有人值守"));
    if (std::string(phase) == "kill-edited") raise(SIGKILL);
    // A choice in a drop-down ends no editing: it stays with the draft as the form leaves the screen.
    form().typeBox()->setComboBoxSelected(1, true);
    // The unit list's tab, and another unit's "申请" over it.
    ASSERT_TRUE(t::tap(buttons[0]));
    t::advance(1.0);
    auto change = std::make_shared<ModifyApplicationController>();
    change->setMDict(unitRecord());
    nav->pushViewController(change, false);
    t::pump();
    raise(SIGKILL);
}

TEST(ApplicationDraft, WhatWasTypedBeforeATabSwitchSurvivesAKill) {
    testsupport::TestHome home;
    // Killed with the form on the screen, each field's editing ended; or after the form left it.
    for (const char* at : {"edited", "left"}) {
        SCOPED_TRACE(at);
        std::string app = home.path() + "/" + at;
        auto child = [&](const std::string& phase) {
            return testsupport::runChildTest("ApplicationsTest.DISABLED_TabSwitchChild",
                                             {"ZQ_KILL_HOME=" + app, "ZQ_DRAFT_PHASE=" + phase});
        };
        ASSERT_EQ(child(std::string("kill-") + at), 1000 + SIGKILL);
        EXPECT_EQ(child(at), 0);
    }
}

// --- the kill test ----------------------------------------------------------
// A child process fills the form with a site plan and two photos and submits
// it, killing itself (SIGKILL) right after the nth step; a fresh child then
// starts the app again in the same home and lets it go on (a photo that was
// out when it died waits for the person's 提交). Whatever n: the
// server holds one application with its site plan and each photo once, the
// app sent nothing twice but the one step whose answer it never noted, and
// the device keeps no photo.

TEST_F(ApplicationsTest, DISABLED_KillChild) {
    const char* base = std::getenv("ZQ_KILL_SERVER");
    const char* killHome = std::getenv("ZQ_KILL_HOME");
    ASSERT_TRUE(base && killHome);
    int killAt = std::atoi(std::getenv("ZQ_KILL_AT") ? std::getenv("ZQ_KILL_AT") : "0");
    setenv("ZQ_APP_HOME", killHome, 1);
    StaticModel::setServiceIP(base);
    int step = 0;
    auto reached = [&] {
        if (++step == killAt) raise(SIGKILL);
    };
    bool first = killAt > 0;  // else the app starts again after a kill
    if (!first) {
        // The device has moved since: the draft keeps the position it was filed with.
        os::UserDefaults::standard().setDouble(104.5, "longitude");
        // A change of a unit is a draft of its own: none of the new unit's entries nor photos.
        openForm(unitRecord());
        EXPECT_EQ(form().nameField()->text(), "滨江大厦");
        EXPECT_EQ(form().sitePlanSlot(), nullptr);
        EXPECT_TRUE(form().waiArray().empty());
        nav->popViewController(false);
        screen.reset();
        t::pump();
    }
    openForm();
    form().setStepObserver([&](Step) { reached(); });
    if (first) {
        fill();
        ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
        ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
        ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 2, "侧门"));
        reached();
    }
    // Not yet taken by the server: the form comes back whole, and the person submits it again.
    if (!form().isCommitDataSuccess() && form().sitePlanSlot()) {
        EXPECT_EQ(form().nameField()->text(), "锦江宾馆");
        EXPECT_EQ(form().phoneNo()->text(), "13912345678");
        EXPECT_EQ(form().xLabel()->text(), "104.060000");
        ASSERT_TRUE(submit());
    }
    // Killed while a photo was out: it may be on the server, so it waits for the person's 提交.
    if (!first && form().isCommitDataSuccess() && form().photoOut()) {
        settle();
        EXPECT_FALSE(form().isSending());
        EXPECT_NE(t::findByText(ApplicationAddView::kPhotoUnknownNote, form().scrollView()), nullptr);
        ASSERT_TRUE(submit());
    }
    ASSERT_TRUE(waitFor([&] { return !form().isSending() && !form().isCommitDataSuccess(); }));
    EXPECT_TRUE(form().waiArray().empty());
    EXPECT_FALSE(os::FileManager::fileExists(ApplicationPhotoStore::notePath()));
}

int runChild(const std::string& home, const std::string& server, int killAt) {
    return testsupport::runChildTest("ApplicationsTest.DISABLED_KillChild", {"ZQ_KILL_HOME=" + home, "ZQ_KILL_SERVER=" + server,
                                                      "ZQ_KILL_AT=" + std::to_string(killAt)});
}

TEST(ApplicationKill, NothingIsLostNorSentTwiceWhereverTheAppDies) {
    testsupport::TestHome home;
    // photos kept, application answered/noted, 2 × photo answered/noted/deleted, draft cleared, finished
    const int kSteps = 1 + 2 + 2 * 3 + 2;
    const int kApplicationAnswered = 2, kFirstPhotoAnswered = 4, kSecondPhotoAnswered = 7;
    for (int killAt = 1; killAt <= kSteps + 1; ++killAt) {
        SCOPED_TRACE("killed after step " + std::to_string(killAt));
        peers::PlatformServer server;
        ASSERT_TRUE(server.start());
        auto peer = peers::UnitApplications::install(server, peers::demoDataDir());
        std::string childHome = home.path() + "/kill" + std::to_string(killAt);
        int first = runChild(childHome, server.baseUrl(), killAt);
        if (killAt <= kSteps) {
            ASSERT_EQ(first, 1000 + SIGKILL);
            EXPECT_EQ(runChild(childHome, server.baseUrl(), 0), 0);
        } else {
            EXPECT_EQ(first, 0);  // past the last step: nothing to kill
        }
        auto applications = peer->applications();
        ASSERT_EQ(applications.size(), 1u);
        EXPECT_EQ(applications[0].info["unitname"], "锦江宾馆");
        EXPECT_EQ(applications[0].info["fLongitude"], "104.060000");
        EXPECT_FALSE(applications[0].sitePlan.empty());
        ASSERT_EQ(applications[0].photos.size(), 2u);
        EXPECT_NE(applications[0].photos[0].jpeg, applications[0].photos[1].jpeg);
        // What the app sent: once each, but the one step whose answer it never noted.
        EXPECT_EQ(peer->commitRequests(), 1 + (killAt == kApplicationAnswered));
        EXPECT_EQ(photoRequests(*peer), 2 + (killAt == kFirstPhotoAnswered || killAt == kSecondPhotoAnswered));

        setenv("ZQ_APP_HOME", childHome.c_str(), 1);
        EXPECT_TRUE(testsupport::documentJpegs().empty());
        EXPECT_FALSE(os::FileManager::fileExists(ApplicationPhotoStore::notePath()));
        setenv("ZQ_APP_HOME", home.path().c_str(), 1);
        server.stop();
    }
}

}  // namespace
}  // namespace unitstest
