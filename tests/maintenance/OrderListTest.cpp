// The maintenance entry and its work-order list against the demo data set.
#include "Model/UserLoginModel.h"
#include "controls/CCRadioButton.h"
#include "controls/CCRadioGroup.h"
#include "controls/CCSegmentedControl.h"
#include "controls/CCToggleView.h"
#include "maintenance/MaintenanceFixture.h"
#include "maintenance/MaintenanceInfoController.h"
#include "maintenance/MaintenanceManagementController.h"
#include "kit/CCTabBarController.h"
#include "ui/NavigationController.h"

#include <filesystem>

namespace maintenancetest {
namespace {

// Drives the work-order list through its own screens against a test server and checks the rows,
// the filter boxes, the footer and the number of requests sent. open() builds a new entry screen,
// shows it and waits until the list has stopped loading; the tests then work on the list that
// list() takes from the entry. The account is part of the request path, so setAccount() has to
// come before open(). A footer tap loads again from the server, while the query button filters the
// rows already received. The entry is shared by the helpers and is replaced by each open(), so a
// list reference belongs to the entry it came from.
class OrderListTest : public MaintenanceTest {
protected:
    std::shared_ptr<MaintenanceViewController> entry;

    void setAccount(const std::string& account) { StaticModel::getUserLoginModel()->setUID(account); }
    // Asks the entry afresh on each call, because choosing the history segment replaces the list
    // object. The entry must be set before this is called.
    MaintenanceManagementController& list() { return *entry->maintenanceManagementController(); }
    // A finished load leaves either no footer, as with 4 rows, or a footer in a state other than
    // Loading, as with 10 rows, so both count as idle.
    bool idle(MaintenanceManagementController& l) {
        return waitFor([&] {
            return !l.tableView()->tableFooterView() || l.tableView()->ccState() != CCTableView::Loading;
        });
    }
    MaintenanceManagementController& open() {
        entry = std::make_shared<MaintenanceViewController>();
        show(entry);
        EXPECT_TRUE(idle(list()));
        return list();
    }
    std::vector<std::string> titles(const json& rows) { return values(rows, "Taskname"); }
    bool footerShown(MaintenanceManagementController& l) {
        return l.tableView()->tableFooterView() != nullptr;
    }
    // Looks at the buttons by index, whether checked or not, and taps the one with this title. If
    // no title matches, nothing is tapped and the earlier choice stays.
    void check(CCRadioGroup& group, const std::string& title) {
        for (unsigned i = 0; i < group.count(); ++i)
            if (group.getCheckedRadioButton(i)->text() == title) t::tap(group.getCheckedRadioButton(i));
    }
};

TEST_F(OrderListTest, TheFooterStaysOnlyAfterANonZeroMultipleOfTen) {
    struct Case {
        std::string account;
        std::size_t rows;
        bool footer;
    };
    server.route("GET", "/jd/weihu/nobody/Online/", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array()}}));
    // Ten rows keep the footer; 9 and 11 drop it. Zero is also a multiple of ten and has its own
    // case, since a bare remainder test would keep the footer there.
    for (const auto& c : std::vector<Case>{{"nobody", 0, false}, {"weihu9", 9, false}, {"weihu10", 10, true},
                                           {"weihu11", 11, false}}) {
        setAccount(c.account);
        auto& l = open();
        EXPECT_EQ(l.mAllArray().size(), c.rows) << c.account;
        EXPECT_EQ(footerShown(l), c.footer) << c.account;
        // Without orders there are no values to offer, so both boxes hold just their "all" entry.
        if (c.rows == 0) {
            EXPECT_EQ(l.renwuBox()->getDataArray(), std::vector<std::string>{"--全部任务类型--"});
            EXPECT_EQ(l.unitBox()->getDataArray(), std::vector<std::string>{"--全部联网单位--"});
        }
        // The next round shows a new entry, so this one is taken off the stack first.
        nav->popViewController(false);
        t::pump();
    }
    // Ten rows leave the footer standing, but a standing footer sends nothing by itself: the
    // request is the one from opening.
    EXPECT_EQ(server.requestsTo("/jd/weihu/weihu10/Online/").size(), 1u);
}

