/*
 * Drives the inspection detail screens on a navigation stack against the peer server and checks
 * what they show. The fixture posts a finished inspection, or a test relies on one the peer
 * already holds; then a screen is pushed by its task id and pumped until it has built its scroll
 * view or shown a toast. The tests cover how type, result and role decide which sections appear,
 * how checklist text becomes folding panels, what bad replies leave behind, and the way from the
 * history list to the details.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "core/CoreFixture.h"
#include "peers/PlatformServer.h"
#include "peers/SupervisionRoutes.h"
#include "supervision/DetailToggleSubView.h"
#include "supervision/DuxunDetailController.h"
#include "supervision/SuperiseHistoryView.h"
#include "supervision/SuperviseHistoryDetailController.h"
#include "supervision/SupervisionFixture.h"
#include "supervision/TaskSurperiseController.h"
#include "ui/SegmentedControl.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace {

namespace t = ui::testing;
using peers::SupervisionRoutes;

class DetailTest : public supervisiontest::SupervisionTest {
protected:
    // A performed inspection at the peer, as a commit leaves it.
    void record(const std::string& id, const std::string& result) {
        // Posts to the peer over HTTP directly, not through the app's screens. A failed ASSERT
        // here leaves only this helper, so the calling test still runs on.
        httplib::Client client("127.0.0.1", server.port());
        nlohmann::json r = {{"TaskId", id},       {"Jieguo", result},     {"EditText_time", "2026-12-30"},
                            {"Chuli", "限期 整改"}, {"Dangchang", "2"},       {"EditText_num", "3"},
                            {"Qita", "其他"},       {"Name", "demo"},         {"Contact", "合格Φ好Φ不合格Φ坏"},
                            {"ImageUrl", ""},       {"ImageDescription", ""}, {"Imagetime", ""}};
        auto reply = client.Post("/port/mytask/onlinework/?Committee=", r.dump(), "application/json");
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
    }
    // Pushes a screen of the given class and waits for it to settle. With type 0, setType is not
    // called and the screen keeps its own type. A toast ends the wait just as a scroll view does,
    // so callers test scrollView() before they use it. The wait is an EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    template <class Screen>
    std::shared_ptr<Screen> open(const std::string& id, int type = 0) {
        auto screen = std::make_shared<Screen>();
        screen->setTaskId(id);
        if (type) screen->setType(type);
        nav->pushViewController(screen, false);
        EXPECT_TRUE(t::pumpUntil([&] { return screen->scrollView() || !t::toastText().empty(); }));
        return screen;
    }
};

TEST_F(DetailTest, TypeResultAndRoleDecideTheResultSection) {
    struct Case {
        bool history;
        int type;
        const char* role;
        const char* result;
        bool deadline, legal;
        const char* caption;
    };
    // The result alone does not decide: 责令限期改正 shows both parts to 中网格员 on type 1 and in the
    // history, but neither on type 2, nor to 小网格员 in the history. 检查不合格 shows the legal block
    // without the deadline, and 检查合格 shows neither.
    const Case cases[] = {
        {false, 1, "中网格员", "责令限期改正", true, true, "处理说明"},
        {false, 1, "小网格员", "检查不合格", false, true, "任务说明："},
        {false, 1, "中网格员", "检查合格", false, false, "任务说明："},
        {false, 2, "中网格员", "责令限期改正", false, false, "处理说明"},
        {true, 0, "中网格员", "检查不合格", false, true, "处理说明："},
        {true, 0, "中网格员", "责令限期改正", true, true, "处理说明："},
        {true, 0, "小网格员", "责令限期改正", false, false, "处理说明："},
        {true, 0, "中网格员", "检查合格", false, false, "处理说明："},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.history ? "history " : "type " + std::to_string(c.type) + " ") + c.role + " " +
                     c.result);
        // The role is set and the record posted before the screen opens. Each case has its own id
        // (R1, R2 and so on), so it cannot read the record of an earlier one.
        user->setUserType(c.role);
        std::string id = "R" + std::to_string(++n);
        record(id, c.result);
        std::shared_ptr<DuxunDetailController> screen =
            c.history ? std::static_pointer_cast<DuxunDetailController>(open<SuperviseHistoryDetailController>(id))
                      : open<DuxunDetailController>(id, c.type);
        ASSERT_NE(screen->scrollView(), nullptr);
        EXPECT_EQ(server.requestsTo("/jd/dcxc/TaskDetail").back().param("id"), id);
        EXPECT_EQ(!screen->deadlineRow()->isHidden(), c.deadline);
        EXPECT_EQ(!screen->legalBlock()->isHidden(), c.legal);
        // A hidden block must also give up its height, or a gap of 210 would stay in the page.
        EXPECT_EQ(screen->legalBlock()->frame().height(), c.legal ? 210 : 0);
        EXPECT_EQ(screen->explanationCaption()->text(), c.caption);
        // A shown legal block is filled, on both screens.
        if (c.legal) {
            EXPECT_EQ(screen->legalField("Yinhuan")->text(), "3");
            EXPECT_EQ(screen->legalField("Dangchang")->text(), "2");
        }
        EXPECT_EQ(screen->explanation()->text(), "限期 整改");
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(DetailTest, ChecklistPanelsNumberTheirItemsAndUnfoldingMovesTheSectionUnder) {
    user->setUserType("中网格员");
    auto screen = open<SuperviseHistoryDetailController>("H002");  // the peer's demo record of a 责令限期改正
    ASSERT_NE(screen->scrollView(), nullptr);
    ASSERT_EQ(screen->panels().size(), 3u);
    auto rows = t::findAllByClass<HDetailToggleSubView>(screen->panels()[1]->getSubView());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->title()->text().rfind("1. ", 0), 0u);
    EXPECT_EQ(rows[0]->result()->text(), "合格");
    ASSERT_EQ(screen->photos().size(), 1u);
    // Measured while panel 0 is still folded. subViewFrame() already holds the height its rows
    // will take, so unfolding must move the next section and lengthen the scroll range by exactly
    // that much, and the second click must bring the section back.
    double under = screen->sectionUnderChecklist()->frame().y();
    double range = screen->scrollView()->contentSize().height;
    double rowsHeight = screen->panels()[0]->subViewFrame().height();
    screen->panels()[0]->clickAction(screen->panels()[0]->toggleButton());
    EXPECT_DOUBLE_EQ(screen->sectionUnderChecklist()->frame().y(), under + rowsHeight);
    EXPECT_DOUBLE_EQ(screen->scrollView()->contentSize().height, range + rowsHeight);
    screen->panels()[0]->clickAction(screen->panels()[0]->toggleButton());
    EXPECT_DOUBLE_EQ(screen->sectionUnderChecklist()->frame().y(), under);
}

TEST_F(DetailTest, ShortItemsAndBadRepliesNeverCrash) {
    // An item of one part and a group without items.
    routes->setFault(SupervisionRoutes::Fault::NotJson);
    auto failed = open<DuxunDetailController>("X", 1);
    EXPECT_EQ(t::toastText(), DuxunDetailController::kFailed);
    EXPECT_EQ(failed->scrollView(), nullptr);
    nav->popViewController(false);
    t::pump();
    routes->setFault(SupervisionRoutes::Fault::EmptyStatus);
    auto empty = open<DuxunDetailController>("X", 1);
    EXPECT_EQ(empty->scrollView(), nullptr);
    EXPECT_EQ(t::toastText(), DuxunDetailController::kFailed);

    auto screen = std::make_shared<DuxunDetailController>();
    screen->setType(1);
    nav->pushViewController(screen, false);
    t::pump();
    // Hands the dictionary over directly, without a reply. Ω divides the groups and Φ the parts of
    // one: 只有标题 has no items, so its panel has height 0, while 短的Φ一项 gives one row, "1. 一项", whose
    // lacking result shows as empty text. The "<null>" image yields no photo.
    screen->loadUI({{"WorkContent", "只有标题Ω短的Φ一项"},
                    {"InspectionResults", nullptr},
                    {"ImageUrl", "<null>"},
                    {"Latitude", "不是数字"}});
    ASSERT_EQ(screen->panels().size(), 2u);
    EXPECT_EQ(screen->panels()[0]->subViewFrame().height(), 0);
    auto rows = t::findAllByClass<DetailToggleSubView>(screen->panels()[1]->getSubView());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->title()->text(), "1. 一项");
    EXPECT_EQ(rows[0]->result()->text(), "");
    EXPECT_TRUE(screen->photos().empty());
}

TEST_F(DetailTest, ACommittedInspectionLeadsTheHistoryAndARowOpensItsDetails) {
    routes->setToday("2026-12-12");
    record("demo-01", "责令限期改正");
    auto screen = std::make_shared<TaskSurperiseController>();
    nav->pushViewController(screen, false);
    t::pump();
    screen->segmentedControl()->setSelectedSegmentIndex(2);
    screen->valueChanged(screen->segmentedControl());
    auto* history = dynamic_cast<SuperiseHistoryView*>(screen->pageView(2));
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(t::pumpUntil([&] { return !history->rows().empty(); }));
    EXPECT_EQ(history->rows()[0]["TaskId"], "demo-01");
    t::selectRow(history->tableView(), {0, 0});
    auto* detail = dynamic_cast<SuperviseHistoryDetailController*>(nav->topViewController());
    ASSERT_NE(detail, nullptr);
    // The row pushes the screen at once, but its scroll view exists only after the details have
    // arrived, so this needs a wait of its own.
    ASSERT_TRUE(t::pumpUntil([&] { return detail->scrollView() != nullptr; }));
    EXPECT_EQ(detail->taskId(), "demo-01");
    EXPECT_EQ(server.requestsTo("/jd/dcxc/TaskDetail").back().param("name"), "demo");
}

}  // namespace
