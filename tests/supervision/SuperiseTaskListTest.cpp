#include <gtest/gtest.h>

#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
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
#include "testsupport/AfterActing.h"
#include "supervision/SuperiseDetailController.h"
#include "supervision/SuperisePhotoFiles.h"
#include "supervision/SuperviseOffline.h"
#include "Common/PhotoFiles.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "Model/DatabaseHelper.h"
#include <SQLiteCpp/SQLiteCpp.h>
#include <filesystem>
#include <fstream>
#include "kit/PhotoArea.h"
#include "ui/TextView.h"
#include "testsupport/Paths.h"
#include "testsupport/TestHome.h"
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
    // The list's row of the task, or -1.
    static int rowOf(SuperiseTaskListView* list, const std::string& id) {
        const auto& rows = list->shownRows();
        auto it = std::find_if(rows.begin(), rows.end(), [&](const SuperiseTask& t) { return t.TaskId() == id; });
        return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
    }
    // The row tapped: the form it opens.
    static SuperiseDetailController* openRow(SuperiseTaskListView* list, int row) {
        if (row < 0 || !t::selectRow(list->tableView(), {0, row})) return nullptr;
        t::advance(0.5);
        return dynamic_cast<SuperiseDetailController*>(t::topViewController());
    }
    // "提交" at the form's bottom, then "确定".
    static bool commit(SuperiseDetailController& form) {
        auto* scroll = form.scrollView();
        scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
        t::pump();
        return t::tap(form.commitButton()) && t::tapAlertButton("确定");
    }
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
    // The rows show half a second after the store is read: the picture is
    // of the list settled, its twelve rows drawn and the header at rest.
    t::advance(SuperiseTaskListView::kShowDelay + 0.01);
    EXPECT_FALSE(offline->header()->isRefreshing());
    EXPECT_EQ(offline->tableView()->numberOfRowsInSection(0), 12);
    t::advance(0.4);  // the header slides back
    // Not caught in the blank half of the alarm counter's blink.
    if (offline->blinking()) ASSERT_TRUE(t::advanceUntil([&] { return !label(offline, 2).empty(); }, 1));
    t::writeShot(*nav->view(), "supervision-offline-list", 2.0, testsupport::shotsDir());
}

TEST_F(TaskListTest, PhotoFilesTheServerNamesAreNeitherShownNorSentNorDeleted) {
    // A picture of the device's own beside the app's folder, and another form's photo inside it.
    const std::string outside = os::AppHome::tmp() + "/private.jpg";
    ASSERT_TRUE(PhotoFiles::writeJpeg(outside, *supervisiontest::picture(1), 0.8).ok());
    auto inside = SuperisePhotoFiles::saveImage(*supervisiontest::picture(2), "20261201080000");
    ASSERT_TRUE(inside.ok());
    auto tasks = SupervisionRoutes::demoTasks("demo", "2026-12-12");
    const std::string id = tasks[0]["TaskId"];
    tasks[0]["LxImageUrl"] = SuperisePhotoFiles::joinList({outside, inside.value()});
    tasks[0]["Imagetime"] = "2026-12-01 08:00:00,2026-12-01 08:01:00";
    routes->setTasks("demo", tasks);

    auto screen = open();
    auto* list = screen->taskList(0);
    ASSERT_TRUE(loaded(list));
    SuperviseOffline store;
    store.setUserName("demo");
    EXPECT_EQ(store.selectById(id).get("LxImageUrl"), "");

    auto at = std::find_if(list->shownRows().begin(), list->shownRows().end(),
                           [&](const SuperiseTask& t) { return t.TaskId() == id; });
    ASSERT_NE(at, list->shownRows().end());
    ASSERT_TRUE(t::selectRow(list->tableView(), {0, static_cast<int>(at - list->shownRows().begin())}));
    t::advance(0.6);
    auto* form = dynamic_cast<SuperiseDetailController*>(t::topViewController());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->photos()->slots().empty());
    EXPECT_TRUE(os::FileManager::fileExists(outside));
    EXPECT_TRUE(os::FileManager::fileExists(inside.value()));
}

