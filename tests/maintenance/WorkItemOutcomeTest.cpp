// A work item's result whose answer goes wrong after the server took it:
// the screen says the outcome is unknown, reads the order's item list and
// goes by it; nothing goes again without the person's word.
#include "maintenance/MaintenanceFixture.h"
#include "maintenance/WorkItemUpload.h"
#include "Common/SettleTexts.h"
#include "controls/CCLabel.h"
#include "peers/WorkItemResults.h"
#include "testsupport/AfterActing.h"
#include "ui/AlertView.h"

namespace maintenancetest {
namespace {

const char* const kOutcomePoints = "外观Φ外壳无破损Φ合格Φ不合格";

class WorkItemOutcomeTest : public MaintenanceTest {
protected:
    using Screen = DoTaskListInfoViewController;
    std::shared_ptr<peers::WorkItemResults> results;
    std::shared_ptr<Screen> screen;

    WorkItemOutcomeTest() { serverKeepsConnections = true; }

    // A fresh server record of the demo order and its item WX0001 opened.
    void openFresh() {
        server.clearRequests();
        results = peers::WorkItemResults::install(server, peers::demoDataDir());
        TaskDbHelper::createDB();
        TaskDbHelper::deleteData("WH20261201");
        TaskDbHelper::insertData({"WH20261201", "WX0001", " ", " ", "待作业"});
        if (screen) nav->popToRootViewController(false);
        AppDelegate::getDelegate()->setSystem_bujian(0);
        screen = std::make_shared<Screen>();
        screen->setNum("WH20261201");
        screen->setDictionary(partItem("WX0001", kOutcomePoints));
        show(screen);
    }
    bool submit() { return press(*screen, screen->scrollView(), "提交"); }
    std::string note() const {
        return screen->outcomeNote() && !screen->outcomeNote()->isHidden() ? screen->outcomeNote()->text() : "";
    }
    std::string finishwork() const {
        auto rows = stored("WH20261201");
        return rows.size() == 1 ? rows[0].finishwork : std::string();
    }
};

TEST_F(WorkItemOutcomeTest, AResultWhoseAnswerGoesWrongIsHeldOnceAndTheScreenGoesByTheList) {
    for (const auto& mode : testsupport::afterActing())
    for (const bool withPhoto : {false, true}) {
        SCOPED_TRACE(std::string(mode.name) + (withPhoto ? ", with a photo" : ""));
        openFresh();
        if (withPhoto) ASSERT_TRUE(addPhoto(*screen, screen->scrollView(), *screen->photoArea(), 0, "一"));
        mode.arm(server, "/jd/weihu/bujian/WH20261201/");
        ASSERT_TRUE(submit());
        ASSERT_TRUE(settled());
        EXPECT_TRUE(testsupport::toldUnknown(mode, t::toastText(), Screen::outcomeUnknown));
        EXPECT_EQ(results->submitted(), std::vector<std::string>{"WX0001"});

        // The item list is read at once; it shows the item submitted.
        ASSERT_TRUE(waitFor([&] { return note() != Screen::kUnknownNote; })) << note();
        EXPECT_EQ(records().size(), 1u);
        EXPECT_TRUE(photoUploads().empty());
        EXPECT_EQ(t::visibleAlert(), nullptr);
        if (!withPhoto) {
            EXPECT_EQ(note(), Screen::kHeldNote);
            EXPECT_EQ(screen->resultState(), Screen::ResultState::Editing);
            EXPECT_EQ(finishwork(), "已提交");
            clearToast();
            continue;
        }
        EXPECT_EQ(note(), Screen::heldPhotosNote(1));
        EXPECT_EQ(screen->resultState(), Screen::ResultState::Held);
        clearToast();

        // The next 提交 sends the photo alone, under the item's number.
        ASSERT_TRUE(submit());
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "提交数据成功");
        EXPECT_EQ(records().size(), 1u);
        EXPECT_EQ(results->submitted().size(), 1u);
        ASSERT_EQ(uploadInfos().size(), 1u);
        EXPECT_EQ(uploadInfos()[0]["Serverid"], "WX0001");
        EXPECT_EQ(uploadInfos()[0]["ImageDescription"], "一");
        EXPECT_TRUE(screen->photoArea()->slots().empty());
        EXPECT_EQ(screen->resultState(), Screen::ResultState::Editing);
        EXPECT_EQ(finishwork(), "已提交");
        clearToast();
    }
}

// A result the server never stored (the connection cut before it did): the
// list lacks it, so the next 提交 asks before it goes again; 取消 sends nothing.
TEST_F(WorkItemOutcomeTest, AResultTheListLacksGoesAgainOnlyWhenThePersonSaysSo) {
    openFresh();
    server.route("POST", "/jd/weihu/bujian/*/", peers::Reply::drop());
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), Screen::outcomeUnknown(false));
    EXPECT_TRUE(results->submitted().empty());
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/jd/weihu/*/TaskList/WH20261201/").size() == 1; }));
    t::pump();
    EXPECT_EQ(note(), Screen::kUnknownNote);
    EXPECT_EQ(screen->resultState(), Screen::ResultState::Unsettled);
    clearToast();

    ASSERT_TRUE(submit());
    ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
    EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::kListLacks);
    ASSERT_TRUE(t::tapAlertButton("取消"));
    EXPECT_EQ(records().size(), 1u);

    results = peers::WorkItemResults::install(server, peers::demoDataDir());
    ASSERT_TRUE(submit());
    ASSERT_TRUE(waitFor([&] { return t::visibleAlert() != nullptr; }));
    ASSERT_TRUE(t::tapAlertButton(Screen::kResendTitle));
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交数据成功");
    EXPECT_EQ(records().size(), 2u);
    EXPECT_EQ(results->submitted(), std::vector<std::string>{"WX0001"});
    EXPECT_EQ(note(), "");
}

// The placement screen meets a lost answer the same way; once the list
// shows the item submitted and nothing is left to send, it closes as after
// a taken result.
TEST_F(WorkItemOutcomeTest, APlacementWhoseAnswerIsLostGoesByTheList) {
    for (const bool withPhoto : {false, true}) {
        SCOPED_TRACE(withPhoto ? "with its photo" : "without a photo");
        server.clearRequests();
        results = peers::WorkItemResults::install(server, peers::demoDataDir());
        TaskDbHelper::createDB();
        TaskDbHelper::deleteData("BS20261203");
        TaskDbHelper::insertData({"BS20261203", "BS0001", " ", " ", "待作业"});
        nav->popToRootViewController(false);
        auto placement = std::make_shared<DoTaskEmplacedInfoViewController>();
        placement->setNum("BS20261203");
        placement->setDictionary(placementItem("BS0001"));
        show(placement);
        ASSERT_TRUE(press(*placement, placement->scrollView(), "设备报错"));  // a result to send
        if (withPhoto) ASSERT_TRUE(addPhoto(*placement, placement->scrollView(), *placement->photoArea(), 0, "现场"));
        server.dropAnswerOnce("/jd/weihu/bujian/BS20261203/");
        ASSERT_TRUE(press(*placement, placement->scrollView(), "提交"));
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), DoTaskEmplacedInfoViewController::outcomeUnknown(false));
        EXPECT_EQ(results->submitted(), std::vector<std::string>{"BS0001"});
        ASSERT_TRUE(waitFor([&] {
            return placement->resultState() != DoTaskEmplacedInfoViewController::ResultState::Unsettled;
        }));
        EXPECT_TRUE(photoUploads().empty());
        if (withPhoto) {
            EXPECT_EQ(placement->resultState(), DoTaskEmplacedInfoViewController::ResultState::Held);
            clearToast();
            ASSERT_TRUE(press(*placement, placement->scrollView(), "提交"));
            ASSERT_TRUE(settled());
            EXPECT_EQ(t::toastText(), "提交数据成功");
            ASSERT_EQ(uploadInfos().size(), 1u);
            EXPECT_EQ(uploadInfos()[0]["Serverid"], "BS0001");
        }
        EXPECT_EQ(records().size(), 1u);
        auto rows = stored("BS20261203");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].finishwork, "已提交");
        t::advance(0.5);  // the pop's animation
        EXPECT_NE(nav->topViewController(), placement.get());
        clearToast();
    }
}

// A photo whose answer goes wrong after the server kept it: kept once, the
// person told its outcome is unknown, and it stays on the screen; nothing
// goes again by itself.
TEST_F(WorkItemOutcomeTest, APhotoWhoseAnswerGoesWrongIsKeptOnceAndStaysOnTheScreen) {
    for (const auto& mode : testsupport::afterActing()) {
        SCOPED_TRACE(mode.name);
        openFresh();
        ASSERT_TRUE(addPhoto(*screen, screen->scrollView(), *screen->photoArea(), 0, "一"));
        const int taken = images->uploads();
        mode.arm(server, "/port/ImageUpload");
        ASSERT_TRUE(submit());
        ASSERT_TRUE(settled());
        EXPECT_TRUE(testsupport::toldUnknown(mode, t::toastText(), Screen::photoUnknown));
        EXPECT_EQ(records().size(), 1u);
        EXPECT_EQ(photoUploads().size(), 1u);
        EXPECT_EQ(images->uploads(), taken + 1);
        EXPECT_EQ(screen->photoArea()->slots().size(), 1u);
        t::advance(30.0);
        settle();
        EXPECT_EQ(records().size(), 1u);
        EXPECT_EQ(photoUploads().size(), 1u);
        clearToast();
    }
}

}  // namespace
}  // namespace maintenancetest
