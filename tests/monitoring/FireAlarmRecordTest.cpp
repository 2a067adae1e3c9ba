// The fire-alarm record screen: its request, its rows, its links and its
// failures, opened from a row of the list.
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/RouteSearchViewController.h"
#include "monitoring/FaultInfoViewController.h"
#include "monitoring/FaultMonitorViewController.h"
#include "monitoring/FireMonitorInfoController.h"
#include "monitoring/FireMonitorViewController.h"
#include "monitoring/MonitorFixture.h"
#include "testsupport/Paths.h"
#include "ui/ScrollView.h"
#include "ui/SegmentedControl.h"
#include "units/CommonDetailShowController.h"

namespace monitoringtest {
namespace {

// Opens a fire-alarm record from a list row, in its current and its history form, and checks the
// request, the rows shown, the links and the failure messages. kRow and alarmRecord() describe the
// same alarm but give different positions, so a test can tell which of the two a link uses.
// openRecord() does the shared work from scripting the routes to tapping the row, and returns once
// the loading notice has gone, whether or not a record came. The last test runs the fault screen
// through the same steps on the plain fixture.
const json kRow = {{"eventid", "HJ 2026/001"}, {"statedesc", "火警"}, {"orgname", "滨江大厦"},
                   {"doccurtime", "2026-12-01 08:30:00"}, {"fLatitude", "30.6700"}, {"fLongitude", 104.08}};

// Holds both a null value and the text "<null>", two ways a field can arrive without content. The
// first test also looks for the dump of this object in the console output.
json alarmRecord() {
    return {{"eventid", "HJ 2026/001"},       {"statedesc", "火警"},
            {"dreceivetime", "2026-12-01 08:30:00"}, {"RecentTime", "2026-12-01 08:35:00"},
            {"Alarmtimes", "3"},              {"valarmsourcetext", "烟感探测器"},
            {"DeviceName", "点型感烟探测器"}, {"orgname", "滨江大厦"},
            {"Unitaddress", "成都市锦江区滨江东路9号"}, {"sitename", "A座"},
            {"floornum", "12"},               {"location", "1203会议室"},
            {"deviceaddress", "1-2-35"},      {"Monitortype", "烟雾"},
            {"MonitorData", nullptr},         {"Monitorstandards", "<null>"},
            {"Confirmexplain", "真实火警"},   {"Confirmtime", "2026-12-01 08:40:00"},
            {"pmturl", "http://127.0.0.1/img/plan.jpg"}, {"FloorPlanX", "120"},
            {"FloorPlanY", "88"},             {"Tag", "TAG-0099"},
            {"fLatitude", "1.0"},             {"fLongitude", "2.0"}};
}

class FireAlarmRecordTest : public MonitorTest {
protected:
    std::shared_ptr<FireMonitorViewController> screen;

    // Opens the list of the type with one row and taps it; the record reply is scripted.
    FireMonitorInfoController* openRecord(int type, peers::Reply recordReply) {
        // type is at once the segment, the page index and the choice of routes: 0 is current and 1
        // is history, whose three paths all end in "History" or carry it before the page number.
        const std::string suffix = type == 1 ? "History" : "";
        server.route("GET", "/port/fireinmation/demo/GetFireCondition" + suffix, peers::Reply::json({{"returnCode", "0"}}));
        server.route("GET", "/port/fireinmation/demo/GetFireData" + suffix + "/*/", page(json::array({kRow})));
        // The star stands for the event id, so the route answers whatever id the row passes on.
        server.route("GET", "/port/fireinmation/*/FireData" + suffix, recordReply);
        screen = std::make_shared<FireMonitorViewController>();
        show(screen);
        if (type == 1) {
            screen->segmentedControl()->setSelectedSegmentIndex(1);
            screen->valueChanged(screen->segmentedControl());
        }
        FilterListView& list = *screen->page(type);
        EXPECT_TRUE(loaded(list, 2));
        t::selectRow(list.tableView(), {0, 0});
        t::advance(0.5);
        auto* record = dynamic_cast<FireMonitorInfoController*>(t::topViewController());
        // The function returns a value, so it cannot use an ASSERT. A wrong screen comes back as
        // null and the callers stop on it.
        EXPECT_NE(record, nullptr);
        // The request is waited for before the notice. The other way round, the notice could be
        // found absent simply because loading had not begun.
        EXPECT_TRUE(waitFor([&] { return !server.requestsTo("/port/fireinmation/*/FireData" + suffix).empty(); }));
        EXPECT_TRUE(waitFor([] { return t::findByText("正在获取数据...") == nullptr; }));
        return record;
    }
    static std::vector<std::string> texts(ui::View* root) { return t::visibleTexts(root); }
    // Also tells a link from plain text: a field shown without a link gives null here.
    static CCLabel* link(FireMonitorInfoController* record, int tag) {
        return dynamic_cast<CCLabel*>(record->scrollView()->viewWithTag(tag));
    }
};

TEST_F(FireAlarmRecordTest, ACurrentRecordShowsItsRowsAndItsLinksOpenThePlanAndTheRoute) {
    ::testing::internal::CaptureStdout();
    auto* record = openRecord(0, page(json::array({alarmRecord()})));
    // Ends the capture. It had to span the whole of openRecord, as the record arrives while that
    // function waits.
    std::string console = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(record, nullptr);
    // The alarm record is written to the console when it arrives.
    EXPECT_NE(console.find(alarmRecord().dump()), std::string::npos) << console;
    // The lists' own requests run on other connections, so look the record's up by its path.
    auto records = server.requestsTo("/port/fireinmation/*/FireData");
    ASSERT_EQ(records.size(), 1u);
    const auto& req = records.back();
    // path is the decoded form and target the one sent. The id holds a space and a slash; sent
    // unescaped, the slash would cut it into two path parts.
    EXPECT_EQ(req.path, "/port/fireinmation/HJ 2026/001/FireData");
    EXPECT_NE(req.target.find("HJ%202026%2F001"), std::string::npos);  // the id is one escaped path part
    EXPECT_EQ(req.query, "");
    EXPECT_EQ(t::textOf(record->titleView()), "火警详情");

    auto shown = texts(record->scrollView());
    for (const char* s : {"报警序号：", "HJ 2026/001", "首次时间：", "烟感探测器", "部件名称：", "点型感烟探测器",
                          "楼层：", "12", "点击查看报警部件信息"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), s), shown.end()) << s;
    EXPECT_EQ(link(record, FireMonitorInfoController::ComponentName), nullptr);  // plain text on current records
    // A null link would be dereferenced on the next line, so the test stops here instead.
    ASSERT_NE(link(record, FireMonitorInfoController::Location), nullptr);
    EXPECT_EQ(link(record, FireMonitorInfoController::Location)->getLinkText(), "1203会议室");
    EXPECT_EQ(record->toggleView()->getSubView()->subviews().size(), 8u);  // four pairs
    t::writeShot(*nav->view(), "monitoring-fire-record", 2.0, testsupport::shotsDir());

