#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Common/PhotoFiles.h"
#include "Model/DatabaseHelper.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "core/CoreFixture.h"
#include "kit/PhotoArea.h"
#include "os/AppHome.h"
#include "os/DateFormat.h"
#include "os/FileManager.h"
#include "peers/PlatformServer.h"
#include "peers/SupervisionRoutes.h"
#include "supervision/SuperiseDetailController.h"
#include "supervision/SuperisePhotoFiles.h"
#include "supervision/SuperviseOffline.h"
#include "supervision/SupervisionFixture.h"
#include "supervision/ToggleSubView.h"
#include "ui/AlertView.h"
#include "ui/DatePicker.h"
#include "ui/Image.h"
#include "ui/Keyboard.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "testsupport/ChildTest.h"
#include "testsupport/Paths.h"
#include "testsupport/TestHome.h"
#include "testsupport/ToastClear.h"

namespace {

namespace t = ui::testing;
namespace fs = std::filesystem;
using peers::SupervisionRoutes;

using supervisiontest::at;
using supervisiontest::picture;

// The photo files kept for the form (without their upload copies), or every
// JPEG file there is (with them).
std::vector<std::string> savedPhotoFiles(bool withCopies = false) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(os::AppHome::documents()))
        if (e.path().extension() == ".jpg" && (withCopies || !e.path().string().ends_with(".upload.jpg")))
            out.push_back(e.path().string());
    return out;
}

// A photo with detail in it, so that a JPEG's quality shows in its size.
std::shared_ptr<ui::Image> texturedPicture(int w = 240, int h = 180) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    unsigned seed = 12345;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        seed = seed * 1103515245u + 12345u;
        std::size_t px = i / 4;
        rgba[i] = static_cast<std::uint8_t>((px % w) * 255 / w);
        rgba[i + 1] = static_cast<std::uint8_t>((seed >> 16) & 0xff);
        rgba[i + 2] = static_cast<std::uint8_t>((px / w) * 255 / h);
        rgba[i + 3] = 255;
    }
    return ui::Image::imageWithRGBA(rgba.data(), w, h);
}

// Mean difference of two pictures' colour channels (0-1), over the first one's pixels.
double difference(const ui::Image& a, const ui::Image& b) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.pixelHeight() && y < b.pixelHeight(); y += 3)
        for (int x = 0; x < a.pixelWidth() && x < b.pixelWidth(); x += 3) {
            ui::Color p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
            n += 3;
        }
    return n ? sum / n : 1.0;
}

class FormTest : public supervisiontest::SupervisionTest {
protected:
    SuperviseOffline store;

    void SetUp() override {
        SupervisionTest::SetUp();
        user->setUserType(SuperiseDetailController::kLegalRole);
        store.setUserName("demo");
    }
    // Demo task n (0-based) of the account, as the server lists it.
    SuperiseTask demoTask(int n) {
        return SuperiseTask::fromJson(SupervisionRoutes::demoTasks("demo", "2026-12-12")[n]);
    }
    std::shared_ptr<SuperiseDetailController> open(SuperiseTask task, int from = 1) {
        auto form = std::make_shared<SuperiseDetailController>();
        form->setDictionary(std::move(task));
        form->setFrom(from);
        form->setRetry(2, 1.0);
        nav->pushViewController(form, false);
        t::pump();
        return form;
    }
    void choose(SuperiseDetailController& form, const std::string& option) {
        const auto& items = form.checkCombox()->getDataArray();
        for (unsigned i = 0; i < items.size(); ++i)
            if (items[i] == option) form.checkCombox()->setComboBoxSelected(i, true);
        ASSERT_EQ(form.checkCombox()->getComboBoxSelectedItem(), option);
    }
    // "提交" or "保存", then "确定" in the confirmation; its message.
    std::string confirm(SuperiseDetailController& form) {
        // The buttons close the form at its bottom.
        auto* scroll = form.scrollView();
        scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
        EXPECT_TRUE(t::tap(form.commitButton()));
        auto* alert = t::visibleAlert();
        std::string message = alert ? alert->message() : "";
        EXPECT_TRUE(t::tapAlertButton("确定"));
        return message;
    }
    bool toastSays(const std::string& text) {
        return t::pumpUntil([&] { return t::toastText() == text; });
    }
};