TEST_F(OrderListTest, AFurtherLoadReplacesTheOrdersSoNoneIsListedTwice) {
    setAccount("weihu10");
    auto& l = open();
    ASSERT_EQ(l.mAllArray().size(), 10u);
    auto* table = l.tableView();
    // The offset that shows the end of the list is content height minus frame height: 700 in a
    // frame of 500 gives 200. A content of 300 would give -200, which max() turns into 0. The
    // footer button has to be in view for the tap.
    table->setContentOffset({0, std::max(0.0, table->contentSize().height - table->frame().height())});
    t::pump();
    ASSERT_TRUE(t::tap(table->footerButton()));
    // One request came from opening, the second from the tap. It is awaited before idle(), which
    // could otherwise pass before the further load has begun.
    ASSERT_TRUE(requestsArrive(2));
    ASSERT_TRUE(idle(l));
    EXPECT_EQ(l.mAllArray().size(), 10u);
    // mAllArray() holds the rows shown and allArrays() the rows received. Both are checked, since
    // a doubled order in the second would surface with the next query.
    EXPECT_EQ(l.allArrays().size(), 10u);
    // A query finds each order once.
    t::tap(l.toggleView()->toggleButton());
    ASSERT_TRUE(t::tap(t::findByText("查询", &l)));
    EXPECT_EQ(l.mAllArray().size(), 10u);
}

