// The equipment screen: device list and alarm events (an empty page takes
// the page number back; "查询" keeps the rows until page 1 arrives), the
// device record with its four links, and the event record's links.
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/RouteSearchViewController.h"
#include "monitoring/EquipmentEventDetailController.h"
#include "monitoring/EquipmentRunController.h"
#include "monitoring/EquipmentRunDetailController.h"
#include "monitoring/EquipmentRunDetailHisController.h"
#include "monitoring/MonitorFixture.h"
#include "testsupport/Paths.h"
#include "ui/ScrollView.h"
#include "ui/SegmentedControl.h"

namespace monitoringtest {
namespace {

// Drives the equipment screen, its two lists and their records against scripted replies. SetUp
// scripts the options of both segments; a test scripts its pages before it calls open(), because
// showing the screen already sends the options request and page 1. open() goes through the device
// list even when the events are wanted, so an event test starts with four requests counted and
// needs a device page as well. The record tests then tap a row and follow the links, popping back
// between them.
const char* kRunPages = "/port/fireinmation/demo/GetRealtimestatus/";

class EquipmentTest : public MonitorTest {
protected:
    std::shared_ptr<EquipmentRunController> screen;

    void SetUp() override {
        MonitorTest::SetUp();
        // A null option leaves its combo box with the leading entry alone, while a text is split
        // at its commas: two systems make three entries in the second box.
        server.route("GET", "/port/fireinmation/demo/GetRealtimestatusCondition",
                     peers::Reply::json({{"returnCode", "0"}, {"unitbuilding", nullptr}, {"SystemType", "火灾自动报警系统,消防给水系统"}}));
        server.route("GET", "/port/fireinmation/demo/GetmonitorCondition",
                     peers::Reply::json({{"returnCode", "0"}, {"unitbuilding", "滨江大厦"}, {"Informationtype", nullptr},
                                         {"SystemType", "火灾自动报警系统"}}));
    }
    // The screen member keeps the controller alive after open() returns, so the returned list can
    // be used until the next call replaces the screen.
    FilterListView& open(int segment = 0) {
        screen = std::make_shared<EquipmentRunController>();
        show(screen);
        EXPECT_TRUE(loaded(*screen->page(0), 2));
        if (segment == 1) {
            screen->segmentedControl()->setSelectedSegmentIndex(1);
            screen->valueChanged(screen->segmentedControl());
            // Two more requests on top of the device list's two: the events' own options and their
            // page 1.
            EXPECT_TRUE(loaded(*screen->page(1), server.requestCount() + 2));
        }
        return *screen->page(segment);
    }
    // Scripting the same page again takes over from the earlier reply, which lets a test change
    // the answer between two loads.
    void routeRunPage(int n, const json& rows) {
        server.route("GET", kRunPages + std::to_string(n) + "/", page(rows));
    }
    // Gives null when no view carries the tag and also when the tagged view is not a CCLabel.
    static CCLabel* link(RecordScreenController* record, int tag) {
        return dynamic_cast<CCLabel*>(record->scrollView()->viewWithTag(tag));
    }
    // Lets half a second pass for a pushed screen to arrive, then gives null if the top screen is
    // not a T.
    template <class T>
    T* top() {
        t::advance(0.5);
        return dynamic_cast<T*>(t::topViewController());
    }
};

// Here the page number stops at the last page that held rows: an empty page 1 leaves 0, ten rows
// and then an empty page 2 leave 1. The fire list behaves differently and stays on the number of
// the empty page.
TEST_F(EquipmentTest, AnEmptyPageTakesThePageNumberBack) {
    routeRunPage(1, json::array());
    FilterListView& list = open();
    EXPECT_EQ(t::toastText(), "暂无相关数据");
    EXPECT_EQ(list.pageNo(), 0);
    EXPECT_EQ(list.boxes()[0]->getDataArray(), std::vector<std::string>{"--全部单位--"});
    EXPECT_EQ(list.boxes()[1]->getDataArray().size(), 3u);
    clearToast();

    routeRunPage(1, rows(10, "Devicelabel", "D"));
    routeRunPage(2, json::array());
    // The empty page ended the list: a pull-up asks nothing, a pull-down page 1 again.
    std::size_t asked = server.requestCount();
    t::pullFooter(list.tableView());
    // The second gives an unwanted request time to go out before the count is compared.
    t::advance(1);
    EXPECT_EQ(server.requestCount(), asked);
    t::pullHeader(list.tableView());
    ASSERT_TRUE(loaded(list, asked + 1));
    EXPECT_EQ(server.lastRequest()->path, std::string(kRunPages) + "1/");
    EXPECT_EQ(list.rows().size(), 10u);
    t::pullFooter(list.tableView());
    ASSERT_TRUE(loaded(list, asked + 2));
    EXPECT_EQ(t::toastText(), "没有更多数据");
    // Asking for page 2 moved the number on; its empty reply brought it back to 1.
    EXPECT_EQ(list.pageNo(), 1);
    t::pullFooter(list.tableView());  // ended again: nothing asked
    t::advance(1);
    EXPECT_EQ(server.requestCount(), asked + 2);
    EXPECT_EQ(server.lastRequest()->path, std::string(kRunPages) + "2/");
}

TEST_F(EquipmentTest, QueryKeepsTheRowsUntilPageOneArrivesWithTheChoices) {
    routeRunPage(1, rows(4, "Devicelabel", "D"));
    FilterListView& list = open();
    // Entry 0 is the leading "all" entry, so index 2 is the second system, 消防给水系统.
    list.boxes()[1]->setComboBoxSelected(2);
    // The reply is held until release(), which leaves time to look at the list while the request
    // is under way.
    server.route("GET", std::string(kRunPages) + "1/", peers::Reply::stall(page(rows(1, "Devicelabel", "Q"))));
    list.clickAction(t::findByText("查询", &list));
    // Options, the first page 1 and the query's page 1 make three. The wait is for the request's
    // arrival, as its reply is still being held.
    ASSERT_TRUE(requestsArrive(3));
    EXPECT_EQ(list.rows().size(), 4u);
    // The choices are joined by a comma and the leading entry is sent as empty text, so the unit
    // leaves nothing before the comma.
    EXPECT_EQ(lastSearch(), ",消防给水系统");
    server.release();
    ASSERT_TRUE(loaded(list, 3));
    EXPECT_EQ(values(list.rows(), "Devicelabel"), std::vector<std::string>{"Q1"});
}

TEST_F(EquipmentTest, EventsSendTheirThreeChoicesAndKeepTheirStateAcrossSegments) {
    routeRunPage(1, rows(2, "Devicelabel", "D"));
    server.route("GET", "/port/fireinmation/demo/Getmonitor/*/", page(rows(3, "fireno", "N")));
    FilterListView& events = open(1);
    EXPECT_EQ(lastSearch(), ",,");
    EXPECT_EQ(events.boxes()[1]->getDataArray(), std::vector<std::string>{"--全部事件--"});
    events.boxes()[2]->setComboBoxSelected(1);
    t::pullHeader(events.tableView());
    // Four requests from opening plus this page 1: a pull-down does not ask for the options again
    // once they have arrived.
    ASSERT_TRUE(loaded(events, 5));
    EXPECT_EQ(lastSearch(), ",,火灾自动报警系统");
    t::tap(events.toggleView()->toggleButton());
    t::advance(0.5);  // the panel and the keyboard come to rest
    t::writeShot(*nav->view(), "monitoring-events-filter", 2.0, testsupport::shotsDir());
    t::tap(events.toggleView()->toggleButton());

    std::size_t before = server.requestCount();
    screen->segmentedControl()->setSelectedSegmentIndex(0);
    screen->valueChanged(screen->segmentedControl());
    screen->segmentedControl()->setSelectedSegmentIndex(1);
    screen->valueChanged(screen->segmentedControl());
    // A request set off by the switches would have time to show up before the count is compared.
    settle();
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_EQ(screen->page(0)->rows().size(), 2u);
    EXPECT_EQ(events.boxes()[2]->getComboBoxSelectedItem(), "火灾自动报警系统");
}

// The text is split at its commas. Parts beyond the third are dropped, so "1,2,35,7" reads like
// "1,2,35", and missing parts leave their label with nothing after it. Empty text, null, the text
// "<null>" and an absent key give an empty string without labels.
TEST_F(EquipmentTest, ComponentAddressShowsItsThreePartsAndToleratesFewerOrNone) {
    const std::vector<std::pair<json, std::string>> cases{
        {"1,2,35", "机号：1  回路：2  地址：35"},
        {"1,2,35,7", "机号：1  回路：2  地址：35"},
        {"1,2", "机号：1  回路：2  地址："},
        {"7", "机号：7  回路：  地址："},
        {"", ""},
        {nullptr, ""},
        {"<null>", ""},
    };
    for (const auto& [value, shown] : cases)
        EXPECT_EQ(EquipmentRunDetailController::componentAddress({{"componentaddress", value}}), shown) << value;
    EXPECT_EQ(EquipmentRunDetailController::componentAddress(json::object()), "");
}

// The list row holds a label and a status, so the position, plan and address checked here can come
// only from the record reply.
TEST_F(EquipmentTest, TheDeviceRecordReloadsAndOpensEventsRouteAndPlan) {
    routeRunPage(1, json::array({{{"Devicelabel", "SB-001"}, {"DeviceStatus", "正常"}}}));
    json device = {{"Devicelabel", "SB-001"}, {"Devicename", "消防水池液位计"}, {"MonitorData", "2.6m"},
                   {"uniteaddress", "成都市高新区天府大道100号"}, {"Location", "负一层水泵房"},
                   {"Recentevents", "液位低"}, {"componentaddress", "3,1"}, {"Latitude", "30.55"},
                   {"Longitude", "104.06"}, {"Pmturl", "http://127.0.0.1/img/b1.jpg"}, {"FloorPlanX", "10"},
                   {"FloorPlanY", "20"}};
    // This reply and the next are tied to the id SB-001, the Devicelabel of the tapped row.
    server.route("GET", "/port/fireinmation/Realtimestatus/", page(json::array({device})), {{"id", "SB-001"}});
    server.route("GET", "/port/fireinmation/HisRealtimestatus", page(rows(2, "Fireno", "H")), {{"id", "SB-001"}});
    FilterListView& list = open();
    t::selectRow(list.tableView(), {0, 0});
    auto* record = top<EquipmentRunDetailController>();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(waitFor([&] { return !record->record().is_null(); }));
    EXPECT_EQ(t::textOf(record->titleView()), "实时数据基本信息");
    EXPECT_NE(t::findByText("机号：3  回路：1  地址：", record->scrollView()), nullptr);

    t::tap(link(record, EquipmentRunDetailController::MonitorData));  // fetched again
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/port/fireinmation/Realtimestatus/").size() == 2; }));
    // Links are looked up afresh after the reload, so no label pointer from before the second
    // reply is used.
    ASSERT_TRUE(waitFor([&] { return link(record, EquipmentRunDetailController::Location) != nullptr; }));

    t::tap(link(record, EquipmentRunDetailController::UnitAddress));
    auto* route = top<RouteSearchViewController>();
    ASSERT_NE(route, nullptr);
    // The position arrives as the text "30.55" and reaches the route screen as a number.
    EXPECT_DOUBLE_EQ(route->latitude(), 30.55);
    nav->popViewController(false);
    t::pump();

    t::tap(link(record, EquipmentRunDetailController::Location));
    auto* plan = top<CommonLocalLocaionController>();
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->url(), "http://127.0.0.1/img/b1.jpg");
    nav->popViewController(false);
    t::pump();