TEST_F(FormTest, ResultRoleAndRecheckDecideWhatTheResultSectionShows) {
    struct Case {
        int task;             // demo task: 0 unchecked, 1 a re-check task
        const char* role;
        const char* option;   // chosen; nullptr: as opened
        const char* opensOn;  // the option shown on opening
        bool sub, deadline, legal;
    };
    const Case cases[] = {
        {0, "中网格员", nullptr, "检查合格", false, false, false},
        {0, "中网格员", "检查不合格", "检查合格", true, false, true},
        {0, "小网格员", "检查不合格", "检查合格", true, false, false},
        {0, "中网格员", "责令限期改正", "检查合格", true, true, true},
        {0, "小网格员", "责令限期改正", "检查合格", true, true, false},
        {1, "中网格员", nullptr, "责令限期改正", true, true, true},
        {1, "中网格员", "改正后合格", "责令限期改正", true, false, true},
        {1, "小网格员", "整改后不合格", "责令限期改正", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + (c.option ? c.option : "-") + " task " + std::to_string(c.task));
        user->setUserType(c.role);
        auto task = demoTask(c.task);
        task.set("EditText_time", c.task == 1 ? "2026-12-20" : "");
        auto form = open(task);
        EXPECT_EQ(form->checkCombox()->getComboBoxSelectedItem(), c.opensOn);
        EXPECT_EQ(form->checkCombox()->getDataArray(),
                  c.task == 1 ? SuperiseDetailController::kRecheckOptions : SuperiseDetailController::kOptions);
        EXPECT_EQ(form->deadlineLink()->getLinkText(), c.task == 1 ? "2026-12-20" : "2026-12-12");
        if (c.option) choose(*form, c.option);
        EXPECT_EQ(!form->checkSubView()->isHidden(), c.sub);
        EXPECT_EQ(!form->deadlineLink()->isHidden(), c.deadline);
        EXPECT_EQ(!form->legalBlock()->isHidden(), c.legal);
        // The handling block sits under the band of deadline and legal block, whatever shows.
        double band = (c.deadline ? 25 : 0) + (c.legal ? 210 : 0) + 25;
        EXPECT_DOUBLE_EQ(form->handlingBlock()->frame().y(), 60 + band);
        EXPECT_DOUBLE_EQ(form->scrollView()->contentSize().height,
                         form->resultSection()->superview()->frame().maxY());
        if (c.legal && c.deadline && c.task == 0) {
            // What a 中网格员 fills in: deadline, hazards, other findings and the six counters on screen.
            auto* scroll = form->scrollView();
            scroll->setContentOffset({0, scroll->contentSize().height - scroll->frame().height()});
            t::pump();
            EXPECT_TRUE(t::isOnScreen(form->field("Chufa")));
            EXPECT_TRUE(t::isOnScreen(form->deadlineLink()));
            EXPECT_FALSE(t::writeShot(*t::keyWindow(), "supervision_form_legal_block", 2.0, testsupport::shotsDir()).empty());
        }
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(FormTest, ADeadlineBeforeNowBecomesAWeekFromNowAndPanelsRestackTheForm) {
    auto form = open(demoTask(1));
    form->linkClickAction(form->deadlineLink());
    ASSERT_TRUE(form->dateSheet()->superview());
    form->dateSheet()->datePicker()->setDate(at("2026-12-11 09:00:00"));
    t::tap(form->dateSheet()->setButton());
    EXPECT_EQ(form->deadlineLink()->getLinkText(), "2026-12-19");
    EXPECT_EQ(t::toastText(), SuperiseDetailController::kEarlyDeadline);
    form->linkClickAction(form->deadlineLink());
    form->dateSheet()->datePicker()->setDate(at("2026-12-25 09:00:00"));
    t::tap(form->dateSheet()->setButton());
    EXPECT_EQ(form->deadlineLink()->getLinkText(), "2026-12-25");

    // Unfolding a group moves everything under it down by the group's rows.
    ASSERT_GE(form->panels().size(), 2u);
    double second = form->panels()[1]->frame().y(), below = form->resultSection()->superview()->frame().y();
    t::tap(form->panels()[0]->toggleButton());
    double rows = form->panels()[0]->subViewFrame().height();
    EXPECT_GT(rows, 0);
    EXPECT_DOUBLE_EQ(form->panels()[1]->frame().y(), second + rows);
    EXPECT_DOUBLE_EQ(form->resultSection()->superview()->frame().y(), below + rows);
}

TEST_F(FormTest, OnlineCommitSendsTheFormWholeThenThePhotosLastFirstAndTheTaskLeaves) {
    auto form = open(demoTask(0));
    const auto& rows = form->rows();
    ASSERT_FALSE(rows.empty());
    ASSERT_FALSE(rows[0].empty());
    rows[0][0]->textField()->setText("灭火器 压力 Φ不足");
    choose(*form, "责令限期改正");
    form->handlingNote()->setText("当场 整改  两处");
    form->field("Dangchang")->setText("2");
    form->photos()->addPhoto(picture(1));
    form->photos()->addPhoto(picture(2));
    ASSERT_EQ(form->photos()->slots().size(), 2u);
    form->photos()->slots()[0]->desField()->setText("门口\"消防栓\" A&B+C");
    form->photos()->slots()[1]->desField()->setText("走廊, 堆物");
    ASSERT_EQ(savedPhotoFiles().size(), 2u);

    EXPECT_EQ(confirm(*form), "确定提交吗？（包含2张图片）");
    ASSERT_TRUE(toastSays(SuperiseUpload::kCommitted));
    auto records = routes->records();
    ASSERT_EQ(records.count("demo-01"), 1u);
    const auto& record = records["demo-01"];
    EXPECT_EQ(record["Jieguo"], "责令限期改正");
    EXPECT_EQ(record["Qixian"], "2026-12-12");
    EXPECT_EQ(record["Chuli"], "当场 整改  两处");  // blanks kept
    EXPECT_EQ(record["Dangchang"], "2");
    EXPECT_EQ(record["Name"], "demo");
    EXPECT_EQ(record["Contact"].get<std::string>().rfind("合格Φ灭火器 压力 φ不足Φ", 0), 0u);
    // The photos came last first; the server's record lists them with their
    // descriptions in the form's order.
    EXPECT_EQ(record["ImageDescription"], "门口\"消防栓\" A&B+C,走廊， 堆物");
    auto photos = routes->photos();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0].description, "走廊， 堆物");  // the last slot first
    EXPECT_EQ(photos[1].description, "门口\"消防栓\" A&B+C");
    EXPECT_EQ(photos[0].owner, "demo-01");
    EXPECT_TRUE(form->photos()->slots().empty());

    // Half a second later the form is gone, and so are the task and the files.
    EXPECT_EQ(t::topViewController(), form.get());
    t::advance(0.5);
    EXPECT_TRUE(t::pumpUntil([&] {
        t::advance(0.1);  // the pop's animation
        return t::topViewController() != form.get();
    }));
    EXPECT_TRUE(store.selectById("demo-01").empty());
    EXPECT_TRUE(savedPhotoFiles().empty());
}

TEST_F(FormTest, ARefusedRecordKeepsFormAndRowAndAFailingPhotoStaysForTheNextCommit) {
    auto form = open(demoTask(2));
    form->handlingNote()->setText("第一次");
    form->photos()->addPhoto(picture(1));
    form->photos()->addPhoto(picture(2));
    routes->setFault(SupervisionRoutes::Fault::RefuseCommit);
    confirm(*form);
    ASSERT_TRUE(toastSays(SuperiseUpload::kRecordRefused));
    EXPECT_EQ(t::topViewController(), form.get());
    EXPECT_EQ(form->handlingNote()->text(), "第一次");
    EXPECT_EQ(form->photos()->slots().size(), 2u);
    // The answers are on the device, waiting.
    SuperiseTask row = store.selectById("demo-03");
    EXPECT_TRUE(row.isPending());
    EXPECT_EQ(row.get("Chuli"), "第一次");

    // The record goes; the last photo goes; the first one meets a server that is away.
    routes->setFault(SupervisionRoutes::Fault::None, 0);
    routes->dropPhotosFrom(2);
    confirm(*form);
    ASSERT_TRUE(supervisiontest::submissionEnds(*form));
    EXPECT_EQ(t::toastText(), SuperiseUpload::photoUnknown(false));
    EXPECT_EQ(routes->commits(), 1);
    EXPECT_EQ(routes->photos().size(), 1u);
    ASSERT_EQ(form->photos()->slots().size(), 1u);
    EXPECT_EQ(t::topViewController(), form.get());
    EXPECT_EQ(store.uploadState("demo-03")->photosLeft, 1);
    // Reopened from the list, the form holds just that photo.
    nav->popViewController(false);
    t::pump();
    form = open(store.selectById("demo-03"));
    ASSERT_EQ(form->photos()->slots().size(), 1u);
    EXPECT_EQ(form->handlingNote()->text(), "第一次");

    // The next "提交" sends only the photo left.
    routes->dropPhotosFrom(0);
    EXPECT_EQ(confirm(*form), "确定提交吗？（包含1张图片）");
    ASSERT_TRUE(toastSays(SuperiseUpload::kCommitted));
    EXPECT_EQ(routes->commits(), 1);
    EXPECT_EQ(routes->photos().size(), 2u);
    EXPECT_TRUE(store.selectById("demo-03").empty());
    EXPECT_TRUE(savedPhotoFiles().empty());
}