TEST_F(TaskListTest, ForOneUnitRowsCountersAndQueriesCoverThatUnitOnly) {
    auto screen = open("U0001");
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

// The temporary task behind a server that keeps its connections open: its
// answer goes wrong after the server made the task (lost on the kept
// connection, a gateway's 502 or 504, a page, a cut gzip reply). One task is
// made, the person is told the outcome is unknown, no form opens, nothing
// goes again, and the list is read again.
class TaskListKeptConnectionTest : public TaskListTest {
protected:
    TaskListKeptConnectionTest() { serverKeepsConnections = true; }
};

TEST_F(TaskListKeptConnectionTest, ATemporaryTaskWhoseAnswerGoesWrongIsMadeOnceAndToldUnknown) {
    for (const auto& mode : testsupport::afterActing()) {
        SCOPED_TRACE(mode.name);
        auto screen = open();
        auto* list = screen->taskList(0);
        ASSERT_TRUE(loaded(list));
        t::advance(4);  // an earlier toast gone
        const std::size_t made = server.requestsTo("/port/fireinmation/GetJdcfgitem").size();
        const std::size_t reads = server.requestsTo("/port/mytask/onlinework/*").size();
        const std::size_t depth = nav->viewControllers().size();

        mode.arm(server, "/port/fireinmation/GetJdcfgitem");
        list->createNewTask();
        ASSERT_TRUE(t::pumpUntil([&] { return !t::toastText().empty(); }));
        if (mode.eitherWhy)
            EXPECT_TRUE(t::toastText() == SuperiseTaskListView::temporaryTaskUnknown(true) ||
                        t::toastText() == SuperiseTaskListView::temporaryTaskUnknown(false))
                << t::toastText();
        else
            EXPECT_EQ(t::toastText(), SuperiseTaskListView::temporaryTaskUnknown(mode.answered));
        ASSERT_TRUE(t::pumpUntil([&] { return server.requestsTo("/port/mytask/onlinework/*").size() > reads; }));
        ASSERT_TRUE(loaded(list));
        t::advance(1);
        EXPECT_EQ(server.requestsTo("/port/fireinmation/GetJdcfgitem").size(), made + 1);
        EXPECT_EQ(nav->viewControllers().size(), depth);
        nav->popToRootViewController(false);
        t::pump();
    }
    EXPECT_GT(server.reusedRequestCount(), 0u);
}

TEST_F(TaskListTest, HistoryPagesWithServerCountersAndAFailedPageIsAskedAgain) {
    auto screen = open();
    ASSERT_TRUE(loaded(screen->taskList(0)));  // its request meets no fault of this test
    screen->segmentedControl()->setSelectedSegmentIndex(2);
    screen->valueChanged(screen->segmentedControl());
    auto* history = dynamic_cast<SuperiseHistoryView*>(screen->pageView(2));
    ASSERT_NE(history, nullptr);
    auto idle = [&] { return !history->pages().header()->isRefreshing() && !history->pages().footer()->isRefreshing(); };
    ASSERT_TRUE(t::pumpUntil([&] { return history->rows().size() == 10 && idle(); }));
    ASSERT_TRUE(t::pumpUntil([&] { return history->comboBox(0)->getDataArray().size() == 6; }));  // 全部 and the five communities of the tasks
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
    // Until its failure is told, the reply has not come back.
    ASSERT_TRUE(t::pumpUntil([&] { return pageParams().size() == 2 && idle() && !t::toastText().empty(); }));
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
    screen->setUnitID("U0002");
    nav->pushViewController(screen, false);
    t::pump();
    EXPECT_EQ(screen->segmentCount(), 1);
    auto* history = dynamic_cast<SuperiseFromMyAreaHistoryView*>(screen->pageView(0));
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(t::pumpUntil([&] { return history->list()->allRows().size() == 4; }));
    ASSERT_EQ(server.requestsTo("/port/mytask/getworkdata/demo/U0002").size(), 1u);
    EXPECT_EQ(history->counterLabel(0)->text(), "合格数：0");
    EXPECT_EQ(history->comboBox(1)->getDataArray(), (std::vector<std::string>{"--全部--", "责令限期改正"}));
    history->comboBox(0)->setComboBoxSelected(1, false);
    std::string type = history->comboBox(0)->getComboBoxSelectedItem();
    history->clickAction(t::findByText("查询", history));
    ASSERT_FALSE(history->list()->shownRows().empty());
    for (const auto& row : history->list()->shownRows()) EXPECT_EQ(row["CheckType"], type);
    EXPECT_LT(history->list()->shownRows().size(), 4u);
}

// A percent-decoded text.
std::string decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The segments of a request's path as sent, each decoded.
std::vector<std::string> segments(const peers::RecordedRequest& r) {
    std::string path = r.target.substr(0, r.target.find('?'));
    std::vector<std::string> out;
    std::size_t from = 1;
    for (std::size_t at = path.find('/', from); at != std::string::npos; at = path.find('/', from)) {
        out.push_back(decoded(path.substr(from, at - from)));
        from = at + 1;
    }
    out.push_back(decoded(path.substr(from)));
    return out;
}

TEST_F(TaskListTest, AccountUnitAndKeywordTravelWholeWhateverTheyHold) {
    const std::string account = "a#b?c/d%e f中", unit = "U#1?x=2/中 %", key = "k#?/% 中&=+";
    StaticModel::getUserLoginModel()->setUID(account);
    routes->setTasks(account, {});
    using Segments = std::vector<std::string>;

    auto screen = open(unit);
    auto* list = screen->taskList(0);
    ASSERT_TRUE(t::pumpUntil([&] { return server.requestCount() >= 1 && !list->header()->isRefreshing(); }));
    auto first = server.requests()[0];
    EXPECT_EQ(segments(first), (Segments{"port", "mytask", "onlinework", account}));
    EXPECT_EQ(first.param("sort"), "lasttime");
    EXPECT_EQ(first.params.size(), 1u);

    // The temporary task asks with the account and the unit as values.
    list->createNewTask();
    ASSERT_TRUE(t::pumpUntil([&] { return !server.requestsTo("/port/fireinmation/GetJdcfgitem").empty(); }));
    auto temporary = server.requestsTo("/port/fireinmation/GetJdcfgitem")[0];
    EXPECT_EQ(temporary.param("name"), account);
    EXPECT_EQ(temporary.param("id2"), unit);
    EXPECT_EQ(temporary.params.size(), 3u);
    nav->popToViewController(screen.get(), false);
    t::pump();

    // The history page: the account in its path, the keyword as a value.
    screen->segmentedControl()->setSelectedSegmentIndex(2);
    screen->valueChanged(screen->segmentedControl());
    auto* history = dynamic_cast<SuperiseHistoryView*>(screen->pageView(2));
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(t::pumpUntil([&] { return !history->pages().header()->isRefreshing(); }));
    history->keyWords()->setText(key);
    history->clickAction(t::findByText("查询", history));
    ASSERT_TRUE(t::pumpUntil([&] {
        auto asked = server.requestsTo("/port/mytask/getworkdata/*");
        return !asked.empty() && asked.back().param("Key") == key && !history->pages().header()->isRefreshing();
    }));
    auto page = server.requestsTo("/port/mytask/getworkdata/*").back();
    EXPECT_EQ(segments(page), (Segments{"port", "mytask", "getworkdata", account}));
    EXPECT_EQ(page.params.size(), 7u);

    // One unit's history: the account and the unit, one segment each.
    auto unitHistory = std::make_shared<TaskSurperiseController>();
    unitHistory->setIsHistory(true);
    unitHistory->setUnitID(unit);
    nav->pushViewController(unitHistory, false);
    t::pump();
    auto* whole = dynamic_cast<SuperiseFromMyAreaHistoryView*>(unitHistory->pageView(0));
    ASSERT_NE(whole, nullptr);
    auto unitAsked = [&]() -> std::optional<peers::RecordedRequest> {
        for (const auto& r : server.requestsTo("/port/mytask/getworkdata/*"))
            if (segments(r).size() == 5) return r;
        return std::nullopt;
    };
    ASSERT_TRUE(t::pumpUntil([&] { return unitAsked() && !whole->list()->header()->isRefreshing(); }));
    EXPECT_EQ(segments(*unitAsked()), (Segments{"port", "mytask", "getworkdata", account, unit}));
    EXPECT_TRUE(unitAsked()->query.empty());
}

TEST_F(TaskListTest, ARefusedOrEmptyListChangesNothingStored) {
    auto screen = open();
    auto* list = screen->taskList(0);
    ASSERT_TRUE(loaded(list));
    SuperviseOffline store;
    store.setUserName("demo");
    ASSERT_EQ(store.selectAll().size(), 12u);

    // Refused, with a list in it all the same: a failure, nothing merged nor pruned.
    nlohmann::json one = SupervisionRoutes::demoTasks("demo", "2026-12-12")[0];
    server.route("GET", "/port/mytask/onlinework/*",
                 peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "拒绝"}, {"returnStatus", {one}}}));
    list->requestIsRefresh(true);
    ASSERT_TRUE(t::pumpUntil([&] { return t::toastText() == "获取数据失败" && !list->header()->isRefreshing(); }));
    EXPECT_EQ(store.selectAll().size(), 12u);
    EXPECT_EQ(list->shownRows().size(), 12u);

    // An empty list shows nothing and leaves the store as it was.
    server.route("GET", "/port/mytask/onlinework/*", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", nlohmann::json::array()}}));
    t::advance(3.5);
    list->requestIsRefresh(true);
    ASSERT_TRUE(t::pumpUntil([&] { return t::toastText() == "暂无相关数据" && !list->header()->isRefreshing(); }));
    EXPECT_TRUE(list->shownRows().empty());
    EXPECT_TRUE(list->list()->shownRows().empty());
    EXPECT_EQ(store.selectAll().size(), 12u);

    // The history pages and a unit's history: a refused page is no page.
    screen->segmentedControl()->setSelectedSegmentIndex(2);
    screen->valueChanged(screen->segmentedControl());
    auto* history = dynamic_cast<SuperiseHistoryView*>(screen->pageView(2));
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(t::pumpUntil([&] { return history->rows().size() == 10 && !history->pages().header()->isRefreshing(); }));
    server.route("GET", "/port/mytask/getworkdata*",
                 peers::Reply::json({{"returnCode", "1"}, {"returnStatus", {{{"TaskId", "X"}}}}, {"Hege", "99"}}));
    t::advance(3.5);
    history->requestIsRefresh(true);
    ASSERT_TRUE(t::pumpUntil([&] { return t::toastText() == "获取数据失败" && !history->pages().header()->isRefreshing(); }));
    EXPECT_EQ(history->rows().size(), 10u);
    EXPECT_EQ(history->counterLabel(0)->text(), "合格数:8");

    t::advance(3.5);  // the last message goes
    auto unitHistory = std::make_shared<TaskSurperiseController>();
    unitHistory->setIsHistory(true);
    unitHistory->setUnitID("U0002");
    nav->pushViewController(unitHistory, false);
    t::pump();
    auto* whole = dynamic_cast<SuperiseFromMyAreaHistoryView*>(unitHistory->pageView(0));
    ASSERT_NE(whole, nullptr);
    ASSERT_TRUE(t::pumpUntil([&] { return t::toastText() == "获取数据失败" && !whole->list()->header()->isRefreshing(); }));
    EXPECT_TRUE(whole->list()->allRows().empty());
}

