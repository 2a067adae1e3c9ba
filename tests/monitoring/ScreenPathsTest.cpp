// Each list screen's exact server paths (case-sensitive, per type), its
// first "search" text, and the request its first row's record makes.
#include "monitoring/EquipmentRunController.h"
#include "monitoring/FaultMonitorViewController.h"
#include "monitoring/FireMonitorViewController.h"
#include "monitoring/MonitorFixture.h"
#include "ui/SegmentedControl.h"

namespace monitoringtest {
namespace {

// One row that names a record in every screen's key.
const json kPathRow = {{"eventid", "E1"}, {"faultno", "F1"}, {"Devicelabel", "D1"}, {"fireno", "N1"}};

// What one list screen is expected to ask. The screen is given as a function, because the table is
// built before the app has been launched and a controller must be made inside the running test.
struct Case {
    const char* name;
    std::function<std::shared_ptr<FilterListSegmentsController>()> make;
    int segment;
    const char* options;
    const char* page1;
    const char* search;
    const char* record;       // path of the first row's record
    const char* recordQuery;  // its raw query
};
// Found by googletest through the argument's type; a failing case then prints its name instead of
// the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ScreenPathsTest : public MonitorTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        // One route answers whatever is asked, so a wrong path still gets a reply and shows up in
        // the comparison below instead of as a timeout. The option requests are told apart by
        // "Condition" in their path and get an empty list.
        server.route("GET", "*", [](const peers::RecordedRequest& r) {
            if (r.path.find("Condition") != std::string::npos)
                return peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array()}});
            // Pages and records get the same row. Its keys hold different ids (E1, F1, D1, N1), so
            // a screen that reads the wrong key asks for a visibly wrong record.
            return page(json::array({kPathRow}));
        });
    }
};

TEST_P(ScreenPathsTest, AsksForItsOptionsPagesAndRecordsOnTheirOwnPaths) {
    const Case& c = GetParam();
    auto screen = c.make();
    show(screen);
    if (c.segment) {
        // Showing the screen loads segment 0 first, with its options and page 1. Those two
        // requests must be in before they are cleared, or they would be counted with those of the
        // other segment.
        ASSERT_TRUE(loaded(*screen->page(0), 2));
        server.clearRequests();
        screen->segmentedControl()->setSelectedSegmentIndex(c.segment);
        // The handler receives the control and not an index, so the new index has to be set before
        // it is called.
        screen->valueChanged(screen->segmentedControl());
    }
    FilterListView& list = *screen->page(c.segment);
    ASSERT_TRUE(loaded(list, 2));
    auto seen = server.requests();
    // Options come first and page 1 second; the checks below rely on that order.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, c.options);
    // The options request has no query at all: the account is part of the path.
    EXPECT_EQ(seen[0].query, "");
    EXPECT_EQ(seen[1].path, c.page1);
    EXPECT_EQ(seen[1].param("search"), c.search);
    ASSERT_EQ(list.rows().size(), 1u);

    t::selectRow(list.tableView(), {0, 0});
    // Two requests filled the list, so the third is the record asked for by the tap.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 3; }));
    EXPECT_EQ(server.lastRequest()->path, c.record);
    EXPECT_EQ(server.lastRequest()->query, c.recordQuery);
}

// The commas in the search text are one fewer than the filter fields: "," is two empty fields,
// ",," three. EquipmentState passes its id in the query where the others have it in the path. The
// upper and lower case in the paths is uneven and must be kept as it is.
const Case kCases[] = {
    {"FireCurrent", [] { return std::make_shared<FireMonitorViewController>(); }, 0,
     "/port/fireinmation/demo/GetFireCondition", "/port/fireinmation/demo/GetFireData/1/", ",",
     "/port/fireinmation/E1/FireData", ""},
    {"FireHistory", [] { return std::make_shared<FireMonitorViewController>(); }, 1,
     "/port/fireinmation/demo/GetFireConditionHistory", "/port/fireinmation/demo/GetFireDataHistory/1/", ",",
     "/port/fireinmation/E1/FireDataHistory", ""},
    {"FaultCurrent", [] { return std::make_shared<FaultMonitorViewController>(); }, 0,
     "/port/fireinmation/demo/GetfirefaultCondition", "/port/fireinmation/demo/Getfirefault/1/", ",",
     "/port/fireinmation/F1/firefault", ""},
    {"FaultHistory", [] { return std::make_shared<FaultMonitorViewController>(); }, 1,
     "/port/fireinmation/demo/GetFirefaultConditionHistory", "/port/fireinmation/demo/GetFirefaultHistory/1/", ",",
     "/port/fireinmation/F1/FirefaultHistory", ""},
    {"EquipmentState", [] { return std::make_shared<EquipmentRunController>(); }, 0,
     "/port/fireinmation/demo/GetRealtimestatusCondition", "/port/fireinmation/demo/GetRealtimestatus/1/", ",",
     "/port/fireinmation/Realtimestatus/", "id=D1"},
    {"AlarmEvents", [] { return std::make_shared<EquipmentRunController>(); }, 1,
     "/port/fireinmation/demo/GetmonitorCondition", "/port/fireinmation/demo/Getmonitor/1/", ",,",
     "/port/fireinmation/N1/monitor", ""},
};

// The name becomes the last part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Screens, ScreenPathsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace monitoringtest