TEST_F(FormTest, AnOfflineSaveReopensAsSavedAndAFailedSaveIsReported) {
    ASSERT_TRUE(store.insertOrUpdate({demoTask(0)}));
    auto form = open(store.selectById("demo-01"), 2);
    EXPECT_EQ(form->commitButton()->titleForState(ui::ControlState::Normal), "保存");
    ASSERT_FALSE(form->rows().empty());
    auto& first = *form->rows()[0][0];
    first.textField()->setText("已 检查");
    std::string answer = first.combox()->getDataArray().back();
    first.combox()->setComboBoxSelected(unsigned(first.combox()->getDataArray().size() - 1), true);
    choose(*form, "责令限期改正");
    form->field("Zhongda")->setText("3");
    form->qita()->setText("其他 情况");
    form->photos()->addPhoto(picture(1));
    form->photos()->addPhoto(picture(2));
    form->photos()->slots()[1]->desField()->setText("二, 号");
    EXPECT_EQ(confirm(*form), "确定保存吗？（包含2张图片）");
    t::advance(0.5);
    EXPECT_TRUE(t::pumpUntil([&] {
        t::advance(0.1);
        return t::topViewController() != form.get();
    }));
    EXPECT_EQ(t::toastText(), SuperiseDetailController::kSaved);

    SuperiseTask saved = store.selectById("demo-01");
    EXPECT_TRUE(saved.isPending());
    auto again = open(saved, 2);
    EXPECT_EQ(again->checkCombox()->getDataArray(), SuperiseDetailController::kRecheckOptions);
    EXPECT_EQ(again->checkCombox()->getComboBoxSelectedItem(), "责令限期改正");
    EXPECT_EQ(again->deadlineLink()->getLinkText(), "2026-12-12");
    EXPECT_EQ(again->rows()[0][0]->textField()->text(), "已 检查");
    EXPECT_EQ(again->rows()[0][0]->answer(), answer);
    EXPECT_EQ(again->field("Zhongda")->text(), "3");
    EXPECT_EQ(again->qita()->text(), "其他 情况");
    ASSERT_EQ(again->photos()->slots().size(), 2u);
    EXPECT_EQ(again->photos()->slots()[1]->desField()->text(), "二， 号");
    EXPECT_EQ(again->photos()->slots()[0]->timeLabel()->text(), "2026-12-12 08:00:00");
    EXPECT_TRUE(again->photos()->slots()[0]->imageView()->image());
    EXPECT_EQ(again->encloseContent(), saved.get("Content"));

    // Deleting a stored slot keeps its file until the form is saved; a store
    // that cannot be written says so, keeps the form, and deletes nothing.
    again->photos()->slots()[0]->deleteAction();
    EXPECT_EQ(savedPhotoFiles().size(), 2u);
    {
        std::ofstream broken(DatabaseHelper::getDBPath(), std::ios::trunc);
        broken << "no database here, just text that is long enough to be read as a header";
    }
    confirm(*again);
    EXPECT_EQ(t::toastText().rfind(SuperiseDetailController::kSaveFailed, 0), 0u) << t::toastText();
    t::advance(0.5);
    t::pump();
    EXPECT_EQ(t::topViewController(), again.get());
    EXPECT_EQ(savedPhotoFiles().size(), 2u);
    // Left while the store cannot say what it lists: no file goes.
    ASSERT_TRUE(leave(*again));
    t::advance(0.5);
    t::pump();
    EXPECT_NE(t::topViewController(), again.get());
    EXPECT_EQ(savedPhotoFiles().size(), 2u);
}

// A photo taken on an online form that is then left ("取消", "确定") goes
// with its upload copy: nothing was stored that names it.
TEST_F(FormTest, APhotoTakenOnALeftFormGoesWithItsUploadCopy) {
    auto form = open(demoTask(0));
    const std::string path = takePhoto(*form, 0);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(fs::exists(SuperisePhotoFiles::uploadCopy(path)));
    ASSERT_TRUE(leave(*form));
    ASSERT_TRUE(t::pumpUntil([&] {
        t::advance(0.1);
        return t::topViewController() != form.get();
    }));
    EXPECT_TRUE(savedPhotoFiles(true).empty());
    EXPECT_TRUE(store.selectById("demo-01").empty());
    EXPECT_EQ(routes->commits(), 0);
}

// "删除" on a photo of a task saved on the device takes its files only when
// the form is saved. Left unsaved, the task is as it was stored: every photo
// with its file, so it reopens whole and "保存" asks rather than refuses;
// a photo taken on the left form goes.
TEST_F(FormTest, ADeletedPhotoOfASavedTaskStaysUntilTheFormIsSaved) {
    ASSERT_TRUE(store.insertOrUpdate({demoTask(0)}));
    auto closes = [&](SuperiseDetailController* form) {
        return t::pumpUntil([&] {
            t::advance(0.1);
            return t::topViewController() != form;
        });
    };
    // The slot's own "删除", scrolled into sight as a person would.
    auto remove = [&](SuperiseDetailController& form, std::size_t k) {
        auto& slot = *form.photos()->slots()[k];
        ui::View* button = t::findByText("删除", &slot);
        if (!button) return false;
        form.scrollView()->scrollRectToVisible(button->convertRectToView(button->bounds(), form.scrollView()), false);
        t::pump();
        return t::tap(button);
    };
    auto form = open(store.selectById("demo-01"), 2);
    const std::string first = takePhoto(*form, 0), second = takePhoto(*form, 1);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(confirm(*form), "确定保存吗？（包含2张图片）");
    ASSERT_TRUE(closes(form.get()));
    const SuperiseTask saved = store.selectById("demo-01");
    ASSERT_EQ(SuperisePhotoFiles::splitList(saved.get("LxImageUrl")), (std::vector<std::string>{first, second}));
    ASSERT_EQ(savedPhotoFiles(true).size(), 4u);

    // Reopened: the second photo deleted, a third taken, the form left unsaved.
    auto again = open(saved, 2);
    ASSERT_EQ(again->photos()->slots().size(), 2u);
    ASSERT_TRUE(remove(*again, 1));
    EXPECT_EQ(again->photos()->slots().size(), 1u);
    EXPECT_TRUE(fs::exists(second));
    const std::string third = takePhoto(*again, 2);
    ASSERT_FALSE(third.empty());
    ASSERT_TRUE(leave(*again));
    ASSERT_TRUE(closes(again.get()));
    EXPECT_EQ(store.selectById("demo-01"), saved);
    for (const auto& path : {first, second}) {
        EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_TRUE(fs::exists(SuperisePhotoFiles::uploadCopy(path))) << path;
    }
    EXPECT_FALSE(fs::exists(third));
    EXPECT_FALSE(fs::exists(SuperisePhotoFiles::uploadCopy(third)));

    // Reopened once more: both photos show, and "保存" asks. Deleted and saved
    // this time, the photo's files go with the save.
    auto last = open(store.selectById("demo-01"), 2);
    ASSERT_EQ(last->photos()->slots().size(), 2u);
    for (const auto& slot : last->photos()->slots()) EXPECT_TRUE(slot->imageView()->image());
    ASSERT_TRUE(remove(*last, 1));
    EXPECT_EQ(confirm(*last), "确定保存吗？（包含1张图片）");
    ASSERT_TRUE(closes(last.get()));
    EXPECT_EQ(SuperisePhotoFiles::splitList(store.selectById("demo-01").get("LxImageUrl")),
              std::vector<std::string>{first});
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fs::exists(SuperisePhotoFiles::uploadCopy(second)));
    EXPECT_EQ(savedPhotoFiles(true).size(), 2u);
}

