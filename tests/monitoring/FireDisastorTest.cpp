// Fire-disaster records: the whole list, filtered on the device by period
// and unit keyword; "Firetime" is normalised when the reply arrives, so a
// query does not depend on which rows were shown; rows tinted by life cycle;
// a row opens the detail host with the record.
#include "controls/CCLabel.h"
#include "controls/CCRadioGroup.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "units/DisastorDetailView.h"
#include "monitoring/FireDisastorController.h"
#include "monitoring/MonitorFixture.h"
#include "testsupport/Paths.h"
#include "os/DateFormat.h"
#include "ui/TableViewCell.h"
#include "units/CommonDetailShowController.h"

namespace monitoringtest {
namespace {

// LifeCycle is left out of the row, not sent as empty text, when no value is given; the tint test
// uses such a row as its untinted case.
json record(const std::string& unit, const std::string& time, const std::string& lifeCycle = "") {
    json r = {{"Fireunit", unit}, {"Firebuilding", "主楼"}, {"Firetime", time}, {"Recordsstaff", "李明"},
              {"Recordsperson", "2026-12-10 09:00:00"}, {"Burnedarea", "35"}};
    if (!lifeCycle.empty()) r["LifeCycle"] = lifeCycle;
    return r;
}

class FireDisastorTest : public MonitorTest {
protected:
    std::shared_ptr<FireDisastorController> screen;

    void SetUp() override {
        MonitorTest::SetUp();
        // Now: 2026-12-12 12:00:00 local time.
        os::DateFormat::setClock([] { return *os::DateFormat::parse("2026-12-12 12:00:00", os::DateFormat::kDateTime); });
    }
    void TearDown() override {
        // The clock override is not part of the fixture object and would outlive it; handing over
        // an empty function keeps the pinned time out of the tests that follow.
        os::DateFormat::setClock({});
        MonitorTest::TearDown();
    }
    // The route has to be in place before the screen is shown, because showing it sends the
    // request. The wait asks for the request and a header at rest: the request alone would let a
    // test go on before the reply has filled the rows.
    void open(const json& records) {
        server.route("GET", "/port/management/FireDisaster", page(records));
        screen = std::make_shared<FireDisastorController>();
        show(screen);
        ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1 && !screen->header()->isRefreshing(); }));
    }
    // Moves the mark and then calls the screen's handler directly. The period is fixed here, at
    // the moment of choice, and not when the query runs.
    void choose(unsigned index) {
        screen->periodGroup()->checkIndex(index);
        screen->onCheckedChanged(screen->periodGroup(), index);
    }
    void query() { screen->clickAction(t::findByText("查询", screen->view().get())); }
};

TEST_F(FireDisastorTest, SlashedTimesAreNormalisedOnArrivalSoAQueryFindsRowsNeverShown) {
    json records = json::array();
    // These rows fill indexes 0 to 18 and lie outside the month chosen below, so the row at index
    // 19 is the one match and has to be found without having been scrolled to.
    for (int i = 0; i < 19; ++i) records.push_back(record("旧单位" + std::to_string(i), "2025/01/01 08:00:00"));
    records.push_back(record("锦城广场", "2026/12/01 20:15:00"));  // far below the fold
    open(records);
    EXPECT_EQ(server.lastRequest()->query, "name=demo");
    // Checked before any query, which places the change from slashes to dashes at the reply and
    // not in the filter.
    EXPECT_EQ(screen->allRows()[19]["Firetime"], "2026-12-01 20:15:00");

    choose(0);  // 一月
    // Slot 0 holds the period as start and end joined by Φ. One month back from 2026-12-12
    // 12:00:00 is 2026-11-12 12:00:00, and 2026-12-01 20:15:00 falls between them.
    EXPECT_EQ(screen->searchArray()[0], "2026-11-12 12:00:00Φ2026-12-12 12:00:00");
    query();
    EXPECT_EQ(values(screen->shownRows(), "Fireunit"), std::vector<std::string>{"锦城广场"});

    // The detail host shows the tapped, filtered record.
    t::selectRow(screen->tableView(), {0, 0});
    // Lets the push finish before the top controller is read.
    t::advance(0.5);
    auto* host = dynamic_cast<CommonDetailShowController*>(t::topViewController());
    ASSERT_NE(host, nullptr);
    // This number goes with the disaster detail: the host's view is cast to DisastorDetailView
    // below.
    EXPECT_EQ(host->detailView(), 5);
    EXPECT_EQ(t::textOf(host->titleView()), "成灾详情");
    auto* detail = dynamic_cast<DisastorDetailView*>(host->view().get());
    ASSERT_NE(detail, nullptr);
    // The dashed form shows that the detail got the normalised record. Row 0 of the unfiltered
    // list would have been 旧单位0 with a 2025 time.
    EXPECT_NE(t::findByText("2026-12-01 20:15:00", detail), nullptr);
    EXPECT_NE(t::findByText("过火面积(㎡)：", detail), nullptr);
    EXPECT_NE(t::findByText("火灾成灾详情浏览", detail), nullptr);
}