    t::tap(link(record, FireMonitorInfoController::Location));
    t::advance(0.5);
    auto* plan = dynamic_cast<CommonLocalLocaionController*>(t::topViewController());
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->url(), "http://127.0.0.1/img/plan.jpg");
    // The plan's coordinates are passed on as the record's text, not turned into numbers.
    EXPECT_EQ(plan->flatX(), std::optional<std::string>("120"));
    EXPECT_EQ(plan->flatY(), std::optional<std::string>("88"));
    // Back to the record without animation, so the next link is tapped on the screen that owns it.
    nav->popViewController(false);
    t::pump();

    // The route goes to the list row's position, not the record's, and slides in without animation.
    t::tap(link(record, FireMonitorInfoController::UnitAddress));
    t::pump();
    auto* route = dynamic_cast<RouteSearchViewController*>(t::topViewController());
    ASSERT_NE(route, nullptr);
    // The row gives the latitude as the text "30.6700" and the longitude as the number 104.08;
    // both forms are accepted. The record's 1.0 and 2.0 would fail here.
    EXPECT_DOUBLE_EQ(route->latitude(), 30.67);
    EXPECT_DOUBLE_EQ(route->longitude(), 104.08);
}

// Two things set history records apart from current ones: the component name is a link, and the
// second group has two more pairs for the confirmation.
TEST_F(FireAlarmRecordTest, AHistoryRecordLinksTheComponentToTheFacilityDetailAndShowsTheConfirmation) {
    auto* record = openRecord(1, page(json::array({alarmRecord()})));
    ASSERT_NE(record, nullptr);
    auto records = server.requestsTo("/port/fireinmation/*/FireDataHistory");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.back().path, "/port/fireinmation/HJ 2026/001/FireDataHistory");
    // The group can be read before it is opened; its subviews are there while it is closed.
    const auto& group = record->toggleView()->getSubView()->subviews();
    ASSERT_EQ(group.size(), 12u);  // six pairs, the confirmation last
    // Labels sit at even and values at odd indexes, so the fifth pair is 8 and 9 and the sixth 10
    // and 11.
    EXPECT_EQ(t::textOf(group[8].get()), "确认结果：");
    EXPECT_EQ(t::textOf(group[9].get()), "真实火警");
    EXPECT_EQ(t::textOf(group[10].get()), "确认时间：");

    // The second group opens below the bar and the page grows to its end.
    std::int64_t closed = record->topHeight();
    EXPECT_EQ(record->scrollView()->contentSize().height, static_cast<double>(closed));
    t::tap(record->toggleView()->toggleButton());
    double groupHeight = record->toggleView()->getSubView()->frame().height();
    // The opened page is the closed height plus the group's own height, which is read after the
    // tap that opens it.
    EXPECT_DOUBLE_EQ(record->scrollView()->contentSize().height, static_cast<double>(closed) + groupHeight);
    t::tap(record->toggleView()->toggleButton());
    // Closing gives back exactly the first height, so repeated taps do not let the page grow.
    EXPECT_EQ(record->scrollView()->contentSize().height, static_cast<double>(closed));

    t::tap(link(record, FireMonitorInfoController::ComponentName));
    t::advance(0.5);
    auto* host = dynamic_cast<CommonDetailShowController*>(t::topViewController());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->detailView(), 3);
    // The facility screen is given the tag alone, with none of the record's other fields.
    EXPECT_EQ(host->mDict(), (json{{"Tag", "TAG-0099"}}));
    EXPECT_EQ(t::textOf(host->titleView()), "消防设施详情");
}