TEST_F(FormTest, EveryResultReopensAsSavedAndGoesUpUnchanged) {
    struct Case {
        int task;  // demo task 1 is a re-check task ("责令限期改正"), 0 a normal one
        const std::vector<std::string>* options;
    };
    int n = 0;
    for (Case c : {Case{1, &SuperiseDetailController::kRecheckOptions}, Case{0, &SuperiseDetailController::kOptions}}) {
        for (const std::string& option : *c.options) {
            SCOPED_TRACE(option + (c.task == 1 ? " (re-check)" : ""));
            SuperiseTask task = demoTask(c.task);
            std::string id = "R" + std::to_string(++n);
            task.set("TaskId", id);
            ASSERT_TRUE(store.insertOrUpdate({task}));
            // Saved on the device from the offline list...
            auto form = open(store.selectById(id), 2);
            choose(*form, option);
            confirm(*form);
            t::advance(0.5);
            ASSERT_TRUE(t::pumpUntil([&] {
                t::advance(0.1);
                return t::topViewController() != form.get();
            }));
            EXPECT_EQ(store.selectById(id).get("InspectionResults"), option);
            // ...it reopens with that result chosen...
            auto again = open(store.selectById(id), 2);
            EXPECT_EQ(again->checkCombox()->getComboBoxSelectedItem(), option);
            // ...among the options of the task's kind, whichever was chosen...
            // ("责令限期改正" makes any task a re-check task.)
            bool recheck = c.task == 1 || option == "责令限期改正";
            EXPECT_EQ(again->checkCombox()->getDataArray(),
                      recheck ? SuperiseDetailController::kRecheckOptions : SuperiseDetailController::kOptions);
            nav->popViewController(false);
            t::pump();
            // ...and an online commit sends it as saved.
            auto online = open(store.selectById(id), 1);
            confirm(*online);
            ASSERT_TRUE(toastSays(SuperiseUpload::kCommitted));
            EXPECT_EQ(routes->records()[id]["Jieguo"], option);
            t::advance(0.6);
            ASSERT_TRUE(t::pumpUntil([&] {
                t::advance(0.1);
                return t::topViewController() != online.get();
            }));
        }
    }
}

// Once the server holds the record, it names every photo that may follow:
// "拍照" is gone from the form, online and offline, and the next commit
// sends just the photos the record lists, not the record again.
TEST_F(FormTest, AfterThePartlyAcceptedCommitTheRecordIsReadOnlyAndNoPhotoIsAdded) {
    auto form = open(demoTask(2));
    choose(*form, "检查不合格");
    form->handlingNote()->setText("第一次");
    EXPECT_FALSE(form->photoButton()->isHidden());
    form->photos()->addPhoto(picture(1));
    form->photos()->addPhoto(picture(2));
    routes->dropPhotosFrom(1);
    confirm(*form);
    ASSERT_TRUE(supervisiontest::submissionEnds(*form));
    EXPECT_EQ(t::toastText(), SuperiseUpload::photoUnknown(false));
    ASSERT_EQ(routes->commits(), 1);
    // The server holds the record: the form shows it, but takes no change to it.
    EXPECT_TRUE(form->recordLocked());
    EXPECT_FALSE(t::typeText(form->handlingNote(), "改"));
    EXPECT_EQ(form->handlingNote()->text(), "第一次");
    t::tap(form->checkCombox());
    t::pump();
    EXPECT_EQ(form->checkCombox()->getComboBoxSelectedItem(), "检查不合格");
    nav->popViewController(false);
    t::pump();

    // Neither the offline form nor the online one offers "拍照".
    for (int from : {2, 1}) {
        SCOPED_TRACE(from == 1 ? "online" : "offline");
        auto again = open(store.selectById("demo-03"), from);
        EXPECT_EQ(again->lock(), SuperiseDetailController::Lock::Accepted);
        EXPECT_TRUE(again->photoButton()->isHidden());
        EXPECT_FALSE(t::tap(again->photoButton()) && t::visibleActionSheet());
        EXPECT_EQ(t::visibleActionSheet(), nullptr);
        ASSERT_EQ(again->photos()->slots().size(), 2u);
        if (from == 2) {
            EXPECT_EQ(confirm(*again), "确定保存吗？（包含2张图片）");
            t::advance(0.5);
            ASSERT_TRUE(t::pumpUntil([&] {
                t::advance(0.1);
                return t::topViewController() != again.get();
            }));
            continue;
        }
        // The next online commit sends the two, not the record again.
        routes->dropPhotosFrom(0);
        EXPECT_EQ(confirm(*again), "确定提交吗？（包含2张图片）");
        ASSERT_TRUE(toastSays(SuperiseUpload::kCommitted));
    }
    EXPECT_EQ(routes->commits(), 1);
    EXPECT_EQ(routes->photos().size(), 2u);
    EXPECT_EQ(routes->records()["demo-03"]["Jieguo"], "检查不合格");
    EXPECT_EQ(routes->records()["demo-03"]["Chuli"], "第一次");
    std::string urls = routes->records()["demo-03"]["ImageUrl"];
    EXPECT_EQ(std::count(urls.begin(), urls.end(), ','), 1);
    EXPECT_TRUE(savedPhotoFiles(true).empty());
}

