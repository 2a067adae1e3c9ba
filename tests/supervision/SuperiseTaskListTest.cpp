#include <gtest/gtest.h>

#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "core/CoreFixture.h"
#include "kit/WholeList.h"
#include "os/DateFormat.h"
#include "peers/PlatformServer.h"
#include "peers/SupervisionRoutes.h"
#include "supervision/SuperiseFromMyAreaHistoryView.h"
#include "supervision/SuperiseHistoryView.h"
#include "supervision/SuperiseResultColor.h"
#include "supervision/SuperiseTaskCounts.h"
#include "supervision/SuperiseTaskListView.h"
#include "supervision/TaskSurperiseController.h"
#include "supervision/SupervisionFixture.h"
#include "testsupport/Paths.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/SegmentedControl.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace {

namespace t = ui::testing;
using peers::SupervisionRoutes;

using supervisiontest::at;

TEST(SuperiseResultColor, OneTableForEveryResult) {
    struct Case {
        const char* result;
        const char* status;
        ui::Color color;
    };
    const Case cases[] = {
        {"待检查", "待提交", ui::Color::fromRGB255(0, 0, 255)},
        {"检查合格", "", ui::Color::fromRGB255(84, 255, 159)},
        {"责令限期改正", "", ui::Color::fromRGB255(255, 255, 0)},
        {"不合格", "", ui::Color::fromRGB255(255, 165, 0)},
        {"责令当场改正", "", ui::Color::fromRGB255(50, 205, 50)},
        {"过期未作业", "", ui::Color::fromRGB255(204, 204, 204)},
        {"过期未复查", "", ui::Color::fromRGB255(204, 204, 204)},
        {"依法实施处罚", "", ui::Color::fromRGB255(238, 0, 0)},
        {"检查不合格", "", ui::Color::whiteColor()},
        {"", "", ui::Color::whiteColor()},
    };
    for (const Case& c : cases) EXPECT_EQ(SuperiseResultColor::colorFor(c.result, c.status), c.color) << c.result;
}

TEST(SuperiseTaskCounts, DeadlinesWithinThreeDaysOrPastRaiseTheAlarm) {
    auto now = at("2026-12-12 10:30:00");
    EXPECT_EQ(SuperiseTaskCounts::alarmLine(now), "2026-12-15 10:30");  // hours and minutes
    struct Case {
        const char* lasttime;
        bool alarm;
    };
    for (Case c : {Case{"2026-12-01", true}, Case{"2026-12-15", true}, Case{"2026-12-15 10:29", true},
                   Case{"2026-12-15 10:31", false}, Case{"2026-12-16", false}, Case{"", true}}) {
        SuperiseTask task(SuperiseTask::Fields{{"Lasttime", c.lasttime}});
        EXPECT_EQ(SuperiseTaskCounts::isAlarm(task, SuperiseTaskCounts::alarmLine(now)), c.alarm) << c.lasttime;
    }
    auto tasks = SupervisionRoutes::demoTasks("demo", "2026-12-12");
    std::vector<SuperiseTask> rows;
    for (const auto& t : tasks) rows.push_back(SuperiseTask::fromJson(t));
    // Four unchecked, one under a deadline; due tomorrow, in two days and two overdue.
    EXPECT_EQ(SuperiseTaskCounts::of(rows, at("2026-12-12 08:00:00")), (SuperiseTaskCounts{4, 1, 4}));
}

class TaskListTest : public supervisiontest::SupervisionTest {
protected:
    void SetUp() override {
        SupervisionTest::SetUp();
        user->setUnitTypeNames({"人员密集场所", "其他"});
    }
    std::shared_ptr<TaskSurperiseController> open(const std::string& unit = "") {
        auto screen = std::make_shared<TaskSurperiseController>();
        screen->setUnitID(unit);
        nav->pushViewController(screen, false);
        t::pump();
        return screen;
    }
    bool loaded(SuperiseTaskListView* list) {
        return list && t::pumpUntil([&] { return !list->allRows().empty() && !list->list()->header()->isRefreshing(); });
    }
    std::string label(SuperiseTaskListView* list, int i) { return list->counterLabel(i)->text(); }
};

