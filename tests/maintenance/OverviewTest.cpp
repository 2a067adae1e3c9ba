// The work-order overview and the item lists it opens, and the whole road:
// an order opened, an item checked and sent with a photo, the counters after.
#include "controls/CCLabel.h"
#include "controls/CCSimpleTableViewCellContent.h"
#include "controls/CCToggleView.h"
#include "maintenance/DoTaskListViewController.h"
#include "maintenance/DoTaskSystemListViewController.h"
#include "maintenance/MaintenanceFixture.h"
#include "maintenance/MaintenanceInfoController.h"
#include "maintenance/MaintenanceManagementController.h"
#include "kit/ServerReply.h"
#include "peers/WorkItemResults.h"
#include "ui/MarqueeLabel.h"
#include "ui/NavigationController.h"
#include "ui/TextLayout.h"
#include "units/NetworkUnitDetailController.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>

namespace maintenancetest {
namespace {

// Checks that the overview of a work order counts what the local store and the item lists say,
// from hand-made orders up to whole walks through the demo data. The total comes from the order
// record, which order() builds; the other counters come from the store rows under the order's
// number, so rows inserted by a test must be there before the overview opens. The longer tests go
// from the order list to the overview, the item list and the check screen, submit an item, then
// pop back one screen at a time. The screens they reach are held as plain pointers taken from the
// navigation stack, so a pointer must not be used once its screen has been popped.
json order(const std::string& num, const std::string& type, const std::string& kind, const std::string& total) {
    return {{"Num", num},         {"Taskname", "滨江大厦部件维护"}, {"Tasktype", type},        {"Type", kind},
            {"Total", total},     {"Cutofftime", "2026-12-20"},     {"NetworkUnite", "滨江大厦（锦江区红星路街道10号）联网单位"},
            {"UniteId", "U0001"}, {"Taskfrom", "年度维保计划"},     {"Created", "李强"},       {"Generationtime", "2026-12-01 09:00:00"},
            {"TaskDescription", "按维保合同检查"}};
}

class OverviewTest : public MaintenanceTest {
protected:
    // The record is handed over before the screen is shown, because the overview reads its number
    // and total when it opens. The returned pointer keeps the screen usable for the test after it
    // is popped.
    std::shared_ptr<MaintenanceInfoController> open(const json& record) {
        auto info = std::make_shared<MaintenanceInfoController>();
        info->setDictionary(record);
        show(info);
        return info;
    }
    // Takes the common base of both item lists, so one wait serves parts and systems. A list
    // without a footer has finished, and so has one whose footer is no longer Loading, which is
    // how a failed load ends.
    bool listed(DoTaskItemList& list) {
        return waitFor([&] {
            return !list.tableView()->tableFooterView() || list.tableView()->ccState() != CCTableView::Loading;
        });
    }
};

// Three rows separate the two kinds of counter. Item b alone is submitted, so 1 is done and 3 - 1
// = 2 are waiting. The result counters go by the stored result instead: c counts as 设备报错 although
// it has not been submitted, while a, with a blank result, counts nowhere.
TEST_F(OverviewTest, ThePlacementOrderCountsItsStoredItems) {
    TaskDbHelper::createDB();
    TaskDbHelper::insertData({"BS1", "a", " ", " ", "待作业"});
    TaskDbHelper::insertData({"BS1", "b", "正常完成", " ", "已提交"});
    TaskDbHelper::insertData({"BS1", "c", "设备报错", " ", "待作业"});
    // A placement order has six counters; the maintenance orders below have nine.
    auto info = open(order("BS1", "布设", "部件", "3"));
    EXPECT_EQ(info->counterTexts(), (std::vector<std::string>{"作业总数:3", "待作业数:2", "已作业数:1", "正常完成数:1",
                                                              "位置报错数:0", "设备报错数:1"}));
    EXPECT_NE(t::findByText("作业员：张伟"), nullptr);
    EXPECT_NE(t::findByText("作业员编号：G001"), nullptr);
    EXPECT_NE(t::findByText("任务状态：待作业"), nullptr);
    // The long unit name scrolls.
    EXPECT_TRUE(info->unitLabel()->isScrolling());
    EXPECT_GT(std::filesystem::file_size(shot("maintenance-overview")), 10000u);
}

// The demo's staff numbers are phone numbers: the caption and all eleven
// digits fit the row's half on one line, beside a four-character name.
TEST_F(OverviewTest, AStaffNumberOfElevenDigitsShowsWhole) {
    StaticModel::getUserModel()->setName("演示用户");
    StaticModel::getUserModel()->setNum("13800000000");
    open(order("WH1", "维护", "部件", "1"));
    // A label can be on screen and still cut its text, so the width of the text on one line, in
    // the label's own font, is compared with the label's width as well.
    for (const char* text : {"作业员编号：13800000000", "作业员：演示用户"}) {
        auto* label = dynamic_cast<CCLabel*>(t::findByText(text));
        ASSERT_NE(label, nullptr) << text;
        EXPECT_LE(ui::TextLayout::measure(text, label->font(), 0, 1, ui::LineBreakMode::Clip).width,
                  label->frame().width())
            << text;
        EXPECT_TRUE(t::isOnScreen(label)) << text;
    }
    shot("maintenance-overview-staff-number");
}

TEST_F(OverviewTest, WithoutAStoreEveryCountIsZero) {
    // The test means something only if no store exists yet, so this is settled before the overview
    // opens and creates one.
    ASSERT_FALSE(TaskDbHelper::exists());
    auto info = open(order("WH9", "维护", "部件", "4"));
    EXPECT_TRUE(TaskDbHelper::exists());  // made when the overview opened
    // The total is still 4, since it is read from the order. With no rows stored nothing is done,
    // which leaves 4 - 0 = 4 waiting.
    EXPECT_EQ(info->counterTexts(),
              (std::vector<std::string>{"作业总数:4", "待作业数:4", "已作业数:0", "位置报错数:0", "不合格数:0",
                                        "作业合格数:0", "标签报错数:0", "现场处理数:0", "服务申请数:0"}));
}

// Another connection holding the store: no count is shown as 0, the note
// stands where the counters would be, and once the store is free the counters
// come on their own.
TEST_F(OverviewTest, ALockedStoreIsSaidInPlaceOfTheCountersAndCountedOnceFree) {
    // The rows go in before the lock is taken, because the lock would keep this connection from
    // writing them.
    TaskDbHelper::createDB();
    TaskDbHelper::insertData({"BS1", "a", " ", " ", "待作业"});
    TaskDbHelper::insertData({"BS1", "b", "正常完成", " ", "已提交"});
    SQLite::Database other(TaskDbHelper::path(), SQLite::OPEN_READWRITE);
    // The exclusive transaction stays open until the ROLLBACK below, and until then the overview
    // cannot read the store.
    other.exec("BEGIN EXCLUSIVE");
    auto info = open(order("BS1", "布设", "部件", "2"));
    EXPECT_EQ(info->storeNote(), MaintenanceInfoController::kStoreUnreadable);
    // Without this check an empty set of labels would pass the loops over them unseen.
    ASSERT_FALSE(info->counterLabels().empty());
    for (const auto& label : info->counterLabels()) EXPECT_TRUE(label->isHidden());
    // One retry falls due while the lock still holds, and the note must stay. The extra 0.1
    // carries the clock past the moment of the retry.
    t::advance(MaintenanceInfoController::kStoreRetry + 0.1);
    EXPECT_EQ(info->storeNote(), MaintenanceInfoController::kStoreUnreadable);
    other.exec("ROLLBACK");
    // The next retry finds the store free and counts on the same screen, without the order being
    // opened again.
    t::advance(MaintenanceInfoController::kStoreRetry + 0.1);
    EXPECT_EQ(info->storeNote(), "");
    for (const auto& label : info->counterLabels()) EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(info->counterTexts(), (std::vector<std::string>{"作业总数:2", "待作业数:1", "已作业数:1", "正常完成数:1",
                                                              "位置报错数:0", "设备报错数:0"}));
}

TEST_F(OverviewTest, TheButtonsOpenTheUnitAndTheItemListOfTheKind) {
    struct Case {
        std::string kind;
        int bujian;
        bool parts;
    };
    // "其他" stands for a kind that is neither parts nor systems; it takes the same way as "系统".
    for (const auto& c : std::vector<Case>{{"部件", 0, true}, {"系统", 1, false}, {"其他", 1, false}}) {
        // 7 is neither of the two expected values, so a button that leaves the setting alone fails
        // the check instead of passing on what the round before left behind.
        AppDelegate::getDelegate()->setSystem_bujian(7);
        auto info = open(order("WH20261201", "维护", c.kind, "3"));
        t::tap(t::findByText("进入作业", info->view().get()));
        t::pump();
        EXPECT_EQ(AppDelegate::getDelegate()->system_bujian(), c.bujian) << c.kind;
        auto* top = nav->topViewController();
        // The two checks together demand one kind of list and exclude the other.
        EXPECT_EQ(dynamic_cast<DoTaskListViewController*>(top) != nullptr, c.parts) << c.kind;
        EXPECT_EQ(dynamic_cast<DoTaskSystemListViewController*>(top) != nullptr, !c.parts) << c.kind;
        nav->popViewController(false);
        t::tap(t::findByText("详情", info->view().get()));
        t::pump();
        auto* unit = dynamic_cast<NetworkUnitDetailController*>(nav->topViewController());
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->id(), "U0001");
        // Two pops, the unit and then the overview, so that the next round starts from the same
        // stack.
        nav->popViewController(false);
        nav->popViewController(false);
    }
}

// Showing the list stores a row for each item it received, waiting and with a single space as its
// result. These are the rows the overview counts, so an item must not gain a second one when it is
// drawn or loaded again.
TEST_F(OverviewTest, ThePartListAddsAStoreRowPerItemAndReloadsWhenItAppears) {
    TaskDbHelper::createDB();
    auto list = std::make_shared<DoTaskListViewController>();
    list->setTaskId("WH20261201");
    show(list);
    ASSERT_TRUE(listed(*list));
    ASSERT_EQ(list->mAllArray().size(), 3u);
    EXPECT_EQ(server.requestsTo("/jd/weihu/demo/TaskList/WH20261201/").size(), 1u);
    auto rows = TaskDbHelper::selectTaskData("WH20261201").value();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].finishwork, "待作业");
    EXPECT_EQ(rows[0].workresult, " ");
    // The three items share one state, so the box offers it once, after the "all" entry.
    EXPECT_EQ(list->boxes()[4]->getDataArray(), (std::vector<std::string>{"--全部--", "待作业"}));
    // Shown again: no second row of an item.
    list->tableView()->reloadData();
    t::pump();
    EXPECT_EQ(TaskDbHelper::selectTaskData("WH20261201")->size(), 3u);
    // An item opened and left: the list loads again.
    ASSERT_TRUE(t::selectRow(list->tableView(), {0, 0}));
    t::advance(0.5);
    ASSERT_NE(dynamic_cast<DoTaskListInfoViewController*>(nav->topViewController()), nullptr);
    nav->popViewController(false);
    ASSERT_TRUE(listed(*list));
    EXPECT_EQ(server.requestsTo("/jd/weihu/demo/TaskList/WH20261201/").size(), 2u);
    EXPECT_EQ(list->mAllArray().size(), 3u);
    // "查询" filters nothing.
    list->boxes()[4]->setComboBoxSelected(2);
    t::tap(list->toggleView()->toggleButton());
    ASSERT_TRUE(t::tap(t::findByText("查询", list->view().get())));
    EXPECT_EQ(list->mAllArray().size(), 3u);
}