// A photo whose file is gone is named, with what to do, before the record
// goes, and nothing goes: deleted, the record names the others, which all
// arrive. A photo whose small file is gone but whose copy for the server is
// not still goes up whole, and leaves nothing behind.
TEST_F(FormTest, APhotoWhoseFileIsGoneIsNamedBeforeTheRecordGoes) {
    auto form = open(demoTask(2));
    choose(*form, "检查不合格");
    for (int i = 1; i <= 3; ++i) form->photos()->addPhoto(picture(i));
    auto slots = form->photos()->slots();
    slots[0]->desField()->setText("正门");
    slots[1]->desField()->setText("走廊");
    slots[2]->desField()->setText("楼梯");
    ASSERT_TRUE(os::FileManager::removeItem(slots[1]->location()).ok());
    ASSERT_TRUE(SuperisePhotoFiles::deleteFile(slots[0]->location()));
    auto* scroll = form->scrollView();
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    t::pump();
    ASSERT_TRUE(t::tap(form->commitButton()));
    EXPECT_EQ(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::toastText(), SuperiseUpload::missingPhoto(0, false));
    EXPECT_EQ(routes->commits(), 0);
    EXPECT_EQ(form->lock(), SuperiseDetailController::Lock::None);
    t::advance(0.5);  // the toast has faded in
    EXPECT_FALSE(testsupport::underToast(form->commitButton()));
    EXPECT_FALSE(t::writeShot(*t::keyWindow(), "supervision-form-photo-missing", 2.0, testsupport::shotsDir()).empty());
    t::advance(3.5);

    scroll->scrollRectToVisible(slots[0]->convertRectToView(slots[0]->bounds(), scroll), false);
    t::pump();
    ASSERT_TRUE(t::tap(slots[0]->delButton()));
    ASSERT_EQ(form->photos()->slots().size(), 2u);
    EXPECT_EQ(confirm(*form), "确定提交吗？（包含2张图片）");
    ASSERT_TRUE(toastSays(SuperiseUpload::kCommitted));
    EXPECT_EQ(routes->records()["demo-03"]["ImageDescription"], "走廊,楼梯");
    auto photos = routes->photos();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0].description, "楼梯");
    EXPECT_EQ(photos[1].description, "走廊");
    EXPECT_TRUE(savedPhotoFiles(true).empty());
}

// The record the server holds names a photo whose file is gone: the form
// says so where it opens, the photos that can go still go, and the
// submission ends naming the lost one, never as a success. "放弃提交" then
// says what will not be sent; "取消" keeps all, "确定" settles the task on
// the device and leaves nothing of it.
TEST_F(FormTest, APhotoTheHeldRecordNamesWhoseFileIsGoneEndsInTheGiveUp) {
    auto form = open(demoTask(2));
    EXPECT_TRUE(form->giveUpButton()->isHidden());  // nothing stored yet
    choose(*form, "检查不合格");
    form->photos()->addPhoto(picture(1));
    form->photos()->addPhoto(picture(2));
    form->photos()->slots()[0]->desField()->setText("正门");
    form->photos()->slots()[1]->desField()->setText("消防通道");
    routes->dropPhotosFrom(1);
    confirm(*form);
    ASSERT_TRUE(supervisiontest::submissionEnds(*form));
    ASSERT_EQ(form->lock(), SuperiseDetailController::Lock::Accepted);
    EXPECT_FALSE(form->giveUpButton()->isHidden());
    ASSERT_TRUE(SuperisePhotoFiles::deleteFile(form->photos()->slots()[0]->location()));
    nav->popViewController(false);
    t::pump();
    t::advance(3.5);

    form = open(store.selectById("demo-03"));
    EXPECT_EQ(form->lock(), SuperiseDetailController::Lock::Accepted);
    ASSERT_NE(form->lockedNote(), nullptr);
    EXPECT_EQ(form->lockedNote()->text(), SuperiseDetailController::kMissingNote);
    // Where the photos are: the lost one shows no picture, the line says it cannot follow.
    auto* scroll = form->scrollView();
    scroll->setContentOffset({0, form->photos()->convertRectToView(form->photos()->bounds(), scroll).y() - 40});
    t::pump();
    EXPECT_TRUE(t::isOnScreen(form->lockedNote()));
    EXPECT_FALSE(form->photos()->slots()[0]->imageView()->image());
    EXPECT_FALSE(t::writeShot(*t::keyWindow(), "supervision-form-photo-lost-note", 2.0, testsupport::shotsDir()).empty());
    routes->dropPhotosFrom(0);
    confirm(*form);
    ASSERT_TRUE(supervisiontest::submissionEnds(*form));
    EXPECT_EQ(t::toastText(), SuperiseUpload::missingPhoto(0, true));
    EXPECT_EQ(t::topViewController(), form.get());
    ASSERT_EQ(routes->photos().size(), 1u);
    EXPECT_EQ(routes->photos()[0].description, "消防通道");
    EXPECT_EQ(store.uploadState("demo-03")->photosLeft, 1);
    ASSERT_EQ(form->photos()->slots().size(), 1u);
    EXPECT_FALSE(form->giveUpButton()->isHidden());
    EXPECT_TRUE(t::isOnScreen(form->giveUpButton()));
    t::advance(0.5);
    EXPECT_FALSE(testsupport::underToast(form->giveUpButton()));
    EXPECT_FALSE(t::writeShot(*t::keyWindow(), "supervision-form-named-photo-missing", 2.0, testsupport::shotsDir()).empty());
    t::advance(3.5);

    ASSERT_TRUE(t::tap(form->giveUpButton()));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(),
              SuperiseDetailController::giveUpQuestion(SuperiseDetailController::Lock::Accepted, 1));
    EXPECT_FALSE(t::writeShot(*t::keyWindow(), "supervision-form-give-up", 2.0, testsupport::shotsDir()).empty());
    ASSERT_TRUE(t::tapAlertButton("取消"));
    EXPECT_TRUE(store.selectById("demo-03").isPending());
    ASSERT_TRUE(t::tap(form->giveUpButton()));
    ASSERT_TRUE(t::tapAlertButton("确定"));
    EXPECT_EQ(t::toastText(), SuperiseDetailController::kGivenUp);
    EXPECT_TRUE(t::pumpUntil([&] {
        t::advance(0.1);
        return t::topViewController() != form.get();
    }));
    EXPECT_TRUE(store.selectById("demo-03").empty());
    EXPECT_FALSE(store.uploadState("demo-03"));
    EXPECT_TRUE(savedPhotoFiles(true).empty());
    EXPECT_EQ(routes->commits(), 1);
}