TEST_F(TaskListTest, TheOfflineListLoadsThroughItsPullDownAndShowsItsRowsHalfASecondLater) {
    SuperviseOffline store;
    store.setUserName("demo");
    auto screen = open();
    ASSERT_TRUE(loaded(screen->taskList(0)));
    ASSERT_EQ(store.selectAll().size(), 12u);
    screen->segmentedControl()->setSelectedSegmentIndex(1);
    screen->valueChanged(screen->segmentedControl());
    t::pump();
    auto* offline = screen->taskList(1);
    ASSERT_NE(offline, nullptr);
    ASSERT_NE(offline->header(), nullptr);
    EXPECT_TRUE(offline->header()->isRefreshing());
    EXPECT_EQ(offline->tableView()->numberOfRowsInSection(0), 0);
    t::advance(SuperiseTaskListView::kShowDelay + 0.1);
    EXPECT_EQ(offline->tableView()->numberOfRowsInSection(0), 12);
    t::advance(0.4);  // the header slides back
    EXPECT_FALSE(offline->header()->isRefreshing());

    // A pull-down reads the store again.
    SuperiseTask more = SuperiseTask::fromJson(SupervisionRoutes::demoTasks("demo", "2026-12-12")[6]);
    more.set("TaskId", "demo-13");
    more.set("Status", SuperiseTask::kPending);
    ASSERT_TRUE(store.update(more));
    t::pullHeader(offline->tableView());
    EXPECT_TRUE(offline->header()->isRefreshing());
    t::advance(SuperiseTaskListView::kShowDelay + 0.1);
    EXPECT_EQ(offline->tableView()->numberOfRowsInSection(0), 13);
    EXPECT_FALSE(offline->header()->isRefreshing());
}