// The same order is opened from both lists, because the list decides as well as the item: the part
// list leads to the placement screen, the system list to the ordinary check screen.
TEST_F(OverviewTest, APlacementItemOpensThePlacementScreenOnlyFromThePartList) {
    auto parts = std::make_shared<DoTaskListViewController>();
    parts->setTaskId("BS20261203");
    show(parts);
    ASSERT_TRUE(listed(*parts));
    ASSERT_TRUE(t::selectRow(parts->tableView(), {0, 0}));
    t::advance(0.5);
    EXPECT_NE(dynamic_cast<DoTaskEmplacedInfoViewController*>(nav->topViewController()), nullptr);
    nav->popViewController(false);
    auto systems = std::make_shared<DoTaskSystemListViewController>();
    systems->setTaskId("BS20261203");
    show(systems);
    ASSERT_TRUE(listed(*systems));
    ASSERT_TRUE(t::selectRow(systems->tableView(), {0, 0}));
    t::advance(0.5);
    EXPECT_NE(dynamic_cast<DoTaskListInfoViewController*>(nav->topViewController()), nullptr);
    nav->popViewController(false);
    // Each list loads again when it shows again: twice each.
    auto loads = [&] { return server.requestsTo("/jd/weihu/demo/TaskList/BS20261203/").size(); };
    // Each list loads when first shown and again when the item screen above it is popped: 2 + 2 =
    // 4. The wait accepts more than four, and the exact count after settling catches a load that
    // comes late.
    EXPECT_TRUE(waitFor([&] { return loads() >= 4; }));
    settle();
    EXPECT_EQ(loads(), 4u);
}

