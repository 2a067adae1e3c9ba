// An application the server holds while its photos are still to go: the
// form says so, keeps what went read-only and sends only the photos.
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <fstream>

#include "os/AppHome.h"
#include "os/FileManager.h"
#include "testsupport/ChildTest.h"
#include "testsupport/Paths.h"
#include "testsupport/TestHome.h"
#include "testsupport/ToastClear.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "units/ApplicationPhotoStore.h"
#include "units/ApplicationsFixture.h"

#include "Common/PhotoFiles.h"
#include "controls/CCButton.h"
#include "controls/CCImageView.h"

namespace unitstest {
namespace {

class FiledTest : public ApplicationsTest {
protected:
    // The new-unit form with a remark, a site plan and two described
    // photos, submitted: the server files it and refuses the first photo.
    void fileWithPhotosRefused() {
        openForm();
        fill();
        form().remarkField()->setText("夜间有人值守");
        ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
        ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
        ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 2, "侧门"));
        peer->images().refuseUpload(1);
        ASSERT_TRUE(submit());
        ASSERT_TRUE(sent());
    }
    void leave() {
        nav->popViewController(false);
        screen.reset();
        t::pump();
    }
    CCButton* commitButton() { return dynamic_cast<CCButton*>(t::findByText("提交", form().scrollView())); }
};

TEST_F(FiledTest, AFiledApplicationSaysSoKeepsWhatWentAndSendsOnlyItsPhotos) {
    fileWithPhotosRefused();
    ASSERT_EQ(peer->applications().size(), 1u);
    EXPECT_TRUE(peer->applications()[0].photos.empty());

    for (int reopened = 0; reopened < 2; ++reopened) {
        SCOPED_TRACE(reopened ? "opened again" : "as left");
        // Filed, two photos to go: the toast, the heading and the line by
        // "提交" say so, not 提交失败.
        EXPECT_EQ(t::toastText(), ApplicationAddView::photosToGoMessage(2));
        ASSERT_TRUE(form().filed());
        EXPECT_FALSE(form().outcomeUnknown());
        EXPECT_EQ(form().title()->text(), ApplicationAddView::kFiledTitle);
        // Opened again, the form shows its top: the person scrolls down.
        if (reopened) {
            EXPECT_TRUE(t::isOnScreen(form().title()));
            press(form().remarkField());
        }
        EXPECT_TRUE(t::isOnScreen(form().outcomeNote()));
        EXPECT_EQ(form().outcomeNote()->text(), ApplicationAddView::filedNote(2));
        // "提交" and the line stay clear of the toast.
        EXPECT_TRUE(t::isOnScreen(commitButton()));
        EXPECT_FALSE(testsupport::underToast(commitButton()));
        EXPECT_FALSE(testsupport::underToast(form().outcomeNote()));
        if (!reopened) {
            t::advance(0.5);  // the toast has faded in
            EXPECT_FALSE(testsupport::underToast(commitButton()));
            EXPECT_FALSE(testsupport::underToast(form().outcomeNote()));
            EXPECT_FALSE(shot("units-application-filed-photos-to-go").empty());
        }
        clearToast();

        // What went shows, and takes no edit: the site plan, the texts, the photos.
        ASSERT_NE(form().sitePlanSlot(), nullptr);
        EXPECT_TRUE(form().sitePlanSlot()->imageView()->image());
        EXPECT_FALSE(t::typeText(form().remarkField(), "补充说明"));
        EXPECT_EQ(form().remarkField()->text(), "夜间有人值守");
        ASSERT_EQ(form().waiArray().size(), 2u);
        auto slots = form().waiArray();  // a delete taken would change the form's list
        for (const auto& slot : slots) {
            press(slot->delButton());
            EXPECT_FALSE(t::typeText(slot->desField(), "改"));
        }
        press(form().sitePlanSlot()->delButton());
        ASSERT_EQ(form().waiArray().size(), 2u);
        EXPECT_NE(form().sitePlanSlot(), nullptr);
        EXPECT_EQ(form().waiArray()[0]->desField()->text(), "正门");
        EXPECT_TRUE(form().waiPicLabel()->isHidden());
        EXPECT_FALSE(addPhoto(ApplicationAddView::AppearanceLink, 3));
        // "重置" asks, saying what it gives up; "取消" keeps it all.
        ASSERT_TRUE(press("重置"));
        ASSERT_NE(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::visibleAlert()->message(), ApplicationAddView::resetFiledQuestion(2));
        ASSERT_TRUE(t::tapAlertButton("取消"));
        EXPECT_TRUE(form().filed());
        EXPECT_EQ(testsupport::documentJpegs().size(), 3u);
        if (!reopened) {
            // Opened again (the draft is what a kill leaves): its photos go by
            // themselves, and are refused again.
            leave();
            peer->images().refuseUpload(1);
            openForm();
            ASSERT_TRUE(sent());
        }
    }

    // "提交" sends the two photos: one application, both photos on it, the remark as it went.
    ASSERT_TRUE(press("提交"));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), "确定提交吗？（包含2张图片）");
    ASSERT_TRUE(t::tapAlertButton("确定"));
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    auto applications = peer->applications();
    ASSERT_EQ(applications.size(), 1u);
    EXPECT_EQ(peer->commitRequests(), 1);
    EXPECT_EQ(applications[0].info["beizhu"], "夜间有人值守");
    EXPECT_FALSE(applications[0].sitePlan.empty());
    ASSERT_EQ(applications[0].photos.size(), 2u);
    EXPECT_EQ(applications[0].photos[0].description, "正门");
    EXPECT_EQ(applications[0].photos[1].description, "侧门");
    EXPECT_FALSE(form().filed());
    EXPECT_TRUE(form().outcomeNote()->isHidden());
    EXPECT_EQ(form().sitePlanSlot(), nullptr);
    EXPECT_TRUE(testsupport::documentJpegs().empty());
    EXPECT_FALSE(os::FileManager::fileExists(ApplicationPhotoStore::notePath()));
}