TEST_F(TaskListTest, AnOfflineSaveWithoutANetworkEndsOnItsOwnWord) {
    auto screen = open();
    ASSERT_TRUE(loaded(screen->taskList(0)));
    screen->segmentedControl()->setSelectedSegmentIndex(1);
    screen->valueChanged(screen->segmentedControl());
    t::advance(SuperiseTaskListView::kShowDelay + 0.1);
    auto* offline = screen->taskList(1);
    ASSERT_TRUE(t::selectRow(offline->tableView(), {0, 0}));
    t::advance(0.5);
    auto* form = dynamic_cast<SuperiseDetailController*>(t::topViewController());
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->from(), 2);

    // The network is down from here on.
    routes->setFault(SupervisionRoutes::Fault::Drop, 100);
    std::size_t asked = server.requestsTo("/port/mytask/onlinework/*").size();
    auto* scroll = form->scrollView();
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    ASSERT_TRUE(t::tap(form->commitButton()));
    ASSERT_TRUE(t::tapAlertButton("确定"));
    t::advance(0.5);
    ASSERT_TRUE(t::pumpUntil([&] {
        t::advance(0.05);
        return t::topViewController() == screen.get();
    }));
    // The online list reloads behind the offline page and fails.
    ASSERT_TRUE(t::pumpUntil([&] {
        return server.requestsTo("/port/mytask/onlinework/*").size() > asked && !screen->taskList(0)->header()->isRefreshing();
    }));
    t::pump();
    EXPECT_EQ(t::toastText(), SuperiseDetailController::kSaved);
}