TEST_F(OverviewTest, AFailedLoadSaysSoAndKeepsTheFooterForAnotherTry) {
    // The wildcard stands in for the order number, so the list's load is cut off without a reply.
    server.route("GET", "/jd/weihu/demo/TaskList/*/", peers::Reply::drop());
    auto list = std::make_shared<DoTaskSystemListViewController>();
    list->setTaskId("WH20261202");
    show(list);
    // The wait ends although nothing arrived: the footer is still there but no longer Loading,
    // which also makes another try possible.
    ASSERT_TRUE(listed(*list));
    EXPECT_EQ(t::toastText(), "网络链接错误");
    EXPECT_EQ(list->tableView()->footerButton()->titleForState(ui::ControlState::Normal), "点击或滑动获取数据");
}

TEST_F(OverviewTest, ASubmittedResultOutlivesARestartOfTheApp) {
    TaskDbHelper::createDB();
    // The item is stored as waiting first, so a count of one done can come only from the
    // submission below.
    TaskDbHelper::insertData({"WH1", "WX0001", " ", " ", "待作业"});
    auto check = openItem<DoTaskListInfoViewController>(partItem("WX0001", "外观Φ外壳无破损Φ合格Φ不合格"));
    // The point's choices are 合格 at 0 and 不合格 at 1, so the item fails. That is the 1 under 不合格数
    // after the restart, with 现场处理数 as its handling.
    check->pointBoxes()[0]->setComboBoxSelected(1);
    ASSERT_TRUE(press(*check, check->scrollView(), "提交"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(t::toastText(), "提交数据成功");
    // Drops the test's own hold on the check screen, so that it does not keep a screen of the
    // first run alive into the second.
    check.reset();

    AppDelegate& app = relaunch();
    t::pump();
    // The old pointer belongs to the app that has been replaced. It must be taken from the new
    // window before open() shows another screen.
    nav = dynamic_cast<ui::NavigationController*>(app.window()->rootViewController().get());
    ASSERT_NE(nav, nullptr);
    auto info = open(order("WH1", "维护", "部件", "2"));
    // The order says 2 items but the store knows one, and that one is submitted: 2 - 1 = 1 is
    // waiting. An item without a row counts as waiting.
    EXPECT_EQ(info->counterTexts(),
              (std::vector<std::string>{"作业总数:2", "待作业数:1", "已作业数:1", "位置报错数:0", "不合格数:1",
                                        "作业合格数:0", "标签报错数:0", "现场处理数:1", "服务申请数:0"}));
}

TEST_F(OverviewTest, AnItemCheckedAndSentShowsInTheCountersWhenTheOrderOpensAgain) {
    auto entry = std::make_shared<MaintenanceViewController>();
    show(entry);
    auto* orders = entry->maintenanceManagementController();
    // The four demo orders leave no footer once they are loaded, so its absence marks the end
    // here. A list of ten would keep it, and this wait would never succeed.
    ASSERT_TRUE(waitFor([&] { return !orders->tableView()->tableFooterView(); }));
    ASSERT_TRUE(t::selectRow(orders->tableView(), {0, 0}));
    t::advance(0.5);
    auto* info = dynamic_cast<MaintenanceInfoController*>(nav->topViewController());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->counterTexts()[1], "待作业数:3");
    t::tap(t::findByText("进入作业", info->view().get()));
    t::pump();
    auto* parts = dynamic_cast<DoTaskListViewController*>(nav->topViewController());
    ASSERT_NE(parts, nullptr);
    ASSERT_TRUE(listed(*parts));
    ASSERT_TRUE(t::selectRow(parts->tableView(), {0, 0}));
    t::advance(0.5);
    auto* check = dynamic_cast<DoTaskListInfoViewController*>(nav->topViewController());
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(addPhoto(*check, check->scrollView(), *check->photoArea(), 0, "探测器"));
    ASSERT_TRUE(press(*check, check->scrollView(), "提交"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交数据成功");
    EXPECT_EQ(uploadInfos().size(), 1u);
    EXPECT_EQ(uploadInfos()[0]["Serverid"], "58,WX0001");
    // The check screen stays open after a successful submission, so it has to be left by its own
    // button.
    t::tap(t::findByText("取消", check->view().get()));
    t::advance(0.5);
    ASSERT_EQ(nav->topViewController(), parts);
    nav->popViewController(false);  // the overview, counted when it opened
    nav->popViewController(false);
    t::pump();
    ASSERT_EQ(nav->topViewController(), entry.get());
    ASSERT_TRUE(t::selectRow(orders->tableView(), {0, 0}));
    t::advance(0.5);
    // The earlier overview was popped, so its pointer is replaced by the one just opened before
    // the counters are read.
    info = dynamic_cast<MaintenanceInfoController*>(nav->topViewController());
    ASSERT_NE(info, nullptr);
    // The points were left at their first choice, so the item counts as passed: 作业合格数 is 1 and
    // none of the handling counters moves. Three items less one submitted leaves 2 waiting.
    EXPECT_EQ(info->counterTexts(),
              (std::vector<std::string>{"作业总数:3", "待作业数:2", "已作业数:1", "位置报错数:0", "不合格数:0",
                                        "作业合格数:1", "标签报错数:0", "现场处理数:0", "服务申请数:0"}));
    EXPECT_GT(std::filesystem::file_size(shot("maintenance-overview-counted")), 10000u);
}

// A system item checked and sent: the demo server takes it, so its list
// shows it "已提交" when the user comes back, and the overview counts it at
// once, not only when the order is opened again.
TEST_F(OverviewTest, ASentSystemItemShowsSubmittedInItsListAndInTheCountersOnTheWayBack) {
    // Set up before the first screen opens, so that the server's item list can show what was
    // submitted. The returned object records the item numbers it took.
    auto taken = peers::WorkItemResults::install(server, peers::demoDataDir());
    auto entry = std::make_shared<MaintenanceViewController>();
    show(entry);
    auto* orders = entry->maintenanceManagementController();
    ASSERT_TRUE(waitFor([&] { return !orders->tableView()->tableFooterView(); }));
    // The row is chosen by position, so the order at that position is confirmed first; a change in
    // the demo data then fails here and not somewhere further on.
    ASSERT_EQ(ServerReply::text(orders->mAllArray()[1], "Num"), "WH20261202");
    ASSERT_TRUE(t::selectRow(orders->tableView(), {0, 1}));
    t::advance(0.5);
    auto* info = dynamic_cast<MaintenanceInfoController*>(nav->topViewController());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->counterTexts()[1], "待作业数:2");
    t::tap(t::findByText("进入作业", info->view().get()));
    t::pump();
    auto* systems = dynamic_cast<DoTaskSystemListViewController*>(nav->topViewController());
    ASSERT_NE(systems, nullptr);
    ASSERT_TRUE(listed(*systems));
    ASSERT_EQ(systems->mAllArray().size(), 2u);
    EXPECT_EQ(ServerReply::text(systems->mAllArray()[0], "Status"), "待作业");
    ASSERT_TRUE(t::selectRow(systems->tableView(), {0, 0}));
    t::advance(0.5);
    auto* check = dynamic_cast<DoTaskListInfoViewController*>(nav->topViewController());
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(press(*check, check->scrollView(), "提交"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(t::toastText(), "提交数据成功");
    EXPECT_EQ(taken->submitted(), std::vector<std::string>{"XT0001"});

    nav->popViewController(false);
    ASSERT_EQ(nav->topViewController(), systems);
    // Coming back loads the list again. The rows are awaited as well as the footer, since the next
    // lines read the first two by index.
    ASSERT_TRUE(waitFor([&] { return systems->mAllArray().size() == 2; }));
    ASSERT_TRUE(listed(*systems));
    EXPECT_EQ(ServerReply::text(systems->mAllArray()[0], "Status"), "已提交");
    EXPECT_EQ(ServerReply::text(systems->mAllArray()[1], "Status"), "待作业");
    t::advance(0.3);
    shot("maintenance-system-list-sent");
    nav->popViewController(false);
    t::pump();
    // This is the same overview as before, not a new one, so the counters below must have been
    // counted again when it reappeared.
    ASSERT_EQ(nav->topViewController(), info);
    // One of two items is submitted with its points untouched: 1 done, 2 - 1 = 1 waiting, and 1
    // passed.
    EXPECT_EQ(info->counterTexts(),
              (std::vector<std::string>{"作业总数:2", "待作业数:1", "已作业数:1", "位置报错数:0", "不合格数:0",
                                        "作业合格数:1", "标签报错数:0", "现场处理数:0", "服务申请数:0"}));
    shot("maintenance-overview-system-sent");
}

// The orders of the demo as the tour shows them: each overview says what its
// item list shows, before anything is sent and after an item of each checked
// order went. 作业总数 is the number of items, 已作业数 those shown "已提交",
// 待作业数 the rest, and the result counters add up to 已作业数 (an item
// shown sent is one whose result this phone holds).
TEST_F(OverviewTest, EveryDemoOrderCountsWhatItsItemListShows) {
    auto taken = peers::WorkItemResults::install(server, peers::demoDataDir());
    auto entry = std::make_shared<MaintenanceViewController>();
    show(entry);
    auto* orders = entry->maintenanceManagementController();
    ASSERT_TRUE(waitFor([&] { return !orders->tableView()->tableFooterView(); }));
    ASSERT_EQ(orders->mAllArray().size(), 4u);
    // Reads the number after the colon: "待作业数:2" gives "2" and then 2. With no colon, find()
    // returns npos and npos + 1 wraps to 0, so stoi gets the whole text and throws on the caption.
    auto value = [](const std::string& counter) { return std::stoi(counter.substr(counter.find(':') + 1)); };
    // The overview's counters against the list the overview opens.
    auto agree = [&](MaintenanceInfoController& info, const json& rows, const std::string& num) {
        // Names the order in the failures reported from here, since the same checks run for four
        // orders, before and after sending.
        SCOPED_TRACE(num);
        auto counters = info.counterTexts();
        // The lines below index up to 5, so the size is checked first. A failed ASSERT leaves just
        // this lambda; the test itself goes on.
        ASSERT_GE(counters.size(), 6u);
        int items = static_cast<int>(rows.size()), sent = 0;
        // The comparison adds 1 for a submitted item and 0 otherwise. With three items and one
        // submitted, the first three counters must read 3, 2 and 1.
        for (const auto& item : rows) sent += ServerReply::text(item, "Status") == "已提交";
        EXPECT_EQ(value(counters[0]), items);
        EXPECT_EQ(value(counters[1]), items - sent);
        EXPECT_EQ(value(counters[2]), sent);
        // An item has one result, so the three result counters share out the submitted items
        // without overlap.
        EXPECT_EQ(value(counters[3]) + value(counters[4]) + value(counters[5]), sent);
        // Only the nine-counter overview has the last three, the ways of handling. A passed item
        // has none, so their sum may be below the number submitted but never above it.
        if (counters.size() == 9u) EXPECT_LE(value(counters[6]) + value(counters[7]) + value(counters[8]), sent);
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string num = ServerReply::text(orders->mAllArray()[i], "Num");
        SCOPED_TRACE(num);
        ASSERT_TRUE(t::selectRow(orders->tableView(), {0, int(i)}));
        t::advance(0.5);
        auto* info = dynamic_cast<MaintenanceInfoController*>(nav->topViewController());
        ASSERT_NE(info, nullptr);
        t::tap(t::findByText("进入作业", info->view().get()));
        t::pump();
        // The cast goes to the common base, because the kind of order decides which of the two
        // lists opens.
        auto* list = dynamic_cast<DoTaskItemList*>(nav->topViewController());
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(listed(*list));
        // An empty list would be compared as zero items, which says nothing about the demo data.
        ASSERT_FALSE(list->mAllArray().empty());
        // The overview was counted before the list was ever shown.
        agree(*info, list->mAllArray(), num);
        // The placement order is compared but nothing of it is sent; its items open another
        // screen, with other steps.
        const bool placement = ServerReply::text(orders->mAllArray()[i], "Tasktype") == "布设";
        if (!placement) {
            // The first item checked as the tour does: its second point fails.
            ASSERT_TRUE(t::selectRow(list->tableView(), {0, 0}));
            t::advance(0.5);
            auto* check = dynamic_cast<DoTaskListInfoViewController*>(nav->topViewController());
            ASSERT_NE(check, nullptr);
            // An item with a single point has no second one to fail, so it is sent with its first
            // choice.
            if (check->pointBoxes().size() > 1) check->pointBoxes()[1]->setComboBoxSelected(1);
            ASSERT_TRUE(press(*check, check->scrollView(), "提交"));
            ASSERT_TRUE(settled());
            ASSERT_EQ(t::toastText(), "提交数据成功");
            nav->popViewController(false);
            ASSERT_EQ(nav->topViewController(), list);
            // The list is loading again after the pop, and its first row is read below, so there
            // must be rows before the load is judged finished.
            ASSERT_TRUE(waitFor([&] { return !list->mAllArray().empty(); }));
            ASSERT_TRUE(listed(*list));
            EXPECT_EQ(ServerReply::text(list->mAllArray()[0], "Status"), "已提交");
        }
        // Copied before the pop, which takes the list off the stack; reading its rows afterwards
        // would go through a dead pointer.
        const json rows = list->mAllArray();
        nav->popViewController(false);
        t::pump();
        ASSERT_EQ(nav->topViewController(), info);
        agree(*info, rows, num);
        if (num == "WH20261201")
            EXPECT_EQ(info->counterTexts(),
                      (std::vector<std::string>{"作业总数:3", "待作业数:2", "已作业数:1", "位置报错数:0", "不合格数:1",
                                                "作业合格数:0", "标签报错数:0", "现场处理数:1", "服务申请数:0"}));
        nav->popViewController(false);
        t::pump();
        ASSERT_EQ(nav->topViewController(), entry.get());
    }
    // Three of the four orders are not placements and each sent its first item, in the order of
    // the list.
    EXPECT_EQ(taken->submitted(), (std::vector<std::string>{"WX0001", "XT0001", "XT0003"}));
}

}  // namespace
}  // namespace maintenancetest