TEST_F(TaskListTest, OnlineListShowsTheStoreWithColoursCountersAndABlinkingAlarm) {
    // A result saved on the device for a task the server still lists.
    SuperviseOffline store;
    store.setUserName("demo");
    SuperiseTask saved = SuperiseTask::fromJson(SupervisionRoutes::demoTasks("demo", "2026-12-12")[2]);
    saved.set("Status", SuperiseTask::kPending);
    saved.set("Content", "saved answers");
    ASSERT_TRUE(store.update(saved));

    auto screen = open();
    auto* list = screen->taskList(0);
    ASSERT_TRUE(loaded(list));
    EXPECT_EQ(server.requestsTo("/port/mytask/onlinework/demo").size(), 1u);
    EXPECT_EQ(server.lastRequest()->param("sort"), "lasttime");
    ASSERT_EQ(list->shownRows().size(), 12u);
    EXPECT_EQ(list->list()->shownRows()[0]["Lasttime"], "2026-12-09");  // by deadline

    // The saved row keeps its answers and shows blue as "待提交".
    auto savedAt = std::find_if(list->shownRows().begin(), list->shownRows().end(),
                                [&](const SuperiseTask& t) { return t.TaskId() == saved.TaskId(); });
    ASSERT_NE(savedAt, list->shownRows().end());
    EXPECT_EQ(savedAt->get("Content"), "saved answers");
    std::size_t row = savedAt - list->shownRows().begin();
    EXPECT_EQ(list->list()->shownRows()[row]["InspectionResults"], "待提交");
    auto cell = list->tableView()->cellForRowAtIndexPath({0, static_cast<int>(row)});
    if (cell) { EXPECT_EQ(cell->backgroundColor(), ui::Color::fromRGB255(0, 0, 255)); }

    EXPECT_EQ(label(list, 0), "未查数：4");
    EXPECT_EQ(label(list, 1), "限改数：1");
    EXPECT_TRUE(list->blinking());
    std::string before = label(list, 2);
    t::advance(SuperiseTaskListView::kBlinkInterval + 0.01);
    EXPECT_NE(label(list, 2), before);
    EXPECT_EQ(label(list, 2), "报警数：4");  // two overdue, two due within three days
    // The online list as the inspector sees it: coloured rows, the saved one blue.
    t::writeShot(*nav->view(), "supervision-online-list", 2.0, testsupport::shotsDir());
    t::advance(SuperiseTaskListView::kBlinkInterval + 0.01);
    EXPECT_EQ(label(list, 2), before);
    EXPECT_EQ(list->comboBox(1)->getDataArray(), (std::vector<std::string>{"--全部--", "人员密集场所", "其他"}));

    // The offline page lists the same store without asking the server.
    std::size_t requests = server.requestCount();
    screen->segmentedControl()->setSelectedSegmentIndex(1);
    screen->valueChanged(screen->segmentedControl());
    t::pump();
    auto* offline = screen->taskList(1);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->shownRows().size(), 12u);
    EXPECT_EQ(server.requestCount(), requests);
    t::writeShot(*nav->view(), "supervision-offline-list", 2.0, testsupport::shotsDir());
}

TEST_F(TaskListTest, ForOneUnitRowsCountersAndQueriesCoverThatUnitOnly) {
    auto screen = open("U001");
    auto* list = screen->taskList(0);
    ASSERT_TRUE(loaded(list));
    ASSERT_EQ(list->shownRows().size(), 2u);
    EXPECT_EQ(label(list, 0), "未查数：1");
    EXPECT_EQ(label(list, 1), "限改数：1");
    EXPECT_EQ(list->counts().alarm, 2);
    // A "查询" with every drop-down on "--全部--" stays within the unit.
    list->clickAction(t::findByText("查询", list));
    EXPECT_EQ(list->shownRows().size(), 2u);
    EXPECT_EQ(list->counts().unchecked, 1);
}