// A submission the server took in part (the record, not the photo) stays
// reachable from the online list where its photos can go, also when the
// server lists no task any more; the form shows the record read-only.
TEST_F(TaskListTest, ATaskWithPhotosStillToSendStaysInTheOnlineListWhenTheServerListsNone) {
    auto screen = open();
    auto* list = screen->taskList(0);
    ASSERT_TRUE(loaded(list));
    auto* form = openRow(list, rowOf(list, "demo-03"));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->from(), 1);
    EXPECT_EQ(form->lockedNote(), nullptr);
    form->handlingNote()->setText("已处理");
    form->photos()->addPhoto(supervisiontest::picture(1));
    routes->dropPhotosFrom(1);
    ASSERT_TRUE(commit(*form));
    ASSERT_TRUE(supervisiontest::submissionEnds(*form));
    EXPECT_EQ(t::toastText(), SuperiseUpload::photoUnknown(false));
    ASSERT_EQ(routes->commits(), 1);
    // The record is the server's now: the form says so and shows it read-only.
    ASSERT_TRUE(form->recordLocked());
    ASSERT_NE(form->lockedNote(), nullptr);
    EXPECT_EQ(form->lockedNote()->text(), SuperiseDetailController::kLockedNote);
    EXPECT_FALSE(form->handlingNote()->isEditable());
    EXPECT_LT(form->checkCombox()->alpha(), 1.0);
    auto* scroll = form->scrollView();
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    t::pump();
    t::writeShot(*nav->view(), "supervision-form-locked", 2.0, testsupport::shotsDir());
    nav->popViewController(false);
    t::pump();

    // The server lists no task: the list shows just the one whose photo is still to go.
    routes->setTasks("demo", {});
    routes->dropPhotosFrom(0);
    t::advance(3.5);
    std::size_t asked = server.requestsTo("/port/mytask/onlinework/demo").size();
    list->requestIsRefresh(true);
    ASSERT_TRUE(t::pumpUntil([&] {
        return server.requestsTo("/port/mytask/onlinework/demo").size() > asked && !list->header()->isRefreshing();
    }));
    // The server has the request; its reply may still be on the way.
    ASSERT_TRUE(t::settleReplies(10.0));
    ASSERT_EQ(list->shownRows().size(), 1u);
    EXPECT_EQ(list->shownRows()[0].TaskId(), "demo-03");
    form = openRow(list, 0);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->commitButton()->titleForState(ui::ControlState::Normal), "提交");
    EXPECT_TRUE(form->recordLocked());
    ASSERT_EQ(form->photos()->slots().size(), 1u);
    ASSERT_TRUE(commit(*form));
    ASSERT_TRUE(t::pumpUntil([&] { return t::toastText() == SuperiseUpload::kCommitted; }));
    EXPECT_EQ(routes->commits(), 1);
    EXPECT_EQ(routes->photos().size(), 1u);
}