// "重置" confirmed gives the photos up: the person was told, the form is
// empty and its own again, and nothing of the application stays behind.
TEST_F(FiledTest, AResetConfirmedGivesUpThePhotosStillToGo) {
    fileWithPhotosRefused();
    ASSERT_TRUE(form().filed());
    clearToast();
    ASSERT_TRUE(press("重置"));
    ASSERT_TRUE(t::tapAlertButton("确定"));
    EXPECT_FALSE(form().filed());
    EXPECT_TRUE(form().outcomeNote()->isHidden());
    EXPECT_EQ(form().sitePlanSlot(), nullptr);
    EXPECT_TRUE(form().waiArray().empty());
    EXPECT_EQ(form().remarkField()->text(), "");
    EXPECT_EQ(form().title()->text(), ApplicationAddView::kTitle);
    press(form().nameField());
    EXPECT_TRUE(t::typeText(form().nameField(), "新单位"));
    EXPECT_TRUE(testsupport::documentJpegs().empty());
    EXPECT_FALSE(os::FileManager::fileExists(ApplicationPhotoStore::notePath()));
    EXPECT_EQ(peer->applications().size(), 1u);
    EXPECT_TRUE(uploads().size() == 1u);
}

// A photo whose file is gone is never passed over: "提交" names it and says
// what to do, and nothing goes until it is deleted. Before the application
// goes that is the site plan or any photo; once it is filed, a photo still
// to go, whose "删除" then works though the rest stays read-only. The
// confirmation counts only what is sent, and the server gets each.
TEST_F(FiledTest, APhotoWhoseFileIsGoneIsNamedAndNothingGoesUntilItIsDeleted) {
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 2, "侧门"));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 3, "后门"));
    ASSERT_TRUE(os::FileManager::removeItem(form().sitePlanSlot()->location()).ok());
    ASSERT_TRUE(os::FileManager::removeItem(form().waiArray()[1]->location()).ok());
    struct Step {
        const char* said;
        std::function<CCImagePickerView*()> slot;
    };
    const Step before[] = {
        {"总平图\n文件已丢失，\n请删除后重新添加", [&] { return form().sitePlanSlot(); }},
        {"第2张外观图\n文件已丢失，\n请删除后重新添加", [&] { return form().waiArray()[1].get(); }},
    };
    for (const Step& step : before) {
        SCOPED_TRACE(step.said);
        clearToast();
        ASSERT_TRUE(press("提交"));
        EXPECT_EQ(t::visibleAlert(), nullptr);
        EXPECT_EQ(t::toastText(), step.said);
        EXPECT_TRUE(commits().empty());
        ASSERT_TRUE(press(step.slot()->delButton()));
    }
    EXPECT_EQ(form().sitePlanSlot(), nullptr);
    ASSERT_EQ(form().waiArray().size(), 2u);

    // Filed, the first photo refused; then the file of the one left behind it goes.
    peer->images().refuseUpload(1);
    clearToast();
    ASSERT_TRUE(press("提交"));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), "确定提交吗？（包含2张图片）");
    ASSERT_TRUE(t::tapAlertButton("确定"));
    ASSERT_TRUE(sent());
    ASSERT_TRUE(form().filed());
    ASSERT_TRUE(os::FileManager::removeItem(form().waiArray()[1]->location()).ok());
    clearToast();
    ASSERT_TRUE(press("提交"));
    EXPECT_EQ(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::toastText(), "第2张外观图\n文件已丢失，\n无法上传，\n请删除后再提交");
    EXPECT_TRUE(uploads().size() == 1u);
    t::advance(0.5);  // the toast has faded in
    EXPECT_FALSE(testsupport::underToast(commitButton()));
    EXPECT_FALSE(shot("units-application-photo-missing").empty());
    // Its "删除" works; the photo before it stays as it went.
    press(form().waiArray()[0]->delButton());
    ASSERT_EQ(form().waiArray().size(), 2u);
    ASSERT_TRUE(press(form().waiArray()[1]->delButton()));
    ASSERT_EQ(form().waiArray().size(), 1u);
    EXPECT_EQ(form().outcomeNote()->text(), ApplicationAddView::filedNote(1));
    clearToast();
    ASSERT_TRUE(press("提交"));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), "确定提交吗？（包含1张图片）");
    ASSERT_TRUE(t::tapAlertButton("确定"));
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    auto applications = peer->applications();
    ASSERT_EQ(applications.size(), 1u);
    EXPECT_TRUE(applications[0].sitePlan.empty());
    ASSERT_EQ(applications[0].photos.size(), 1u);
    EXPECT_EQ(applications[0].photos[0].description, "正门");
    EXPECT_TRUE(testsupport::documentJpegs().empty());
}