TEST_F(TaskListTest, AUnitWithoutTasksIsOfferedATemporaryTaskOnceAndAnEmptyReplyIsAFailure) {
    auto screen = std::make_shared<TaskSurperiseController>();
    screen->setUnitID(SupervisionRoutes::kUnitWithoutTasks);
    screen->setCreateTaskIfNotExist(true);
    nav->pushViewController(screen, false);
    t::pump();
    auto* list = screen->taskList(0);
    ASSERT_TRUE(t::pumpUntil([&] { return list->taskAlert() != nullptr; }));
    EXPECT_EQ(list->taskAlert()->title(), "生成任务?");
    EXPECT_FALSE(screen->createTaskIfNotExist());

    // The server answers without a task: a failure, no form.
    routes->setFault(SupervisionRoutes::Fault::EmptyStatus);
    std::size_t depth = nav->viewControllers().size();
    list->clickedButtonAtIndex(list->taskAlert(), 1);
    ASSERT_TRUE(t::pumpUntil([&] { return !t::toastText().empty(); }));
    EXPECT_EQ(t::toastText(), "创建临时检查失败");
    EXPECT_EQ(nav->viewControllers().size(), depth);
    auto asked = server.requestsTo("/port/fireinmation/GetJdcfgitem");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("id2"), SupervisionRoutes::kUnitWithoutTasks);
    EXPECT_EQ(asked[0].param("name"), "demo");

    // Asked again, the task opens in the form.
    list->clickedButtonAtIndex(list->taskAlert(), 1);
    EXPECT_TRUE(t::pumpUntil([&] { return nav->viewControllers().size() == depth + 1; }));
}

TEST_F(TaskListTest, HistoryPagesWithServerCountersAndAFailedPageIsAskedAgain) {
    auto screen = open();
    screen->segmentedControl()->setSelectedSegmentIndex(2);
    screen->valueChanged(screen->segmentedControl());
    auto* history = dynamic_cast<SuperiseHistoryView*>(screen->pageView(2));
    ASSERT_NE(history, nullptr);
    auto idle = [&] { return !history->pages().header()->isRefreshing() && !history->pages().footer()->isRefreshing(); };
    ASSERT_TRUE(t::pumpUntil([&] { return history->rows().size() == 10 && idle(); }));
    ASSERT_TRUE(t::pumpUntil([&] { return history->comboBox(0)->getDataArray().size() == 3; }));
    EXPECT_EQ(history->comboBox(2)->getDataArray().front(), "全部");
    EXPECT_EQ(history->counterLabel(0)->text(), "合格数:8");  // 24 demo rows, a third passed
    auto pageParams = [&] {
        std::vector<std::string> out;
        for (const auto& r : server.requestsTo("/port/mytask/getworkdata/demo")) out.push_back(r.param("page"));
        return out;
    };
    EXPECT_EQ(server.requestsTo("/port/mytask/getworkdata/demo").front().param("pagesize"), "10");

    // The second page fails: the next pull-up asks for it again.
    routes->setFault(SupervisionRoutes::Fault::Drop);
    history->pages().load(false);
    ASSERT_TRUE(t::pumpUntil([&] { return pageParams().size() == 2 && idle(); }));
    EXPECT_EQ(history->pageNo(), 1);
    EXPECT_EQ(history->rows().size(), 10u);
    history->pages().load(false);
    ASSERT_TRUE(t::pumpUntil([&] { return history->rows().size() == 20 && idle(); }));
    EXPECT_EQ(pageParams(), (std::vector<std::string>{"1", "2", "2"}));
    t::writeShot(*nav->view(), "supervision-history-list", 2.0, testsupport::shotsDir());
}

TEST_F(TaskListTest, HistoryModeShowsOneUnitsWholeHistoryFilteredOnTheDevice) {
    auto screen = std::make_shared<TaskSurperiseController>();
    screen->setIsHistory(true);
    screen->setUnitID("U002");
    nav->pushViewController(screen, false);
    t::pump();
    EXPECT_EQ(screen->segmentCount(), 1);
    auto* history = dynamic_cast<SuperiseFromMyAreaHistoryView*>(screen->pageView(0));
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(t::pumpUntil([&] { return history->list()->allRows().size() == 4; }));
    ASSERT_EQ(server.requestsTo("/port/mytask/getworkdata/demo/U002").size(), 1u);
    EXPECT_EQ(history->counterLabel(0)->text(), "合格数：0");
    EXPECT_EQ(history->comboBox(1)->getDataArray(), (std::vector<std::string>{"--全部--", "责令限期改正"}));
    history->comboBox(0)->setComboBoxSelected(1, false);
    std::string type = history->comboBox(0)->getComboBoxSelectedItem();
    history->clickAction(t::findByText("查询", history));
    ASSERT_FALSE(history->list()->shownRows().empty());
    for (const auto& row : history->list()->shownRows()) EXPECT_EQ(row["CheckType"], type);
    EXPECT_LT(history->list()->shownRows().size(), 4u);
}

}  // namespace
