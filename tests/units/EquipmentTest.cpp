// The facilities tab and the component list of a floor plan: one list in two
// configurations, with its requests, counters, paging and life-cycle colours.
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "testsupport/Paths.h"
#include "ui/Screen.h"
#include "ui/TableViewCell.h"
#include "units/CommonDetailShowController.h"
#include "units/ComponentDetailView.h"
#include "units/ComponentListController.h"
#include "units/EquipmentDetailView.h"
#include "units/NetworkEquipmentView.h"
#include "UnitsFixture.h"

#include <functional>

namespace unitstest {
namespace {

// One configuration of the shared list, given to each test as its parameter. It holds what differs
// between the two: the request paths, the query parameters sent along, the expected "Search"
// strings and the option rows. The detail number does double duty: open() takes 3 to mean the
// unit's tab and other values to mean the component screen, and the row test expects the detail
// host to carry the same number.
struct Kind {
    std::string name;
    // A page number goes between the common prefix and pagePath, so page 1 of kUnit is
    // /port/management/NetworkingUnits/1/Equipment.
    std::string optionPath, pagePath;  // pagePath without the page
    std::vector<std::pair<std::string, std::string>> params;
    // "Search" is one comma-separated string whose fields are told apart by position alone, so an
    // unused field still keeps its comma. For kUnit there are seven fields: index 4 is the life
    // cycle, 5 the scanned tag and 6 the keyword.
    std::string nothing, afterScan, typedAfterScan;  // "Search" texts
    json options;
    int detail;
};

// The unit name holds a slash, a space and an ampersand, so it comes back intact only if it was
// escaped in the query. open() repeats the name as a literal and the two must stay equal.
const Kind kUnit{"facilities",
                 "/port/management/NetworkingUnits/Equipment",
                 "/Equipment",
                 {{"Unitname", "U/1 &"}},
                 ",,,,,,",
                 ",,,,0,T/1 #&,",
                 ",,,,0,,探测 器",
                 json::array({{{"SystemType", "火灾自动报警系统"}, {"Name", "探测器"}, {"Building", "A座"}, {"Floor", "1"}},
                              {{"SystemType", "消火栓系统"}, {"Name", "探测器"}, {"Building", "A座"}}}),
                 3};
// The plan's "Search" has five fields: the life cycle at index 2, the tag at 3 and the keyword at
// 4. Both params must match the BuildingNo and Planeno that open() puts in the dictionary;
// BuildingNo is sent as Unitname.
const Kind kPlan{"components",
                 "/port/management/NetworkingUnits/FloorPlan",
                 "/FloorPlan",
                 {{"Unitname", "B/1"}, {"Planeno", "P 1"}},
                 ",,,,",
                 ",,0,T/1 #&,",
                 ",,0,,探测 器",
                 json::array({{{"Belongssystem", "火灾自动报警系统"}, {"Componentname", "探测器"}},
                              {{"Belongssystem", "消火栓系统"}, {"Componentname", "按钮"}}}),
                 4};

class EquipmentTest : public UnitsTest, public ::testing::WithParamInterface<Kind> {
protected:
    std::shared_ptr<ComponentListController> componentScreen;
    std::shared_ptr<NetworkEquipmentView> tabView;
    std::shared_ptr<ui::ViewController> holder;