// The record screen opens in all four cases; what differs is the message, and the page stays
// without text.
TEST_F(FireAlarmRecordTest, ARecordReplyWithoutARecordLeavesAnEmptyPageAndSaysWhy) {
    struct Case {
        const char* what;
        peers::Reply reply;
        const char* toast;
    };
    const std::vector<Case> cases{
        {"empty returnStatus", page(json::array()), "获取数据失败"},
        {"no returnStatus", peers::Reply::json({{"returnCode", "0"}}), "获取数据失败"},
        {"not JSON", peers::Reply::text("Service Unavailable"), "获取数据失败"},
        {"connection dropped", peers::Reply::drop(), "网络连接错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // openRecord waits until a record request has been seen. One left from the case before
        // would end that wait at once.
        server.clearRequests();
        auto* record = openRecord(0, c.reply);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(waitFor([&] { return t::toastText() == c.toast; }));
        EXPECT_TRUE(record->scrollView()->subviews().empty() ||
                    t::visibleTexts(record->scrollView()).empty());
        // Leaves the record and its list together, so the next case starts from the same place.
        nav->popToRootViewController(false);
        // Three cases expect the same text, so an old toast would satisfy the next case's wait.
        clearToast();
    }
}

// Faults are built on the same record: their option key, and a history
// fault's component opens the facility of its tag.
TEST_F(MonitorTest, FaultTypesComeFromTheirOwnKeyAndAHistoryFaultLinksItsFacility) {
    // The reply carries both statedesc and faulttype. The box must list the latter, so 火警 showing
    // up would mean the wrong key was read.
    server.route("GET", "/port/fireinmation/demo/GetfirefaultCondition",
                 peers::Reply::json({{"returnCode", "0"}, {"unitbuilding", "滨江大厦"}, {"statedesc", "火警"},
                                     {"faulttype", "主电故障,线路断路"}}));
    // The current list needs no rows: the test takes its options and moves on to the history.
    server.route("GET", "/port/fireinmation/demo/Getfirefault/*/", page(json::array()));
    server.route("GET", "/port/fireinmation/demo/GetFirefaultConditionHistory", peers::Reply::json({{"returnCode", "0"}}));
    server.route("GET", "/port/fireinmation/demo/GetFirefaultHistory/*/", page(json::array({{{"faultno", "GZ-9"}}})));
    // The record's path is made from the row's faultno, as the alarm's is from its eventid.
    server.route("GET", "/port/fireinmation/GZ-9/FirefaultHistory",
                 page(json::array({{{"faultno", "GZ-9"}, {"DeviceName", "主机"}, {"Tag", "T-9"}}})));
    auto screen = std::make_shared<FaultMonitorViewController>();
    show(screen);
    ASSERT_TRUE(loaded(*screen->page(0), 2));
    EXPECT_EQ(screen->page(0)->boxes()[1]->getDataArray(), (std::vector<std::string>{"--全部--", "主电故障", "线路断路"}));

    screen->segmentedControl()->setSelectedSegmentIndex(1);
    screen->valueChanged(screen->segmentedControl());
    // Two requests for each segment, options and page 1, make four.
    ASSERT_TRUE(loaded(*screen->page(1), 4));
    t::selectRow(screen->page(1)->tableView(), {0, 0});
    t::advance(0.5);
    auto* record = dynamic_cast<FaultInfoViewController*>(t::topViewController());
    ASSERT_NE(record, nullptr);
    // The component link below depends on the record's data, so the test waits for the reply
    // before looking it up.
    ASSERT_TRUE(waitFor([&] { return !record->record().is_null(); }));
    EXPECT_EQ(t::textOf(record->titleView()), "故障详情");
    t::tap(dynamic_cast<CCLabel*>(record->scrollView()->viewWithTag(FaultInfoViewController::ComponentName)));
    t::advance(0.5);
    auto* host = dynamic_cast<CommonDetailShowController*>(t::topViewController());
    ASSERT_NE(host, nullptr);
    // The list row holds just the fault number, so this tag can come only from the record.
    EXPECT_EQ(host->mDict(), (json{{"Tag", "T-9"}}));
}

}  // namespace
}  // namespace monitoringtest