    t::tap(record->toggleView()->toggleButton());
    record->linkClickAction(link(record, EquipmentRunDetailController::RecentEvents));  // below the fold
    auto* events = top<EquipmentRunDetailHisController>();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->deviceLabel(), "SB-001");
    ASSERT_TRUE(waitFor([&] { return events->shownRows().size() == 2; }));
    EXPECT_EQ(t::textOf(events->titleView()), "设备近一月运行事件");
}

TEST_F(EquipmentTest, TheEventRecordRoutesToTheListRowAndShowsThePlanOfTheRecord) {
    // open() passes through the device list first, so it gets a page too, though its rows play no
    // part here.
    routeRunPage(1, json::array());
    // The row and the record disagree on the position, 30.1 and 104.2 against 0 and 0, so the
    // route check shows which one was used.
    json row = {{"fireno", "SJ-7"}, {"fLatitude", "30.1"}, {"fLongitude", "104.2"}};
    server.route("GET", "/port/fireinmation/demo/Getmonitor/*/", page(json::array({row})));
    json event = {{"fireno", "SJ-7"}, {"uniteaddress", "锦城广场"}, {"location", "3F 走廊"},
                  {"componentaddress", "1,2,3"}, {"pmturl", "http://127.0.0.1/img/3f.jpg"},
                  {"FloorPlanX", "5"}, {"FloorPlanY", "6"}, {"fLatitude", "0"}, {"fLongitude", "0"}};
    server.route("GET", "/port/fireinmation/SJ-7/monitor", page(json::array({event})));
    FilterListView& events = open(1);
    t::selectRow(events.tableView(), {0, 0});
    auto* record = top<EquipmentEventDetailController>();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(waitFor([&] { return !record->record().is_null(); }));
    EXPECT_EQ(t::textOf(record->titleView()), "事件基本信息");
    // Subviews come as label and value in turn, so index 1 is the first value. Unlike the device
    // record, the address is not split into its parts.
    EXPECT_EQ(t::textOf(record->toggleView()->getSubView()->subviews()[1].get()), "1,2,3");  // shown as it is

    t::tap(link(record, EquipmentEventDetailController::UnitAddress));
    auto* route = top<RouteSearchViewController>();
    ASSERT_NE(route, nullptr);
    EXPECT_DOUBLE_EQ(route->latitude(), 30.1);
    EXPECT_DOUBLE_EQ(route->longitude(), 104.2);
    nav->popViewController(false);
    t::pump();
    t::tap(link(record, EquipmentEventDetailController::Location));
    auto* plan = top<CommonLocalLocaionController>();
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->url(), "http://127.0.0.1/img/3f.jpg");
    EXPECT_EQ(plan->flatY(), std::optional<std::string>("6"));
}

}  // namespace
}  // namespace monitoringtest
