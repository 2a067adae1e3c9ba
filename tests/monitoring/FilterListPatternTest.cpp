// The filtered, paged list and its record screen, through the fire-alarm
// screen, against the platform server peer.
#include <algorithm>

#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/RouteSearchViewController.h"
#include "monitoring/FireMonitorInfoController.h"
#include "monitoring/FireMonitorView.h"
#include "monitoring/FireMonitorViewController.h"
#include "monitoring/MonitorFixture.h"
#include "testsupport/Paths.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshFooterView.h"
#include "ui/ScrollView.h"
#include "ui/SegmentedControl.h"
#include "units/CommonDetailShowController.h"

namespace monitoringtest {
namespace {

// Checks the shared list behaviour on the fire-alarm screen: first load, paging, failures,
// queries, late replies, segment switches and the filter panel. SetUp scripts the options, a test
// scripts its pages, and open() waits for both answers, so request counts start from two. Where
// timing matters a reply is stalled, the test acts while it is held and then releases it. Many
// checks compare the total request count, which also shows that nothing further was asked.
const char* kOptions = "/port/fireinmation/demo/GetFireCondition";

class FilterListPatternTest : public MonitorTest {
protected:
    std::shared_ptr<FireMonitorViewController> screen;

    void SetUp() override {
        MonitorTest::SetUp();
        // Two units and a null state list, so one box is filled and the other keeps its leading
        // entry alone.
        server.route("GET", kOptions,
                     peers::Reply::json({{"returnCode", "0"}, {"unitbuilding", "滨江大厦,锦城广场"}, {"statedesc", nullptr}}));
    }
    // Opens the screen; the options and page 1 are answered.
    FilterListView& open(std::size_t requests = 2) {
        // requests is the server's total so far, not a number for this screen alone; the default 2
        // is the options and page 1.
        screen = std::make_shared<FireMonitorViewController>();
        show(screen);
        EXPECT_TRUE(loaded(*screen->page(0), requests));
        return *screen->page(0);
    }
    // Replaces an earlier reply for the same page number, so a test can change what a reload
    // brings.
    void routePage(int n, const json& rows) {
        server.route("GET", "/port/fireinmation/demo/GetFireData/" + std::to_string(n) + "/", page(rows));
    }
};

TEST_F(FilterListPatternTest, FirstOpenAsksTheOptionsOnceThenPageOneWithTheChoices) {
    json alarms = rows(10, "eventid", "2026120");
    for (std::size_t i = 0; i < alarms.size(); ++i) {
        // Rows 0, 3, 6 and 9 get the fault text and the other six the fire text, so the picture
        // written below shows both.
        alarms[i]["statedesc"] = i % 3 ? "火警" : "故障报警";
        alarms[i]["orgname"] = i % 2 ? "滨江大厦" : "锦城广场";
        // 1 + i % 9 stays within 1 to 9, so the leading "0" always makes a two-digit day; the
        // tenth row starts again at 01.
        alarms[i]["doccurtime"] = "2026-12-0" + std::to_string(1 + i % 9) + " 08:30";
    }
    routePage(1, alarms);
    FilterListView& list = open();
    t::writeShot(*nav->view(), "monitoring-fire-list", 2.0, testsupport::shotsDir());
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(paths(), (std::vector<std::string>{kOptions, "/port/fireinmation/demo/GetFireData/1/"}));
    EXPECT_EQ(server.requests()[0].query, "");
    // Two choices joined by a comma, both still on the leading entry and therefore empty.
    EXPECT_EQ(lastSearch(), ",");
    EXPECT_EQ(list.boxes()[0]->getDataArray(), (std::vector<std::string>{"--全部--", "滨江大厦", "锦城广场"}));
    EXPECT_EQ(list.boxes()[1]->getDataArray(), (std::vector<std::string>{"--全部--"}));  // statedesc null
    EXPECT_EQ(list.rows().size(), 10u);
    EXPECT_FALSE(list.header()->isRefreshing());
    EXPECT_EQ(list.tableView()->separatorStyle(), ui::TableView::SeparatorStyle::SingleLine);

    // A later pull-down asks for page 1 only, with the chosen unit.
    list.boxes()[0]->setComboBoxSelected(2);
    t::pullHeader(list.tableView());
    // The third request is the page alone; the options came with the first load and are kept.
    ASSERT_TRUE(loaded(list, 3));
    EXPECT_EQ(server.lastRequest()->path, "/port/fireinmation/demo/GetFireData/1/");
    EXPECT_EQ(lastSearch(), "锦城广场,");
}

TEST_F(FilterListPatternTest, PullDownReplacesAndPullUpAppendsAndAnEmptyLaterPageEndsTheList) {
    routePage(1, rows(10, "eventid", "A"));
    routePage(2, rows(3, "eventid", "B"));
    routePage(3, json::array());
    // Page 4 has a row on purpose: if the list paged on past the empty page 3, D1 would turn up in
    // the rows.
    routePage(4, rows(1, "eventid", "D"));
    FilterListView& list = open();

    t::pullFooter(list.tableView());
    ASSERT_TRUE(loaded(list, 3));
    EXPECT_EQ(list.rows().size(), 13u);
    EXPECT_EQ(list.rows().back()["eventid"], "B3");
    EXPECT_FALSE(list.footer()->isRefreshing());

    t::pullFooter(list.tableView());
    ASSERT_TRUE(loaded(list, 4));
    EXPECT_EQ(t::toastText(), "没有更多数据");
    EXPECT_EQ(list.rows().size(), 13u);
    // The empty page still counts here, so the number stays at 3; what stops further pull-ups is
    // the ended state.
    EXPECT_EQ(list.pageNo(), 3);
    clearToast();

    t::pullFooter(list.tableView());  // the page after the empty one is never asked for
    t::advance(1);
    // Options and pages 1, 2 and 3 make four; the last pull-up added none.
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_EQ(list.footer()->text(), ui::RefreshView::kNoMoreText);
    EXPECT_EQ(list.rows().size(), 13u);

    t::pullHeader(list.tableView());
    ASSERT_TRUE(loaded(list, 5));
    EXPECT_FALSE(list.pages().ended());  // reloaded: it pages on again
    EXPECT_EQ(server.lastRequest()->path, "/port/fireinmation/demo/GetFireData/1/");
    // Ten rows of A again, not 23: the reloaded page replaces the thirteen rows instead of joining
    // them.
    EXPECT_EQ(values(list.rows(), "eventid"), values(rows(10, "eventid", "A"), "eventid"));
}

// A failed page must not count as read. Were the number left at 2, the next pull-up would skip to
// page 3 and the rows of page 2 would be lost.
TEST_F(FilterListPatternTest, FailedOrUnreadablePagesStepTheNumberBackAndKeepTheRows) {
    struct Case {
        const char* what;
        peers::Reply reply;
        const char* toast;
    };
    // A dropped connection has its own message. An error status, a body that cannot be parsed and
    // a returnStatus that is missing or no list share the other one.
    const std::vector<Case> cases{
        {"connection dropped", peers::Reply::drop(), "网络连接错误"},
        {"server error", peers::Reply::text("busy", "text/plain", 500), "获取数据失败"},
        {"not JSON", peers::Reply::text("<html>oops</html>"), "获取数据失败"},
        {"no returnStatus", peers::Reply::json({{"returnCode", "0"}}), "获取数据失败"},
        {"returnStatus not a list", peers::Reply::json({{"returnStatus", "none"}}), "获取数据失败"},
    };
    routePage(1, rows(10, "eventid", "A"));
    FilterListView& list = open();
    // Two requests are behind us. The increment comes before each use, so the five cases wait for
    // 3 to 7 and the final retry for 8.
    std::size_t seen = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        routePage(2, json());
        server.route("GET", "/port/fireinmation/demo/GetFireData/2/", c.reply);
        t::pullFooter(list.tableView());
        ASSERT_TRUE(loaded(list, ++seen));
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_EQ(list.pageNo(), 1);
        EXPECT_EQ(list.rows().size(), 10u);
        EXPECT_FALSE(list.footer()->isRefreshing());
        // Four cases share one text, so a toast left over from the case before could pass for the
        // next one's.
        clearToast();
    }
    routePage(2, rows(2, "eventid", "B"));
    t::pullFooter(list.tableView());  // the same page again
    ASSERT_TRUE(loaded(list, ++seen));
    EXPECT_EQ(server.lastRequest()->path, "/port/fireinmation/demo/GetFireData/2/");
    // Ten kept rows and the two of page 2: the failures in between neither removed nor doubled a
    // row.
    EXPECT_EQ(list.rows().size(), 12u);
}

// An empty page 1 is a valid answer: the number stays at 1, and the separators go with the rows.
TEST_F(FilterListPatternTest, AnEmptyFirstPageSaysSoAndEmptiesTheList) {
    routePage(1, json::array());
    FilterListView& list = open();
    EXPECT_EQ(t::toastText(), "暂无相关数据");
    EXPECT_TRUE(list.rows().empty());
    EXPECT_EQ(list.pageNo(), 1);
    EXPECT_EQ(list.tableView()->separatorStyle(), ui::TableView::SeparatorStyle::None);
}

TEST_F(FilterListPatternTest, FailedOptionsAskForNoPageAndAreAskedForAgainAtTheNextPullDown) {
    // Success means returnCode is the text "0". An absent code, "1" and the number 0 are all
    // refused, even when options come along with them.
    for (auto reply : {peers::Reply::text("down", "text/plain", 503), peers::Reply::text("not json"),
                       peers::Reply::drop(),
                       // Options, but not under the envelope's success.
                       peers::Reply::json({{"unitbuilding", "甲"}, {"statedesc", "火警"}}),
                       peers::Reply::json({{"returnCode", "1"}, {"returnMsg", ""}, {"unitbuilding", "甲"}}),
                       peers::Reply::json({{"returnCode", 0}, {"unitbuilding", "甲"}})}) {
        // Counting starts afresh for each reply, so one request is the whole expected traffic of a
        // case.
        server.clearRequests();
        server.route("GET", kOptions, reply);
        screen = std::make_shared<FireMonitorViewController>();
        show(screen);
        FilterListView& list = *screen->page(0);
        ASSERT_TRUE(loaded(list, 1));
        EXPECT_TRUE(waitFor([&] { return !list.header()->isRefreshing(); }));
        EXPECT_EQ(t::toastText(), "获取数据失败");
        EXPECT_EQ(paths(), std::vector<std::string>{kOptions});
        // Several of the refused replies did carry 甲, which must not reach the box.
        EXPECT_EQ(list.boxes()[0]->getDataArray(), std::vector<std::string>{"--全部--"});
        clearToast();
        nav->popViewController(false);
        t::pump();
    }
    // Options now answer: the next pull-down asks for them, then page 1.
    server.route("GET", kOptions, peers::Reply::json({{"returnCode", "0"}, {"unitbuilding", "甲"}, {"statedesc", "火警,误报"}}));
    routePage(1, rows(1, "eventid", "A"));
    std::size_t before = server.requestCount();
    // The last attempt uses a new screen, whose first load asks for the options and then for page
    // 1.
    screen = std::make_shared<FireMonitorViewController>();
    show(screen);
    FilterListView& list = *screen->page(0);
    ASSERT_TRUE(loaded(list, before + 2));
    EXPECT_TRUE(list.isCoditionSuccess());
    EXPECT_EQ(list.boxes()[1]->getDataArray(), (std::vector<std::string>{"--全部--", "火警", "误报"}));
}

TEST_F(FilterListPatternTest, QueryIsIgnoredWhileRefreshingAndOtherwiseEmptiesTheListAtOnce) {
    routePage(1, rows(5, "eventid", "A"));
    FilterListView& list = open();
    ui::View* query = t::findByText("查询", &list);
    ASSERT_NE(query, nullptr);

    // While page 1 loads (stalled), a tap does nothing.
    server.route("GET", "/port/fireinmation/demo/GetFireData/1/", peers::Reply::stall(page(rows(2, "eventid", "S"))));
    t::pullHeader(list.tableView());
    // Once the request has arrived with its reply held, the list is surely refreshing when the
    // query is tapped.
    ASSERT_TRUE(requestsArrive(3));
    list.clickAction(query);
    EXPECT_EQ(list.rows().size(), 5u);
    server.release();
    ASSERT_TRUE(waitFor([&] { return list.rows().size() == 2; }));
    // Options, the first page 1 and the stalled one; a query that was merely put off would have
    // made a fourth.
    EXPECT_EQ(server.requestCount(), 3u);

    // Otherwise the list empties at once and page 1 goes out with the choice.
    routePage(1, rows(1, "eventid", "Q"));
    list.boxes()[0]->setComboBoxSelected(1);
    list.clickAction(query);
    // Read straight after the click, with no wait between, so it is the click that emptied the
    // list and not the reply. The equipment screen keeps its rows here.
    EXPECT_TRUE(list.rows().empty());
    ASSERT_TRUE(loaded(list, 4));
    EXPECT_EQ(lastSearch(), "滨江大厦,");
    EXPECT_EQ(values(list.rows(), "eventid"), std::vector<std::string>{"Q1"});
}

TEST_F(FilterListPatternTest, ADelayedNextPageOvertakenByARefreshIsDropped) {
    routePage(1, rows(10, "eventid", "A"));
    FilterListView& list = open();
    // Ten late rows with their own prefix would be easy to see if they were added to the refreshed
    // list.
    server.route("GET", "/port/fireinmation/demo/GetFireData/2/", peers::Reply::stall(page(rows(10, "eventid", "LATE"))));
    t::pullFooter(list.tableView());
    ASSERT_TRUE(requestsArrive(3));
    routePage(1, rows(3, "eventid", "NEW"));
    t::pullHeader(list.tableView());
    // The pull-down ends the footer's refresh at once, without waiting for the overtaken page to
    // answer.
    EXPECT_FALSE(list.footer()->isRefreshing());
    ASSERT_TRUE(loaded(list, 4));
    // Released only after the new page 1 is in. A list that accepted it now would hold 13 rows and
    // move to page 2.
    server.release();
    settle();
    EXPECT_EQ(values(list.rows(), "eventid"), (std::vector<std::string>{"NEW1", "NEW2", "NEW3"}));
    EXPECT_EQ(list.pageNo(), 1);
}

TEST_F(FilterListPatternTest, SegmentSwitchesKeepEachListAndLoadTheHistoryOnce) {
    routePage(1, rows(4, "eventid", "C"));
    server.route("GET", "/port/fireinmation/demo/GetFireConditionHistory", peers::Reply::json({{"returnCode", "0"}, {"unitbuilding", "乙"}}));
    server.route("GET", "/port/fireinmation/demo/GetFireDataHistory/*/", page(rows(2, "eventid", "H")));
    FilterListView& current = open();
    // This choice is left on the first list to see whether it outlives the switches.
    current.boxes()[0]->setComboBoxSelected(1);

    auto* seg = screen->segmentedControl();
    seg->setSelectedSegmentIndex(1);
    // Sent as a control event rather than by calling valueChanged, so the link between the control
    // and the screen is tested too.
    seg->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    ASSERT_TRUE(loaded(*screen->page(1), 4));
    EXPECT_EQ(paths()[2], "/port/fireinmation/demo/GetFireConditionHistory");
    EXPECT_EQ(paths()[3], "/port/fireinmation/demo/GetFireDataHistory/1/");
    EXPECT_EQ(screen->page(1)->rows().size(), 2u);
    EXPECT_EQ(screen->page(1)->superview(), screen->view().get());
    // The hidden list leaves the view tree but the screen still holds it, which is why its rows
    // and its choice can be read below.
    EXPECT_EQ(current.superview(), nullptr);

    seg->setSelectedSegmentIndex(0);
    seg->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    seg->setSelectedSegmentIndex(1);
    seg->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    seg->setSelectedSegmentIndex(0);
    seg->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    requestsArrive(4);
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_EQ(current.rows().size(), 4u);
    EXPECT_EQ(current.boxes()[0]->getComboBoxSelectedItem(), "滨江大厦");
}

TEST_F(FilterListPatternTest, OpeningThePanelMovesAndShrinksTheList) {
    routePage(1, rows(1, "eventid", "A"));
    FilterListView& list = open();
    // Copies taken before the tap, so they keep the closed layout while the views move.
    ui::Rect area = list.listArea()->frame(), table = list.tableView()->frame();
    t::tap(list.toggleView()->toggleButton());
    // The list area goes down by 87 and the table loses the same 87 in height.
    EXPECT_EQ(list.listArea()->frame().y(), area.y() + 87);
    EXPECT_EQ(list.tableView()->frame().height(), table.height() - 87);
    t::tap(list.toggleView()->toggleButton());
    EXPECT_EQ(list.listArea()->frame(), area);
    EXPECT_EQ(list.tableView()->frame(), table);
}

}  // namespace
}  // namespace monitoringtest