    // Opens the list with the option reply given (the kind's own by default)
    // and waits for that many requests.
    NetworkEquipmentView& open(std::optional<json> options = std::nullopt, std::size_t requests = 2) {
        const Kind& k = GetParam();
        // The route has to stand before the screen is shown, because showing it already sends the
        // option request.
        server.route("GET", k.optionPath, page(options.value_or(k.options)));
        if (k.detail == 3) {
            // The tab, as the unit record hosts it.
            holder = std::make_shared<ui::ViewController>();
            show(holder);
            const ui::Rect s = ui::Screen::mainBounds();
            tabView = NetworkEquipmentView::forUnit(ui::Rect(0, 0, s.width(), s.height() - 44), "U/1 &");
            // The list is given a bare pointer to its controller, so the fixture holds the shared
            // pointer to it for the length of the test.
            tabView->setController(holder.get());
            holder->view()->addSubview(tabView);
            t::pump();
        } else {
            componentScreen = std::make_shared<ComponentListController>();
            componentScreen->setMDict({{"BuildingNo", "B/1"}, {"Planeno", "P 1"}, {"Planearea", "A座1层"}});
            show(componentScreen);
        }
        // A test sets just one of the two pointers, so a filled tabView is enough to tell which
        // list was opened.
        NetworkEquipmentView& list = tabView ? *tabView : *componentScreen->list();
        // EXPECT is used because ASSERT needs a function that returns void; a failed load is
        // reported and the test runs on with the list.
        EXPECT_TRUE(loaded(list, requests));
        return list;
    }
    // Sets the reply for page n. The counters are merged in at the top level, beside returnCode,
    // not inside the rows. Null rows leave returnStatus out altogether, which the list treats as a
    // failure, unlike an empty array.
    void routePage(int n, json rows, json counters = {{"TotalCount", "15"}, {"Matureness", "4"}, {"ExpriedCount", "3"}}) {
        json reply = {{"returnCode", "0"}};
        if (!rows.is_null()) reply["returnStatus"] = std::move(rows);
        reply.update(counters);
        server.route("GET", "/port/management/NetworkingUnits/" + std::to_string(n) + GetParam().pagePath,
                     peers::Reply::json(reply));
    }
    // Each row carries the keys of both configurations, Name with Componentname and Tag with
    // ComponentTag, so the same rows serve either list.
    static json items(int n, const std::string& prefix, const std::string& life = "100") {
        json out = json::array();
        for (int i = 0; i < n; ++i)
            out.push_back({{"Name", prefix + std::to_string(i)}, {"Componentname", prefix + std::to_string(i)},
                           {"LifeCycle", life}, {"Tag", "T" + std::to_string(i)}, {"ComponentTag", "C" + std::to_string(i)}});
        return out;
    }
    static std::vector<std::string> counters(NetworkEquipmentView& list) {
        std::vector<std::string> out;
        for (const auto& l : list.counterLabels()) out.push_back(l->text());
        return out;
    }
};

TEST_P(EquipmentTest, OptionsThenPagesWithTheSearchPositionsAsTheUserLeftThem) {
    const Kind& k = GetParam();
    routePage(1, items(3, "P"));
    NetworkEquipmentView& list = open();
    // The options are the first request and page 1 the second, which is why one is read by index
    // and the other as the last.
    auto options = server.requests()[0];
    EXPECT_EQ(options.path, k.optionPath);
    for (const auto& [name, value] : k.params) EXPECT_EQ(options.param(name), value) << name;
    EXPECT_FALSE(options.hasParam("Search"));
    EXPECT_EQ(list.boxes()[0]->getDataArray(), (std::vector<std::string>{"--全部系统类型--", "火灾自动报警系统", "消火栓系统"}));
    EXPECT_EQ(list.boxes().back()->getDataArray(), (std::vector<std::string>{"--全部--", "即将过期", "已过期"}));

    auto page1 = server.lastRequest();
    EXPECT_EQ(page1->path, "/port/management/NetworkingUnits/1" + k.pagePath);
    for (const auto& [name, value] : k.params) EXPECT_EQ(page1->param(name), value) << name;
    EXPECT_EQ(page1->param("Search"), k.nothing);  // the life cycle empty until touched
    EXPECT_EQ(counters(list), (std::vector<std::string>{"总数：15", "即将过期数：4", "已过期数：3"}));

    // A scan resets every drop-down (the life cycle reports "0") and loads page 1 for the tag.
    list.boxes()[0]->setComboBoxSelected(1);
    openPanel(list);
    ASSERT_TRUE(t::tap(t::findByText("扫描", &list)));
    t::advance(0.6);
    ASSERT_TRUE(scan(list, "T/1 #&"));
    ASSERT_TRUE(loaded(list, 3));
    EXPECT_EQ(server.lastRequest()->param("Search"), k.afterScan);
    EXPECT_EQ(list.keyWords()->text(), "T/1 #&");

    // A keyword typed after the scan clears the tag.
    t::tap(list.keyWords());
    // The field still shows the scanned text here. It is emptied so that the typed keyword stands
    // alone in it.
    list.keyWords()->setText("");  // the clear button
    t::typeText(list.keyWords(), "探测 器");
    ASSERT_TRUE(t::tap(t::findByText("查询", &list)));
    ASSERT_TRUE(loaded(list, 4));
    // The life cycle stays "0" because no drop-down was touched since the scan reset them; just
    // the tag and keyword fields change.
    EXPECT_EQ(server.lastRequest()->param("Search"), k.typedAfterScan);
    EXPECT_EQ(server.requestsTo(k.optionPath).size(), 1u);  // the options are not asked again
}

TEST_P(EquipmentTest, AnEmptyPageKeepsItsNumberAFailureStepsBackAndTheCountersFollowTheLastReply) {
    routePage(1, items(10, "A"));
    NetworkEquipmentView& list = open();
    struct Case {
        std::function<void()> route;  // page 2's reply
        std::string toast;
        std::int64_t pageNo;
        std::vector<std::string> counters;
    };
    // The order matters. The failure puts the page back to 1, so the second case asks for page 2
    // again; run the other way round, the empty page would end the list and the failing reply
    // would not be fetched.
    const Case cases[] = {
        // No rows at all: the page steps back, the counters still follow.
        {[&] { routePage(2, nullptr, {{"TotalCount", "9"}, {"Matureness", "8"}, {"ExpriedCount", "7"}}); },
         "获取数据失败", 1, {"总数：9", "即将过期数：8", "已过期数：7"}},
        {[&] { routePage(2, json::array(), {{"TotalCount", "10"}, {"Matureness", "2"}, {"ExpriedCount", "1"}}); },
         "没有更多数据", 2, {"总数：10", "即将过期数：2", "已过期数：1"}},
    };
    // open() has used two requests, so the cases expect totals of 3 and 4, and n is left at 4 for
    // the check after the loop.
    std::size_t n = 2;
    for (const auto& c : cases) {
        clearToast();
        c.route();
        t::pullFooter(list.tableView());
        ASSERT_TRUE(loaded(list, ++n));
        EXPECT_EQ(server.lastRequest()->path, "/port/management/NetworkingUnits/2" + GetParam().pagePath);
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_EQ(list.pageNo(), c.pageNo);
        EXPECT_EQ(counters(list), c.counters);
        EXPECT_EQ(list.rows().size(), 10u);
    }
    // The empty page ended the list: no pull-up asks again.
    t::pullFooter(list.tableView());
    t::advance(1);
    EXPECT_EQ(server.requestCount(), n);
}

TEST_P(EquipmentTest, UntilTheOptionsAreKnownEveryPullAsksForThemFirst) {
    const Kind& k = GetParam();
    routePage(1, items(3, "P"));
    // Page 2 has an answer too, so a pull that went on to it by mistake would show up in the paths
    // and the page number.
    routePage(2, items(3, "Q"));
    // No options yet: no page is asked for.
    NetworkEquipmentView& list = open(json::array(), 1);
    t::pump();
    EXPECT_EQ(paths(), std::vector<std::string>{k.optionPath});
    EXPECT_EQ(t::toastText(), "暂无相关数据");
    EXPECT_TRUE(list.rows().empty());

    // A pull-up asks for the options again and, once they are in, for page 1.
    server.route("GET", k.optionPath, page(k.options));
    t::pullFooter(list.tableView());
    ASSERT_TRUE(loaded(list, 3));
    ASSERT_TRUE(t::pumpUntil([&] { return list.rows().size() == 3; }));
    EXPECT_TRUE(loaded(list, 3));
    const std::vector<std::string> expected{k.optionPath, k.optionPath,
                                            "/port/management/NetworkingUnits/1" + k.pagePath};
    // The whole sequence is compared in order, so an extra page request or one sent ahead of the
    // options fails here.
    EXPECT_EQ(paths(), expected);
    EXPECT_EQ(list.pageNo(), 1);
    EXPECT_FALSE(list.footer()->isRefreshing());
}

TEST_P(EquipmentTest, PullUpsWhileTheOptionsAreOnTheirWayAskForThemOnce) {
    const Kind& k = GetParam();
    routePage(1, items(3, "P"));
    NetworkEquipmentView& list = open(json::array(), 1);
    t::pump();
    // The options' answer is held back: three pull-ups meanwhile.
    server.route("GET", k.optionPath, peers::Reply::stall(page(k.options)));
    for (int i = 0; i < 3; ++i) {
        t::pullFooter(list.tableView());
        t::advance(0.5);  // the footer settles back
    }
    ASSERT_TRUE(t::pumpUntil([&] { return server.requestsTo(k.optionPath).size() == 2; }));
    // Time for a surplus request to arrive; without it the count could be taken before a second
    // one from the later pull-ups.
    settle();
    EXPECT_EQ(server.requestsTo(k.optionPath).size(), 2u);  // the first at opening, one for the pull-ups
    server.release();
    ASSERT_TRUE(t::pumpUntil([&] { return list.rows().size() == 3; }));
    EXPECT_EQ(server.requestsTo(k.optionPath).size(), 2u);
    EXPECT_EQ(list.pageNo(), 1);
}

TEST_P(EquipmentTest, RowsAreTintedByLifeCycleAndOpenTheirDetail) {
    json rows = json::array();
    // The values sit on the edges of the colour rule: below zero is red, 1 to 89 is yellow, and 0,
    // 90, a dash or other text gives no tint. The tints further down match them by index.
    for (const char* life : {"-", " - ", "-3", "0", "1", "89", "90", "abc"}) rows.push_back({{"LifeCycle", life}});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i]["Name"] = rows[i]["Componentname"] = "件" + std::to_string(i);
        rows[i]["Tag"] = rows[i]["ComponentTag"] = "T" + std::to_string(i);
    }
    routePage(1, rows);
    NetworkEquipmentView& list = open();
    const std::vector<std::optional<ui::Color>> tints{std::nullopt, std::nullopt, ui::Color::redColor(), std::nullopt,
                                                     ui::Color::yellowColor(), ui::Color::yellowColor(), std::nullopt,
                                                     std::nullopt};
    ui::TableViewCell* reused = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ui::IndexPath at{0, static_cast<int>(i)};
        auto cell = list.cellForRowAtIndexPath(list.tableView(), at);
        // A cell that showed a red row first: it must not keep the red.
        if (!reused) {
            cell->setBackgroundColor(ui::Color::redColor());
            // The pointer is merely a flag that one cell has been prepared. It is not dereferenced
            // later, so it does not matter that the cell may be gone after this pass.
            reused = cell.get();
        }
        list.willDisplayCell(list.tableView(), cell.get(), at);
        // No tint means white set outright, not a colour left alone; otherwise the first cell
        // would keep the red it was given above.
        EXPECT_EQ(cell->backgroundColor(), tints[i].value_or(ui::Color::whiteColor())) << rows[i]["LifeCycle"];
    }
    t::writeShot(*nav->view(), GetParam().detail == 3 ? "units-facilities" : "units-component-list", 2.0,
                 testsupport::shotsDir());

    server.route("GET", "/port/management/Equipment/Tag/*/", page(json::array()));
    // Row 2 carries the tag T2 under both keys, so the path below proves that the tapped row's own
    // tag was looked up.
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 2}));
    t::advance(0.6);
    auto* host = dynamic_cast<CommonDetailShowController*>(nav->topViewController());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->detailView(), GetParam().detail);
    EXPECT_EQ(t::textOf(host->titleView()), GetParam().detail == 3 ? "消防设施详情" : "部件详情");
    ASSERT_TRUE(t::pumpUntil([&] { return count("/port/management/Equipment/Tag/*/") == 1; }));
    EXPECT_EQ(last("/port/management/Equipment/Tag/*/").path, "/port/management/Equipment/Tag/T2/");
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Kind.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

// The kind's name becomes the suffix of the test name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, EquipmentTest, ::testing::Values(kUnit, kPlan),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace unitstest