// The server took the record and refused its photos: the form says the
// result is in and only photos may follow, and the toast leaves "提交" and
// that line in sight. The photos the held record names (with their
// descriptions and times) can neither be deleted nor changed, as left nor
// opened again; the next "提交" sends both.
TEST_F(FormTest, ThePhotosTheHeldRecordNamesStayUntilTheyAreUp) {
    auto form = open(demoTask(2));
    choose(*form, "检查不合格");
    form->photos()->addPhoto(picture(1));
    form->photos()->addPhoto(picture(2));
    form->photos()->slots()[0]->desField()->setText("正门");
    form->photos()->slots()[1]->desField()->setText("消防通道");
    routes->dropPhotosFrom(1);
    confirm(*form);
    ASSERT_TRUE(supervisiontest::submissionEnds(*form));
    EXPECT_EQ(t::toastText(), SuperiseUpload::photoUnknown(false));
    ASSERT_EQ(routes->commits(), 1);
    EXPECT_TRUE(routes->photos().empty());
    EXPECT_EQ(routes->records()["demo-03"]["ImageDescription"], "正门,消防通道");
    EXPECT_EQ(form->lock(), SuperiseDetailController::Lock::Accepted);
    ASSERT_NE(form->lockedNote(), nullptr);
    EXPECT_EQ(form->lockedNote()->text(), SuperiseDetailController::kLockedNote);
    // "提交" stays in sight, clear of the toast, as does the line wherever it shows.
    EXPECT_TRUE(t::isOnScreen(form->commitButton()));
    EXPECT_FALSE(testsupport::underToast(form->commitButton()));
    EXPECT_FALSE(testsupport::underToast(form->lockedNote()));
    auto* scroll = form->scrollView();
    auto reveal = [&](ui::View* v) {
        scroll->scrollRectToVisible(v->convertRectToView(v->bounds(), scroll), false);
        t::pump();
    };
    // The photos and the line under them, as the person looks back up.
    scroll->setContentOffset({0, form->photoButton()->convertRectToView(form->photoButton()->bounds(), scroll).y() - 8});
    t::pump();
    EXPECT_TRUE(t::isOnScreen(form->lockedNote()));
    EXPECT_FALSE(testsupport::underToast(form->lockedNote()));
    EXPECT_FALSE(t::writeShot(*t::keyWindow(), "supervision-form-filed-photos-to-go", 2.0, testsupport::shotsDir()).empty());
    t::advance(3.5);  // the message goes

    for (int reopened = 0; reopened < 2; ++reopened) {
        SCOPED_TRACE(reopened ? "opened again" : "as left");
        ASSERT_EQ(form->photos()->slots().size(), 2u);
        auto slots = form->photos()->slots();  // a delete taken would change the form's list
        for (const auto& slot : slots) {
            reveal(slot.get());
            EXPECT_TRUE(t::isOnScreen(slot->delButton()));
            t::tap(slot->delButton());
            EXPECT_FALSE(t::typeText(slot->desField(), "改"));
        }
        ASSERT_EQ(form->photos()->slots().size(), 2u);
        EXPECT_EQ(form->photos()->slots()[0]->desField()->text(), "正门");
        EXPECT_EQ(form->photos()->slots()[1]->desField()->text(), "消防通道");
        EXPECT_EQ(savedPhotoFiles().size(), 2u);
        if (!reopened) {
            nav->popViewController(false);
            t::pump();
            form = open(store.selectById("demo-03"));
            scroll = form->scrollView();
            EXPECT_EQ(form->lock(), SuperiseDetailController::Lock::Accepted);
        }
    }

    // Both go, as the record names them; the record is not sent again.
    routes->dropPhotosFrom(0);
    EXPECT_EQ(confirm(*form), "确定提交吗？（包含2张图片）");
    ASSERT_TRUE(toastSays(SuperiseUpload::kCommitted));
    EXPECT_EQ(routes->commits(), 1);
    auto photos = routes->photos();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0].description, "消防通道");
    EXPECT_EQ(photos[1].description, "正门");
    EXPECT_EQ(photos[0].owner, "demo-03");
    EXPECT_TRUE(store.selectById("demo-03").empty());
    EXPECT_TRUE(savedPhotoFiles(true).empty());
}

TEST_F(FormTest, APhotoGoesUpAsItsSlotShowsItAndTheRecordCarriesNoTag) {
    SuperiseTask task = demoTask(0);
    task.set("IDcode", "TAG-0001");
    auto form = open(task);
    form->photos()->addPhoto(texturedPicture());
    ASSERT_EQ(form->photos()->slots().size(), 1u);
    auto shown = form->photos()->slots()[0]->imageView()->image();
    ASSERT_TRUE(shown);
    std::string kept = form->photos()->slots()[0]->location();
    auto keptFile = os::FileManager::readFile(kept);
    ASSERT_TRUE(keptFile.ok());
    confirm(*form);
    ASSERT_TRUE(toastSays(SuperiseUpload::kCommitted));
    EXPECT_EQ(routes->records()["demo-01"]["IDcode"], "");

    auto photos = routes->photos();
    ASSERT_EQ(photos.size(), 1u);
    const std::string& sent = photos[0].bytes;
    auto received = ui::Image::imageWithData(ui::Image::Bytes(sent.begin(), sent.end()));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->pixelWidth(), shown->pixelWidth());
    // Quality 1.0 of what the slot shows, not the small file kept for the form.
    EXPECT_GT(sent.size(), 2 * keptFile.value().size());
    EXPECT_LT(difference(*shown, *received), 0.02);
    EXPECT_TRUE(savedPhotoFiles(true).empty());
}

TEST_F(FormTest, ATapOnTheFormPutsTheKeyboardAwayBeforeTheConfirmation) {
    auto form = open(demoTask(2));
    choose(*form, "检查不合格");
    auto* scroll = form->scrollView();
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    t::pump();
    ASSERT_TRUE(t::typeText(form->handlingNote(), "已处理"));
    ASSERT_TRUE(ui::Keyboard::shared().isVisible());
    // A tap beside the fields, on the caption of the note.
    ASSERT_TRUE(t::tap(form->handlingBlock(), {5, 5}));
    t::pump();
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
    EXPECT_FALSE(form->handlingNote()->isEditing());
    EXPECT_EQ(form->handlingNote()->text(), "已处理");
    // The confirmation's buttons lie clear of any keyboard.
    EXPECT_TRUE(t::tap(form->commitButton()));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_TRUE(t::tapAlertButton("取消"));
}