// A task that can never finish: its photos refused for good, or the result
// of another device, which the server keeps while it ignores this one as a
// repeat. Each "提交" says so and changes nothing; "放弃提交", after saying
// what will not be sent, settles the task on the device: it no longer shows
// as 待提交 in 在线作业 nor in 离线作业, and its photo files go.
TEST_F(TaskListTest, ATaskThatCanNeverFinishIsGivenUpAndLeavesBothLists) {
    enum class Road { PhotosRefused, AnotherDevicesResult };
    auto screen = open();
    auto* list = screen->taskList(0);
    ASSERT_TRUE(loaded(list));
    SuperviseOffline store;
    store.setUserName("demo");
    auto segment = [&](int index) {
        screen->segmentedControl()->setSelectedSegmentIndex(index);
        screen->valueChanged(screen->segmentedControl());
        t::pump();
        t::advance(SuperiseTaskListView::kShowDelay + 0.01);
        return screen->taskList(index);
    };
    for (Road road : {Road::PhotosRefused, Road::AnotherDevicesResult}) {
        const bool refused = road == Road::PhotosRefused;
        SCOPED_TRACE(refused ? "photos refused for good" : "another device's result");
        const std::string id = refused ? "demo-03" : "demo-05";
        list = segment(0);
        auto* form = openRow(list, rowOf(list, id));
        ASSERT_NE(form, nullptr);
        form->handlingNote()->setText("本机结果");
        form->photos()->addPhoto(supervisiontest::picture(1));
        form->photos()->addPhoto(supervisiontest::picture(2));
        if (refused) {
            routes->dropPhotosFrom(1);
        } else {
            // Another device of the account files the task first; the server keeps that.
            routes->setIgnoreRepeats(true);
            auto other = std::make_shared<SuperviseOffline>();
            other->setUserName("demo-pad");
            SuperiseTask theirs({{"TaskId", id}, {"Chuli", "另一台设备"}, {"Status", SuperiseTask::kPending}});
            ASSERT_TRUE(other->update(theirs));
            bool done = false;
            auto upload = SuperiseUpload::create(other, id);
            upload->start([&](bool ok, const std::string&) { done = ok; });
            ASSERT_TRUE(t::pumpUntil([&] { return done; }));
        }
        const int commits = routes->commits();
        for (int attempt = 0; attempt < 2; ++attempt) {
            ASSERT_TRUE(commit(*form));
            ASSERT_TRUE(supervisiontest::submissionEnds(*form));
            EXPECT_EQ(t::toastText(), refused ? SuperiseUpload::photoUnknown(false) : SuperiseUpload::kChangeIgnored);
            t::advance(3.5);  // the message goes
        }
        EXPECT_EQ(routes->commits(), commits + (refused ? 1 : 0));
        EXPECT_TRUE(routes->photos().empty());
        EXPECT_EQ(routes->records()[id]["Chuli"], refused ? "本机结果" : "另一台设备");
        EXPECT_TRUE(store.selectById(id).isPending());

        // Told what will not be sent, the person gives it up.
        ASSERT_FALSE(form->giveUpButton()->isHidden());
        ASSERT_TRUE(t::tap(form->giveUpButton()));
        ASSERT_NE(t::visibleAlert(), nullptr);
        auto lock = refused ? SuperiseDetailController::Lock::Accepted : SuperiseDetailController::Lock::None;
        EXPECT_EQ(form->lock(), lock);
        EXPECT_EQ(t::visibleAlert()->message(), SuperiseDetailController::giveUpQuestion(lock, 2));
        ASSERT_TRUE(t::tapAlertButton("确定"));
        ASSERT_TRUE(t::pumpUntil([&] {
            t::advance(0.1);
            return t::topViewController() == screen.get();
        }));
        EXPECT_TRUE(store.selectById(id).empty());
        EXPECT_FALSE(store.uploadState(id));
        EXPECT_TRUE(testsupport::documentJpegs().empty());
        // Both lists reload as the form goes: neither shows the task as 待提交.
        ASSERT_TRUE(t::settleReplies(10.0));
        ASSERT_TRUE(t::pumpUntil([&] { return !list->header()->isRefreshing(); }));
        for (int page : {0, 1}) {
            auto* shown = segment(page);
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(t::settleReplies(10.0));
            ASSERT_TRUE(t::pumpUntil([&] { return !shown->header()->isRefreshing(); }));
            int row = rowOf(shown, id);
            EXPECT_TRUE(row < 0 || !shown->shownRows()[row].isPending()) << "page " << page;
        }
    }
}

