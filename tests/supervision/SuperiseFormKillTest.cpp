// The kill test, driven through the inspection form: a re-check result whose
// photos did not go up is reopened from the offline list, given a third
// photo and saved, then committed online; the app is killed after any step
// of that and started again.
#include <signal.h>

#include <cstdlib>
#include <set>

#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "kit/PhotoArea.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "supervision/SuperiseDetailController.h"
#include "supervision/SuperisePhotoFiles.h"
#include "supervision/SuperviseOffline.h"
#include "supervision/SupervisionFixture.h"
#include "testsupport/ChildTest.h"
#include "testsupport/TestHome.h"
#include "ui/AlertView.h"
#include "ui/Image.h"
#include "ui/ScrollView.h"


// Under LeakSanitizer: fontconfig, pango and glib keep their caches for the
// life of the process (this suite draws text); they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libcairo\n";
}

namespace {

namespace t = ui::testing;
using peers::SupervisionRoutes;
using Step = SuperiseUpload::Step;
using supervisiontest::picture;

const char* const kTask = "demo-02";  // the demo's re-check task
const char* const kResult = "整改后不合格";


class FormKill : public supervisiontest::SupervisionTest {
protected:
    std::shared_ptr<SuperiseDetailController> open(SuperiseTask task, int from) {
        auto form = std::make_shared<SuperiseDetailController>();
        form->setDictionary(std::move(task));
        form->setFrom(from);
        form->setRetry(1, 0.0);
        nav->pushViewController(form, false);
        t::pump();
        return form;
    }
    // "提交" or "保存" and "确定".
    void confirm(SuperiseDetailController& form) {
        auto* scroll = form.scrollView();
        scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
        ASSERT_TRUE(t::tap(form.commitButton()));
        ASSERT_TRUE(t::tapAlertButton("确定"));
    }
    bool closed(SuperiseDetailController& form) {
        return t::pumpUntil([&] {
            t::advance(0.1);
            return t::topViewController() != &form;
        });
    }
};

// ZQ_KILL_PHASE "partial": the result and two photos, committed while the
// server takes no photo. "rest": the offline re-save with a third photo
// (when not done yet) and the online commit, killed after step ZQ_KILL_AT.
TEST_F(FormKill, DISABLED_Child) {
    const char* base = std::getenv("ZQ_KILL_SERVER");
    const char* killHome = std::getenv("ZQ_KILL_HOME");
    const char* phase = std::getenv("ZQ_KILL_PHASE");
    ASSERT_TRUE(base && killHome && phase);
    int killAt = std::atoi(std::getenv("ZQ_KILL_AT") ? std::getenv("ZQ_KILL_AT") : "0");
    setenv("ZQ_APP_HOME", killHome, 1);
    StaticModel::setServiceIP(base);
    SuperviseOffline store;
    store.setUserName("demo");
    int step = 0;
    auto reached = [&] {
        if (++step == killAt) raise(SIGKILL);
    };

    if (std::string(phase) == "partial") {
        auto form = open(SuperiseTask::fromJson(SupervisionRoutes::demoTasks("demo", "2026-12-12")[1]), 1);
        ASSERT_TRUE(form->isRecheck());
        const auto& items = form->checkCombox()->getDataArray();
        for (unsigned i = 0; i < items.size(); ++i)
            if (items[i] == kResult) form->checkCombox()->setComboBoxSelected(i, true);
        form->photos()->addPhoto(picture(1));
        form->photos()->addPhoto(picture(2));
        confirm(*form);
        ASSERT_TRUE(t::pumpUntil([&] { return t::toastText() == SuperiseUpload::photoUnknown(false); }));
        ASSERT_TRUE(store.uploadState(kTask)->accepted);
        return;
    }

    // From the offline list: a third photo, saved (unless that was done before the kill).
    SuperiseTask row = store.selectById(kTask);
    if (!row.empty() && SuperisePhotoFiles::splitList(row.get("LxImageUrl")).size() < 3) {
        auto offline = open(row, 2);
        ASSERT_EQ(offline->checkCombox()->getComboBoxSelectedItem(), kResult);
        offline->photos()->addPhoto(picture(3));
        confirm(*offline);
        reached();
        t::advance(0.5);
        ASSERT_TRUE(closed(*offline));
    }
    // Online, the photos still to go go up.
    row = store.selectById(kTask);
    if (row.empty()) return;  // all sent before the kill
    auto online = open(row, 1);
    EXPECT_EQ(online->checkCombox()->getComboBoxSelectedItem(), kResult);
    online->setStepObserver([&](Step, int) { reached(); });
    confirm(*online);
    ASSERT_TRUE(t::pumpUntil([&] { return t::toastText() == SuperiseUpload::kCommitted; }));
}

int runChild(const std::string& home, const std::string& server, const std::string& phase, int killAt) {
    return testsupport::runChildTest("FormKill.DISABLED_Child", {"ZQ_KILL_HOME=" + home, "ZQ_KILL_SERVER=" + server, "ZQ_KILL_PHASE=" + phase,
                                                      "ZQ_KILL_AT=" + std::to_string(killAt)});
}

TEST(SuperiseFormKill, ARecheckResultSavedAgainWithAPhotoLosesNothingWhereverTheAppDies) {
    testsupport::TestHome home;
    const int kSteps = 1 + 3 * 3 + 1;  // the save, 3 × photo answered/noted/deleted, finished
    auto photoAnswered = [](int step) { return step == 2 || step == 5 || step == 8; };
    for (int killAt = 1; killAt <= kSteps + 1; ++killAt) {
        SCOPED_TRACE("killed after step " + std::to_string(killAt));
        peers::PlatformServer server;
        ASSERT_TRUE(server.start());
        auto routes = SupervisionRoutes::install(server);
        routes->setToday("2026-12-12");
        std::string childHome = home.path() + "/kill" + std::to_string(killAt);
        routes->dropPhotosFrom(1);
        ASSERT_EQ(runChild(childHome, server.baseUrl(), "partial", 0), 0);
        routes->dropPhotosFrom(0);
        ASSERT_EQ(routes->commits(), 1);
        ASSERT_EQ(routes->photoUploads(), 0);

        int first = runChild(childHome, server.baseUrl(), "rest", killAt);
        if (killAt <= kSteps) {
            ASSERT_EQ(first, 1000 + SIGKILL);
            EXPECT_EQ(runChild(childHome, server.baseUrl(), "rest", 0), 0);
        } else {
            EXPECT_EQ(first, 0);  // past the last step: nothing to kill
        }
        auto records = routes->records();
        ASSERT_EQ(records.count(kTask), 1u);
        EXPECT_EQ(records[kTask]["Jieguo"], kResult);
        auto photos = routes->photos();
        ASSERT_EQ(photos.size(), 3u);
        std::set<std::string> bytes;
        for (const auto& p : photos) bytes.insert(p.bytes);
        EXPECT_EQ(bytes.size(), 3u);
        // The record went once; each photo once, but the one whose answer was never noted.
        EXPECT_EQ(routes->commits(), 1);
        EXPECT_EQ(routes->photoUploads(), 3 + photoAnswered(killAt));

        setenv("ZQ_APP_HOME", childHome.c_str(), 1);
        SuperviseOffline store;
        store.setUserName("demo");
        EXPECT_TRUE(store.selectById(kTask).empty());
        EXPECT_FALSE(store.uploadState(kTask));
        EXPECT_TRUE(testsupport::documentJpegs().empty());
        setenv("ZQ_APP_HOME", home.path().c_str(), 1);
        server.stop();
    }
}

}  // namespace