// A photo answered 200 with a body that is no reply (a portal's HTML page, an
// empty body) is not on the server: it stays with its file, and goes up at
// the next commit once the server answers.
TEST_F(FormTest, APhotoAnsweredWithAPageThatIsNoReplyIsNotSent) {
    struct Case {
        const char* name;
        peers::Reply reply;
    };
    const Case cases[] = {
        {"portal page", peers::Reply::text("<html><body>请先登录网络</body></html>", "text/html")},
        {"empty body", peers::Reply::text("", "text/plain")},
        {"JSON without a code", peers::Reply::json({{"ok", true}})},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> portal{true};
        server.route("POST", "/port/ImageUpload*", [&portal, reply = c.reply](const peers::RecordedRequest&) {
            return portal ? reply : peers::Reply::passOn();
        });
        SuperiseTask task = demoTask(2);
        std::string id = "P" + std::to_string(++n);
        task.set("TaskId", id);
        auto form = open(task);
        const std::size_t before = routes->photos().size();
        form->photos()->addPhoto(picture(n));
        std::string file = form->photos()->slots()[0]->location();
        confirm(*form);
        ASSERT_TRUE(supervisiontest::submissionEnds(*form));
        EXPECT_EQ(t::toastText(), SuperiseUpload::photoUnknown(true));
        EXPECT_EQ(t::topViewController(), form.get());
        EXPECT_EQ(routes->photos().size(), before);
        ASSERT_EQ(form->photos()->slots().size(), 1u);
        EXPECT_TRUE(os::FileManager::fileExists(file));
        EXPECT_EQ(store.uploadState(id)->photosLeft, 1);

        portal = false;
        EXPECT_EQ(confirm(*form), "确定提交吗？（包含1张图片）");
        ASSERT_TRUE(toastSays(SuperiseUpload::kCommitted));
        ASSERT_EQ(routes->photos().size(), before + 1);
        EXPECT_EQ(routes->photos().back().owner, id);
        EXPECT_FALSE(os::FileManager::fileExists(file));
        t::advance(0.6);
        ASSERT_TRUE(t::pumpUntil([&] {
            t::advance(0.1);
            return t::topViewController() != form.get();
        }));
    }
}

// Reopened from the offline list, a slot shows the photo as it was picked,
// not the small, blocky file kept beside it.
TEST_F(FormTest, AReopenedFormShowsThePhotoAsPicked) {
    ASSERT_TRUE(store.insertOrUpdate({demoTask(0)}));
    auto form = open(store.selectById("demo-01"), 2);
    form->photos()->addPhoto(texturedPicture());
    auto shown = form->photos()->slots()[0]->imageView()->image();
    ASSERT_TRUE(shown);
    auto kept = ui::Image::imageWithContentsOfFile(form->photos()->slots()[0]->location());
    ASSERT_TRUE(kept);
    ASSERT_GT(difference(*shown, *kept), 0.03);  // the kept file is visibly worse
    confirm(*form);
    t::advance(0.5);
    ASSERT_TRUE(t::pumpUntil([&] {
        t::advance(0.1);
        return t::topViewController() != form.get();
    }));
    auto again = open(store.selectById("demo-01"), 2);
    ASSERT_EQ(again->photos()->slots().size(), 1u);
    auto reopened = again->photos()->slots()[0]->imageView()->image();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->pixelWidth(), shown->pixelWidth());
    EXPECT_LT(difference(*shown, *reopened), 0.02);
}

// A device whose storage is full: the photo is not kept, "提交" cannot save
// the answers before they go, and the person reads 存储空间不足 each time,
// not a path nor the database's words. The child mounts a full 4 KB file
// system over the app's Documents (the task store's database with it) in a
// mount namespace of its own (it says so and skips where it may not).
TEST_F(FormTest, DISABLED_FullDeviceChild) {
    const char* mark = std::getenv("ZQ_SKIPPED_MARK");
    ASSERT_NE(mark, nullptr);
    auto form = open(demoTask(0));
    const std::string docs = os::AppHome::documents();
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", docs.c_str(), "tmpfs", 0, "size=4k") != 0) {
        std::ofstream(mark) << std::strerror(errno);
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    }
    {
        std::ofstream filler(docs + "/filler", std::ios::binary);
        std::string page(4096, 'x');
        for (int i = 0; i < 4 && filler; ++i) filler.write(page.data(), static_cast<std::streamsize>(page.size()));
    }
    form->photos()->addPhoto(picture(1));
    std::string said = t::toastText();
    t::advance(3.5);  // the message goes
    form->handlingNote()->setText("已检查");
    confirm(*form);
    std::string committed = t::toastText();
    int commits = routes->commits();
    ::umount2(docs.c_str(), MNT_DETACH);
    EXPECT_EQ(said, PhotoFiles::kNoSpace);
    EXPECT_TRUE(form->photos()->slots().empty());
    EXPECT_EQ(committed, PhotoFiles::kNoSpace);
    // Nothing went: the answers are still the form's.
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(t::topViewController(), form.get());
    EXPECT_EQ(form->lock(), SuperiseDetailController::Lock::None);
}

TEST(SuperiseFormStorage, AFullDeviceSaysSoWithoutAPath) {
    testsupport::TestHome home;
    std::string mark = home.path() + "/skipped";
    int rc = testsupport::runChildTest("FormTest.DISABLED_FullDeviceChild", {"ZQ_SKIPPED_MARK=" + mark});
    if (os::FileManager::fileExists(mark)) GTEST_SKIP() << "no mount namespace for the child";
    EXPECT_EQ(rc, 0);
}