TEST_F(FireDisastorTest, KeywordAndPeriodFilterTogetherAndAPullDownShowsTheWholeList) {
    open(json::array({record("滨江大厦", "2026-12-10 10:00:00"), record("滨江花园", "2026-03-01 10:00:00"),
                      record("锦城广场", "2026-12-11 10:00:00")}));
    query();  // nothing chosen: everything
    EXPECT_EQ(screen->shownRows().size(), 3u);

    t::tap(screen->toggleView()->toggleButton());  // the panel opens
    ASSERT_TRUE(t::typeText(screen->keyWords(), "滨江"));
    t::pressReturn();
    // Slot 1 holds the keyword, next to the period in slot 0.
    EXPECT_EQ(screen->searchArray()[1], "滨江");
    t::advance(0.5);  // the panel and the keyboard come to rest
    t::writeShot(*nav->view(), "monitoring-fire-disasters", 2.0, testsupport::shotsDir());
    query();
    // With no period chosen the keyword filters alone, so the row of March stays in.
    EXPECT_EQ(values(screen->shownRows(), "Fireunit"), (std::vector<std::string>{"滨江大厦", "滨江花园"}));
    // Half a year back from 2026-12-12 is 2026-06-12, so 滨江花园 of 2026-03-01 drops out and 滨江大厦 of
    // 2026-12-10 stays.
    choose(1);  // 半年
    os::DateFormat::setClock([] { return *os::DateFormat::parse("2027-06-01 00:00:00", os::DateFormat::kDateTime); });
    query();    // the period is the one of the choice
    EXPECT_EQ(values(screen->shownRows(), "Fireunit"), std::vector<std::string>{"滨江大厦"});

    t::pullHeader(screen->tableView());
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 2 && !screen->header()->isRefreshing(); }));
    // The reload shows all three rows although keyword and period are still set; the query after
    // it applies both again and is back at one row.
    EXPECT_EQ(screen->shownRows().size(), 3u);
    query();
    EXPECT_EQ(screen->shownRows().size(), 1u);
}

TEST_F(FireDisastorTest, LifeCycleTintsRowsRedBelowZeroAndYellowUpTo89) {
    const std::vector<std::pair<std::string, std::optional<ui::Color>>> cases{
        {"-3", ui::Color::redColor()}, {"1", ui::Color::yellowColor()}, {" 89 ", ui::Color::yellowColor()},
        {"0", std::nullopt},           {"90", std::nullopt},           {" - ", std::nullopt},
        {"-", std::nullopt},           {"", std::nullopt},             {"abc", std::nullopt},
    };
    // The number may have blanks around it, as " 89 " shows. 0 and 90 lie just outside the yellow
    // range, and a lone minus, empty text or letters give no tint instead of counting as a number.
    for (const auto& [text, tint] : cases) EXPECT_EQ(ListTable::lifeCycleTint(text), tint) << text;

    open(json::array({record("甲", "2026-12-01 00:00:00", "-1"), record("乙", "2026-12-01 00:00:00", "45"),
                      record("丙", "2026-12-01 00:00:00")}));
    // Row 0 carries "-1" and row 2 has no LifeCycle key, so a tinted and a plain row are compared
    // in one table.
    auto* first = screen->tableView()->cellForRowAtIndexPath({0, 0});
    auto* third = screen->tableView()->cellForRowAtIndexPath({0, 2});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(first->backgroundColor(), ui::Color::redColor());
    // A row without a tint is painted white, not left without a colour.
    EXPECT_EQ(third->backgroundColor(), ui::Color::whiteColor());
}

TEST_F(FireDisastorTest, TheFilterPanelMovesTheListAndFailuresKeepTheRows) {
    open(json::array({record("甲", "2026-12-01 00:00:00")}));
    // A copy of the frame before the panel opens; both later checks measure against it.
    ui::Rect area = screen->listArea()->frame();
    t::tap(screen->toggleView()->toggleButton());
    // The open panel takes 56 from the top of the list. Moving y down and cutting the height by
    // the same amount leaves the bottom edge where it was.
    EXPECT_EQ(screen->listArea()->frame().y(), area.y() + 56);
    EXPECT_EQ(screen->listArea()->frame().height(), area.height() - 56);
    t::tap(screen->toggleView()->toggleButton());
    EXPECT_EQ(screen->listArea()->frame(), area);

    // A body that is not JSON counts as a failed load: the message shows and the old row stays.
    server.route("GET", "/port/management/FireDisaster", peers::Reply::text("<html/>"));
    t::pullHeader(screen->tableView());
    ASSERT_TRUE(waitFor([] { return t::toastText() == "获取数据失败"; }));
    EXPECT_EQ(screen->shownRows().size(), 1u);
    // The first message has to leave, so that the next text read belongs to the second pull.
    clearToast();
    // An empty list in a good reply is an answer, not a failure, so here the old row does go.
    server.route("GET", "/port/management/FireDisaster", page(json::array()));
    t::pullHeader(screen->tableView());
    ASSERT_TRUE(waitFor([] { return t::toastText() == "暂无相关数据"; }));
    EXPECT_TRUE(screen->shownRows().empty());
}

}  // namespace
}  // namespace monitoringtest