// A task saved in 离线作业 and given up there: as soon as the form is gone
// both lists show what the store holds, without a tab being chosen again:
// the task back as the server lists it (待检查) in 离线作业 as in 在线作业,
// with the same counters.
TEST_F(TaskListTest, AfterAGiveUpBothListsShowWhatTheStoreHolds) {
    auto screen = open();
    auto* online = screen->taskList(0);
    ASSERT_TRUE(loaded(online));
    screen->segmentedControl()->setSelectedSegmentIndex(1);
    screen->valueChanged(screen->segmentedControl());
    t::pump();
    t::advance(SuperiseTaskListView::kShowDelay + 0.01);
    auto* offline = screen->taskList(1);
    ASSERT_NE(offline, nullptr);
    auto back = [&](SuperiseDetailController* form) {
        return t::pumpUntil([&] {
            t::advance(0.1);
            return t::topViewController() != form;
        });
    };
    auto settled = [&] {
        // The lists' loads and the offline list's half second.
        if (!t::settleReplies(10.0)) return false;
        t::advance(SuperiseTaskListView::kShowDelay + 0.01);
        t::pump();
        return t::settleReplies(10.0) && !online->header()->isRefreshing() && !offline->header()->isRefreshing();
    };
    const std::string id = "demo-01";
    auto* form = openRow(offline, rowOf(offline, id));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->from(), 2);
    ASSERT_FALSE(takePhoto(*form, 0).empty());
    ASSERT_TRUE(commit(*form));
    ASSERT_TRUE(back(form));
    ASSERT_TRUE(settled());
    ASSERT_GE(rowOf(offline, id), 0);
    EXPECT_TRUE(offline->shownRows()[rowOf(offline, id)].isPending());
    const SuperiseTaskCounts before = offline->counts();

    form = openRow(offline, rowOf(offline, id));
    ASSERT_NE(form, nullptr);
    auto* scroll = form->scrollView();
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    t::pump();
    ASSERT_TRUE(t::tap(form->giveUpButton()));
    ASSERT_TRUE(t::tapAlertButton("确定"));
    ASSERT_TRUE(back(form));
    ASSERT_EQ(t::topViewController(), screen.get());
    ASSERT_TRUE(settled());

    SuperviseOffline store;
    store.setUserName("demo");
    const auto held = store.selectAll();
    ASSERT_FALSE(store.selectById(id).empty());
    EXPECT_FALSE(store.selectById(id).isPending());
    EXPECT_EQ(offline->shownRows(), held);
    EXPECT_EQ(online->shownRows(), held);
    ASSERT_GE(rowOf(offline, id), 0);
    EXPECT_EQ(offline->list()->shownRows()[rowOf(offline, id)].value("InspectionResults", ""), "待检查");
    EXPECT_EQ(offline->counts(), online->counts());
    EXPECT_EQ(offline->counts().unchecked, before.unchecked + 1);
    EXPECT_EQ(label(offline, 0), label(online, 0));
    t::writeShot(*t::keyWindow(), "supervision-offline-after-give-up", 2.0, testsupport::shotsDir());
}

// A list load that fails after a commit keeps the rows it had, but each task
// the device holds shows as the store holds it now: one whose photos are
// still to go shows "待提交", not the state it was listed with.
TEST_F(TaskListTest, AFailedLoadShowsTheStoredStateOfTheTasksTheDeviceHolds) {
    auto screen = open();
    auto* list = screen->taskList(0);
    ASSERT_TRUE(loaded(list));
    auto shownResult = [&](const std::string& id) {
        for (const auto& row : list->list()->shownRows())
            if (row.value("TaskId", "") == id) return row.value("InspectionResults", "");
        return std::string("(not shown)");
    };
    ASSERT_EQ(shownResult("demo-03"), "待检查");
    int row = -1;
    for (std::size_t i = 0; i < list->shownRows().size(); ++i)
        if (list->shownRows()[i].TaskId() == "demo-03") row = static_cast<int>(i);
    ASSERT_TRUE(t::selectRow(list->tableView(), {0, row}));
    t::advance(0.5);
    auto* form = dynamic_cast<SuperiseDetailController*>(t::topViewController());
    ASSERT_NE(form, nullptr);
    form->photos()->addPhoto(supervisiontest::picture(1));
    routes->dropPhotosFrom(1);
    auto* scroll = form->scrollView();
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    t::pump();
    ASSERT_TRUE(t::tap(form->commitButton()) && t::tapAlertButton("确定"));
    ASSERT_TRUE(supervisiontest::submissionEnds(*form));
    EXPECT_EQ(t::toastText(), SuperiseUpload::photoUnknown(false));
    routes->dropPhotosFrom(0);
    t::advance(3.5);

    // Back to the list, whose reload meets a server that answers with a page.
    routes->setFault(SupervisionRoutes::Fault::NotJson);
    nav->popViewController(false);
    ASSERT_TRUE(t::pumpUntil([&] { return t::toastText() == "获取数据失败" && !list->header()->isRefreshing(); }));
    EXPECT_EQ(shownResult("demo-03"), SuperiseTask::kPending);
    EXPECT_EQ(shownResult("demo-01"), "待检查");
    EXPECT_EQ(list->shownRows().size(), 12u);
}

}  // namespace