// A commit whose answer never came (held past the time-out and stored, a
// reset, a page that is no reply): the server may hold the record, so the
// next send is that record unchanged. The form shows it read-only with a
// line that says so, photos too, also when opened again; "提交" sends it
// again, and its photos follow once.
TEST_F(FormTest, AfterACommitWithoutAnAnswerTheSameRecordGoesAgainBeforeAnyEdit) {
    struct Case {
        const char* name;
        SupervisionRoutes::Fault fault;
    };
    const Case cases[] = {
        {"held past the time-out, then stored", SupervisionRoutes::Fault::StoreThenStall},
        {"a page that is no reply", SupervisionRoutes::Fault::NotJson},
        {"stored, then JSON that holds no returnCode", SupervisionRoutes::Fault::StoreNoEnvelope},
        {"a reset", SupervisionRoutes::Fault::Drop},
    };
    routes->setIgnoreRepeats(true);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SuperiseTask task = demoTask(2);
        std::string id = "U" + std::to_string(++n);
        task.set("TaskId", id);
        auto form = open(task);
        choose(*form, "检查不合格");
        form->handlingNote()->setText("第一次");
        form->photos()->addPhoto(picture(n));
        int commits = routes->commits();
        std::size_t photos = routes->photos().size();
        routes->setFault(c.fault);
        confirm(*form);
        if (c.fault == SupervisionRoutes::Fault::StoreThenStall) {
            ASSERT_TRUE(t::pumpUntil([&] { return routes->commits() == commits + 1; }));
            t::advance(SuperiseUpload::kRecordTimeout + 1);
        }
        // Said as it was: no answer, or one that could not be read.
        const bool answered = c.fault == SupervisionRoutes::Fault::NotJson ||
                              c.fault == SupervisionRoutes::Fault::StoreNoEnvelope;
        ASSERT_TRUE(toastSays(SuperiseUpload::outcomeUnknown(answered)));
        t::advance(3.5);  // the message goes

        for (int reopened = 0; reopened < 2; ++reopened) {
            SCOPED_TRACE(reopened ? "opened again" : "as left");
            EXPECT_EQ(form->lock(), SuperiseDetailController::Lock::Unsettled);
            ASSERT_NE(form->lockedNote(), nullptr);
            EXPECT_FALSE(form->lockedNote()->isHidden());
            EXPECT_EQ(form->lockedNote()->text(), SuperiseDetailController::kUnknownNote);
            // No edit is taken: not the note, not the result, not the photos.
            EXPECT_FALSE(t::typeText(form->handlingNote(), "改"));
            EXPECT_EQ(form->handlingNote()->text(), "第一次");
            t::tap(form->checkCombox());
            t::pump();
            EXPECT_EQ(form->checkCombox()->getComboBoxSelectedItem(), "检查不合格");
            EXPECT_FALSE(t::tap(form->photoButton()) && t::visibleActionSheet());
            ASSERT_EQ(form->photos()->slots().size(), 1u);
            EXPECT_FALSE(t::tap(form->photos()->slots()[0]->delButton()) && form->photos()->slots().empty());
            EXPECT_EQ(form->photos()->slots().size(), 1u);
            if (!reopened) {
                auto* scroll = form->scrollView();
                scroll->setContentOffset({0, std::max(0.0, form->resultSection()->superview()->frame().y() +
                                                                form->resultSection()->frame().y() - 40)});
                t::pump();
                EXPECT_TRUE(t::isOnScreen(form->lockedNote()));
                EXPECT_FALSE(t::writeShot(*nav->view(), "supervision-form-outcome-unknown", 2.0,
                                          testsupport::shotsDir())
                                 .empty());
                // Left and opened again (the store is what a kill leaves): still the same.
                nav->popViewController(false);
                t::pump();
                form = open(store.selectById(id));
            }
        }

        EXPECT_EQ(confirm(*form), "确定提交吗？（包含1张图片）");
        ASSERT_TRUE(toastSays(SuperiseUpload::kCommitted));
        EXPECT_EQ(routes->records()[id]["Chuli"], "第一次");
        EXPECT_EQ(routes->records()[id]["Jieguo"], "检查不合格");
        EXPECT_EQ(routes->commits(), commits + 1);
        ASSERT_EQ(routes->photos().size(), photos + 1);
        EXPECT_EQ(routes->photos().back().owner, id);
        EXPECT_TRUE(store.selectById(id).empty());
        EXPECT_FALSE(store.unsettledRecord(id));
        t::advance(0.6);
        ASSERT_TRUE(t::pumpUntil([&] {
            t::advance(0.1);
            return t::topViewController() != form.get();
        }));
    }
    EXPECT_TRUE(savedPhotoFiles(true).empty());
}

// The server holds the record of a send whose answer never came. A refusal
// of its resend opens the form; a change it then ignores as a repeat is not
// on the server (no success, the form keeps it); the change undone, the
// record is what the server holds: accepted, and its photos go, once.
TEST_F(FormTest, ARecordTheServerHoldsIsAcceptedHoweverManySendsCameBetween) {
    routes->setIgnoreRepeats(true);
    auto form = open(demoTask(2));
    choose(*form, "检查不合格");
    form->handlingNote()->setText("第一次");
    form->photos()->addPhoto(picture(1));
    form->photos()->addPhoto(picture(2));
    routes->setFault(SupervisionRoutes::Fault::StoreThenStall);
    confirm(*form);
    ASSERT_TRUE(t::pumpUntil([&] { return routes->commits() == 1; }));
    t::advance(SuperiseUpload::kRecordTimeout + 1);
    ASSERT_TRUE(toastSays(SuperiseUpload::outcomeUnknown(false)));
    t::advance(3.5);

    // The resend is refused: the form is the person's again.
    routes->setFault(SupervisionRoutes::Fault::RefuseCommit);
    confirm(*form);
    ASSERT_TRUE(toastSays(SuperiseUpload::kRecordRefused));
    EXPECT_EQ(form->lock(), SuperiseDetailController::Lock::None);
    EXPECT_TRUE(form->lockedNote() == nullptr || form->lockedNote()->isHidden());
    t::advance(3.5);

    auto* scroll = form->scrollView();
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    t::pump();
    ASSERT_TRUE(t::typeText(form->handlingNote(), "，第二次"));
    form->keyboardHide();
    confirm(*form);
    ASSERT_TRUE(toastSays(SuperiseUpload::kChangeIgnored));
    t::advance(3.5);
    EXPECT_EQ(form->lock(), SuperiseDetailController::Lock::None);
    EXPECT_EQ(form->handlingNote()->text(), "第一次，第二次");
    EXPECT_EQ(routes->records()["demo-03"]["Chuli"], "第一次");
    EXPECT_TRUE(routes->photos().empty());
    EXPECT_EQ(store.selectById("demo-03").get("Chuli"), "第一次，第二次");

    // Undone: byte for byte what the server holds.
    form->handlingNote()->setText("第一次");
    confirm(*form);
    ASSERT_TRUE(toastSays(SuperiseUpload::kCommitted));
    EXPECT_EQ(routes->commits(), 1);
    auto photos = routes->photos();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0].owner, "demo-03");
    EXPECT_NE(photos[0].bytes, photos[1].bytes);
    EXPECT_EQ(routes->photoUploads(), 2);
    EXPECT_TRUE(store.selectById("demo-03").empty());
}

}  // namespace