// The server sends the whole list for every load: a further load that brings
// no order the list lacks says so, and the list asks no more, whether the
// footer is tapped again, pulled, or the query refilled the list; opening
// the list again loads it anew.
TEST_F(OrderListTest, AFurtherLoadThatFindsNothingNewSaysSoAndAsksNoMore) {
    setAccount("weihu10");
    auto& l = open();
    ASSERT_EQ(l.mAllArray().size(), 10u);
    auto* table = l.tableView();
    // The table pointer is captured by reference, so after it is set to the second list's table
    // below, the same lambda scrolls that one.
    auto toEnd = [&] {
        table->setContentOffset({0, std::max(0.0, table->contentSize().height - table->frame().height())});
        t::pump();
    };
    toEnd();
    // Empties the toast so that the text read below can come only from this load.
    clearToast();
    ASSERT_TRUE(t::tap(table->footerButton()));
    ASSERT_TRUE(requestsArrive(2));
    ASSERT_TRUE(idle(l));
    EXPECT_EQ(t::toastText(), "没有更多数据");
    EXPECT_EQ(table->ccState(), CCTableView::NoMore);
    EXPECT_EQ(table->footerButton()->currentTitle(), "没有更多数据");
    EXPECT_EQ(l.mAllArray().size(), 10u);
    shot("maintenance_orders_no_more");

    // Asked again by a tap, a pull past the end, and after a query: nothing is sent.
    t::tap(table->footerButton());
    toEnd();
    // Goes 40 beyond the pull distance, so that the pull itself is long enough to ask for a load.
    t::scrollBy(table, CCTableView::kPullDistance + 40);
    t::tap(l.toggleView()->toggleButton());
    ASSERT_TRUE(t::tap(t::findByText("查询", &l)));
    EXPECT_EQ(l.mAllArray().size(), 10u);
    EXPECT_EQ(table->footerButton()->currentTitle(), "没有更多数据");
    t::tap(table->footerButton());
    // Gives a request that should not exist time to reach the server before the count. The two
    // expected are the opening and the first further load.
    t::advance(1);
    EXPECT_EQ(server.requestsTo("/jd/weihu/weihu10/Online/").size(), 2u);

    // A new order in a further reply is taken: the whole list replaces the rows.
    nav->popViewController(false);
    t::pump();
    auto& again = open();
    // The "no more" state belongs to the list that found it. A newly opened list asks again, which
    // makes the third request.
    EXPECT_EQ(server.requestsTo("/jd/weihu/weihu10/Online/").size(), 3u);
    ASSERT_EQ(again.mAllArray().size(), 10u);
    // A copy of the ten rows, extended by an eleventh with its own number and title. The route is
    // changed after opening, so the list starts from ten rows and meets the new order in its
    // further load.
    json orders = again.mAllArray();
    orders.push_back(orders[0]);
    orders.back()["Num"] = "WH20269999";
    orders.back()["Taskname"] = "新增维护任务";
    server.route("GET", "/jd/weihu/weihu10/Online/", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", orders}}));
    table = again.tableView();
    toEnd();
    ASSERT_TRUE(t::tap(table->footerButton()));
    ASSERT_TRUE(requestsArrive(4));
    ASSERT_TRUE(idle(again));
    // Eleven rows show that the reply replaced the list; appending it would have given 10 + 11 =
    // 21.
    EXPECT_EQ(again.mAllArray().size(), 11u);
    EXPECT_EQ(titles(again.mAllArray()).back(), "新增维护任务");
}

// The boxes take each value once, in the order it first appears: two of the four orders belong to
// 滨江大厦, yet the unit box names it once. The cases then combine both boxes with the kind buttons.
TEST_F(OrderListTest, TheBoxesListTheReceivedValuesAndTheQueryFiltersLocally) {
    auto& l = open();
    EXPECT_EQ(titles(l.mAllArray()),
              (std::vector<std::string>{"滨江大厦部件维护", "锦城广场系统检测", "天府软件园探测器布设", "滨江大厦喷淋系统保养"}));
    EXPECT_EQ(l.renwuBox()->getDataArray(), (std::vector<std::string>{"--全部任务类型--", "维护", "检测", "布设", "保养"}));
    EXPECT_EQ(l.unitBox()->getDataArray(),
              (std::vector<std::string>{"--全部联网单位--", "滨江大厦", "锦城广场", "天府软件园"}));
    EXPECT_EQ(l.searchString(), (std::vector<std::string>{"--全部任务类型--", "--全部联网单位--", "3"}));

    struct Case {
        std::string what;
        // Positions in the two boxes, where 0 is the "all" entry: type 2 is 检测 and unit 1 is 滨江大厦.
        unsigned type, unit;
        std::string kind;  // "" : none checked yet
        std::vector<std::string> titles;
    };
    t::tap(l.toggleView()->toggleButton());
    // The cases share one list and run in this order. A checked kind stays checked, so the cases
    // without a kind must come first, and "部件" must follow "系统" to show that it takes its place.
    // The last case asks for type 3, 布设, at unit 2, 锦城广场; the placement order belongs to 天府软件园, so
    // nothing matches.
    const std::vector<Case> cases = {
        {"all entries, no part/system: every row in order", 0, 0, "",
         {"滨江大厦部件维护", "锦城广场系统检测", "天府软件园探测器布设", "滨江大厦喷淋系统保养"}},
        {"a task type", 2, 0, "", {"锦城广场系统检测"}},
        {"a unit", 0, 1, "", {"滨江大厦部件维护", "滨江大厦喷淋系统保养"}},
        {"系统 only", 0, 0, "系统", {"锦城广场系统检测", "滨江大厦喷淋系统保养"}},
        {"部件 replaces 系统", 0, 0, "部件", {"滨江大厦部件维护", "天府软件园探测器布设"}},
        {"unit and 部件", 0, 1, "部件", {"滨江大厦部件维护"}},
        {"no match", 3, 2, "部件", {}},
    };
    for (const auto& c : cases) {
        clearToast();
        l.renwuBox()->setComboBoxSelected(c.type);
        l.unitBox()->setComboBoxSelected(c.unit);
        if (!c.kind.empty()) check(*l.radioGroup(), c.kind);
        ASSERT_TRUE(t::tap(t::findByText("查询", &l)));
        EXPECT_EQ(titles(l.mAllArray()), c.titles) << c.what;
        EXPECT_EQ(l.tableView()->numberOfRowsInSection(0), int(c.titles.size())) << c.what;
        if (c.titles.empty()) {
            EXPECT_EQ(t::toastText(), "查询数据为空") << c.what;
        } else {
            EXPECT_EQ(l.tableView()->footerButton()->titleForState(ui::ControlState::Normal), "点击或滑动获取数据");
        }
    }
    // The queries narrowed just the rows shown. The received orders stay complete, which is why a
    // later case can find rows that an earlier one left out.
    EXPECT_EQ(l.allArrays().size(), 4u);
}

// The reply is held back, so the query runs on a list that has received nothing. open() cannot be
// used here, because it waits for the load to end.
TEST_F(OrderListTest, AQueryBeforeTheFirstReplyFindsNothing) {
    server.route("GET", "/jd/weihu/demo/Online/", peers::Reply::stall());
    entry = std::make_shared<MaintenanceViewController>();
    show(entry);
    t::tap(list().toggleView()->toggleButton());
    ASSERT_TRUE(t::tap(t::findByText("查询", &list())));
    EXPECT_EQ(t::toastText(), "查询数据为空");
    EXPECT_TRUE(list().mAllArray().empty());
    // Lets the held reply go before the fixture is torn down.
    server.release();
}

TEST_F(OrderListTest, TheSegmentsChooseTheListAndOfflineChangesNothing) {
    // The choice is static and outlives an entry screen, so it is set before open() to show that a
    // new entry puts it back to 0.
    MaintenanceViewController::setIsHistoryList(1);  // an earlier visit ended on the history
    auto& l = open();
    EXPECT_EQ(MaintenanceViewController::isHistoryList(), 0);
    EXPECT_EQ(entry->segmentedControl()->selectedSegmentIndex(), 0);
    EXPECT_EQ(l.mAllArray().size(), 4u);
    l.renwuBox()->setComboBoxSelected(1);
    auto* seg = entry->segmentedControl();
    // The bar has three segments of equal width, so 1.5 and 2.5 thirds are the middles of the
    // second and third: 150 and 250 in a bar 300 wide.
    const double third = seg->frame().width() / 3;
    t::tap(seg, {third * 1.5, seg->frame().height() / 2});  // 离线作业
    // The offline segment keeps the same list object, the type chosen in its box and the single
    // request made so far.
    EXPECT_EQ(entry->maintenanceManagementController(), &l);
    EXPECT_EQ(l.searchString()[0], "维护");
    EXPECT_EQ(server.requestCount(), 1u);

    t::tap(seg, {third * 2.5, seg->frame().height() / 2});  // 历史作业
    EXPECT_EQ(MaintenanceViewController::isHistoryList(), 1);
    // The history has its own list, so it is fetched again here. From now on just the address of
    // the earlier list is compared; its content is not read.
    auto& history = list();
    EXPECT_NE(&history, &l);
    ASSERT_TRUE(idle(history));
    EXPECT_EQ(titles(history.mAllArray()), (std::vector<std::string>{"春熙商城部件维护", "红星大酒店系统检测"}));
    EXPECT_EQ(server.requestsTo("/jd/weihu/demo/History/").size(), 1u);
}

TEST_F(OrderListTest, BackFromAnOverviewKeepsTheBackButtonAndTheSegments) {
    auto& l = open();
    auto& bar = nav->navigationBar();
    // True only for a direct child of the bar; a missing view counts as not in it.
    auto inBar = [&](ui::View* v) { return v && v->superview() == &bar; };
    ASSERT_TRUE(inBar(entry->backButton()));
    ASSERT_TRUE(inBar(entry->segmentedControl()));
    // Side by side, the segments clear of "返回".
    EXPECT_GE(entry->segmentedControl()->frame().x(), entry->backButton()->frame().maxX() + 3);
    EXPECT_LE(entry->segmentedControl()->frame().maxX(), bar.bounds().width());
    ASSERT_TRUE(t::selectRow(l.tableView(), {0, 0}));
    t::advance(0.5);
    auto* info = dynamic_cast<MaintenanceInfoController*>(nav->topViewController());
    ASSERT_NE(info, nullptr);
    // The navigation bar is shared by the screens on the stack, so the entry has to take its
    // segments out when the overview covers it and put them back on return.
    EXPECT_FALSE(inBar(entry->segmentedControl()));
    t::tap(t::findByText("取消", info->view().get()));
    t::advance(0.5);
    ASSERT_EQ(nav->topViewController(), entry.get());
    EXPECT_TRUE(inBar(entry->backButton()));
    EXPECT_TRUE(inBar(entry->segmentedControl()));
    EXPECT_TRUE(t::isOnScreen(entry->segmentedControl()));
    ASSERT_TRUE(t::tap(entry->backButton()));
    t::advance(0.5);
    EXPECT_NE(nav->topViewController(), entry.get());
}

TEST_F(OrderListTest, FoldingThePanelMovesTheListUnderIt) {
    auto& l = open();
    const double listY = l.allwaysShowView()->frame().y(), listH = l.allwaysShowView()->frame().height();
    t::tap(l.toggleView()->toggleButton());
    // The unfolded panel takes 85 from the top of the list and the height shrinks by the same
    // amount, so the lower edge stays in place: y 100 with height 400 becomes 185 with 315, and
    // both end at 500.
    EXPECT_EQ(l.allwaysShowView()->frame().y(), listY + 85);
    EXPECT_EQ(l.allwaysShowView()->frame().height(), listH - 85);
    EXPECT_TRUE(t::isOnScreen(l.renwuBox()));
    EXPECT_GT(std::filesystem::file_size(shot("maintenance-order-list-panel")), 10000u);
    t::tap(l.toggleView()->toggleButton());
    EXPECT_EQ(l.allwaysShowView()->frame().y(), listY);
    EXPECT_EQ(l.allwaysShowView()->frame().height(), listH);
    // The four orders in their four columns.
    EXPECT_NE(t::findByText("任务标题"), nullptr);
    EXPECT_EQ(l.tableView()->numberOfRowsInSection(0), 4);
    EXPECT_GT(std::filesystem::file_size(shot("maintenance-order-list")), 10000u);
}

}  // namespace
}  // namespace maintenancetest