// A device whose storage is full: the draft cannot be kept before the
// application goes, so nothing goes, and the person reads 存储空间不足. The
// child mounts a small file system over the app's Documents in a mount
// namespace of its own, then fills it (it says so and skips where it may not).
TEST_F(FiledTest, DISABLED_FullDeviceChild) {
    const char* mark = std::getenv("ZQ_SKIPPED_MARK");
    ASSERT_NE(mark, nullptr);
    const std::string docs = os::AppHome::documents();
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", docs.c_str(), "tmpfs", 0, "size=256k") != 0) {
        std::ofstream(mark) << std::strerror(errno);
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    }
    openForm();
    fill();
    bool added = addPhoto(ApplicationAddView::AppearanceLink, 1, "正门");
    {
        std::ofstream filler(docs + "/filler", std::ios::binary);
        std::string page(4096, 'x');
        while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
        }
    }
    clearToast();
    bool submitted = submit();
    std::string said = t::toastText();
    ::umount2(docs.c_str(), MNT_DETACH);
    EXPECT_TRUE(added);
    EXPECT_TRUE(submitted);
    EXPECT_EQ(said, PhotoFiles::kNoSpace);
    EXPECT_TRUE(commits().empty());
    EXPECT_FALSE(form().outcomeUnknown());
    EXPECT_FALSE(form().isSending());
    EXPECT_TRUE(t::typeText(form().remarkField(), "再试"));
}

TEST(ApplicationStorage, AFullDeviceSaysSoAndSendsNothing) {
    testsupport::TestHome home;
    std::string mark = home.path() + "/skipped";
    int rc = testsupport::runChildTest("FiledTest.DISABLED_FullDeviceChild", {"ZQ_SKIPPED_MARK=" + mark});
    if (os::FileManager::fileExists(mark)) GTEST_SKIP() << "no mount namespace for the child";
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace unitstest