namespace {

// While the device's task store cannot be read, both lists say so where the
// list would be and count nothing as zero; once it reads again, a pull-down
// brings the tasks and the counters back and the word goes.
class SuperviseStoreUnreadableTest : public TaskListTest {
protected:
    // The offline list ("离线作业"), its rows shown.
    SuperiseTaskListView* showOffline(TaskSurperiseController& screen) {
        screen.segmentedControl()->setSelectedSegmentIndex(1);
        screen.valueChanged(screen.segmentedControl());
        t::pump();
        t::advance(SuperiseTaskListView::kShowDelay + 0.1);
        return screen.taskList(1);
    }
    // The list says the store cannot be read, lists nothing and counts nothing as zero.
    void expectSaidUnreadable(SuperiseTaskListView* list) {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->storeNote(), SuperiseTaskListView::kStoreUnreadable);
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
        EXPECT_EQ(label(list, 0), "未查数：-");
    }
    // The demo's twelve tasks listed and counted, nothing said.
    void expectListed(SuperiseTaskListView* list) {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->storeNote(), "");
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 12);
        EXPECT_EQ(label(list, 0), "未查数：4");
    }
};

TEST_F(SuperviseStoreUnreadableTest, BothListsSayTheStoreCannotBeReadWhereTheListWouldBe) {
    auto screen = open();
    auto* online = screen->taskList(0);
    ASSERT_TRUE(loaded(online));
    ASSERT_EQ(online->storeNote(), "");
    const std::string path = DatabaseHelper::getDBPath();
    std::filesystem::rename(path, path + ".held");
    {
        std::ofstream damaged(path, std::ios::binary);
        damaged << std::string(4096, 'Z');
    }
    t::pullHeader(online->tableView());
    ASSERT_TRUE(t::pumpUntil([&] { return !online->list()->header()->isRefreshing(); }));
    EXPECT_EQ(online->storeNote(), SuperiseTaskListView::kStoreUnreadable);
    EXPECT_TRUE(online->shownRows().empty());
    EXPECT_EQ(label(online, 0), "未查数：-");
    EXPECT_EQ(label(online, 2), "报警数：-");
    EXPECT_FALSE(online->blinking());

    auto* offline = showOffline(*screen);
    expectSaidUnreadable(offline);

    std::filesystem::remove(path);
    std::filesystem::rename(path + ".held", path);
    t::pullHeader(offline->tableView());
    t::advance(SuperiseTaskListView::kShowDelay + 0.1);
    expectListed(offline);
}

// Another connection (another process, as far as the app can tell) holds the
// database: the lists wait for it no longer than a moment, say the store
// cannot be read where the list would be, count nothing as zero, keep what
// the server listed, and read again on their own once it is free: the tasks
// come without another request to the server.
TEST_F(SuperviseStoreUnreadableTest, ALockedStoreIsSaidAndReadAgainOnceFreeWithNothingAskedTwice) {
    struct Case {
        const char* name;
        const char* lock;
    } cases[] = {
        {"a write under way elsewhere", "BEGIN IMMEDIATE"},
        {"the database held whole", "BEGIN EXCLUSIVE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SuperviseOffline().deleteAll();
        server.clearRequests();
        SQLite::Database other(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        other.exec(c.lock);
        auto screen = open();
        auto* online = screen->taskList(0);
        ASSERT_NE(online, nullptr);
        ASSERT_TRUE(t::pumpUntil([&] { return online->storeNote() == SuperiseTaskListView::kStoreUnreadable; }));
        expectSaidUnreadable(online);
        // Still held: read again later, still said.
        t::advance(SuperiseTaskListView::kStoreRetry + 0.1);
        expectSaidUnreadable(online);

        other.exec("ROLLBACK");
        t::advance(SuperiseTaskListView::kStoreRetry + 0.1);
        expectListed(online);
        EXPECT_EQ(online->shownRows().size(), 12u);
        EXPECT_EQ(server.requestsTo("/port/mytask/onlinework/demo").size(), 1u);
        EXPECT_EQ(SuperviseOffline().selectAll().size(), 12u);
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(SuperviseStoreUnreadableTest, TheOfflineListReadsAgainOnItsOwnOnceTheStoreIsFree) {
    auto screen = open();
    ASSERT_TRUE(loaded(screen->taskList(0)));
    SQLite::Database other(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    auto* offline = showOffline(*screen);
    expectSaidUnreadable(offline);
    // Still held: read again later, still said.
    t::advance(SuperiseTaskListView::kStoreRetry + SuperiseTaskListView::kShowDelay + 0.2);
    expectSaidUnreadable(offline);
    other.exec("ROLLBACK");
    t::advance(SuperiseTaskListView::kStoreRetry + SuperiseTaskListView::kShowDelay + 0.2);
    expectListed(offline);
}

}  // namespace
