// A unit application's photos stay on the device until the server has taken
// each, and a submission cut short goes on after the app starts again, also
// when the app is killed between any two steps.
#include <signal.h>

#include <cstdlib>

#include "os/AppHome.h"
#include "os/FileManager.h"
#include "peers/PlatformServer.h"
#include "testsupport/ChildTest.h"
#include "testsupport/Paths.h"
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
    EXPECT_EQ(t::toastText(), "提交失败");
    ASSERT_EQ(peer->applications().size(), 1u);
    EXPECT_EQ(peer->applications()[0].photos.size(), 1u);
    // Taken: the site plan and the first photo; kept: the photo still to go.
    EXPECT_EQ(testsupport::documentJpegs().size(), 1u);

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

// --- the kill test ----------------------------------------------------------
// A child process fills the form with a site plan and two photos and submits
// it, killing itself (SIGKILL) right after the nth step; a fresh child then
// starts the app again in the same home and lets it go on. Whatever n: the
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
    // photos kept, application answered/noted/plan deleted, 2 × photo answered/noted/deleted, finished
    const int kSteps = 1 + 3 + 2 * 3 + 1;
    const int kApplicationAnswered = 2, kFirstPhotoAnswered = 5, kSecondPhotoAnswered = 8;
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
