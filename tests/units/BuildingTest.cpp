// Buildings, their gateways and floor plans, and the detail views they open.
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/CommonScanPicController.h"
#include "kit/WholeList.h"
#include "testsupport/Paths.h"
#include "ui/ScrollView.h"
#include "ui/SegmentedControl.h"
#include "units/BuildingBasicInfoView.h"
#include "units/BuildingDetailController.h"
#include "units/BuildingGatewayView.h"
#include "units/BuildingPlanPicView.h"
#include "units/CommonDetailShowController.h"
#include "units/ComponentListController.h"
#include "units/GatewayDetailView.h"
#include "units/NetworkEquipmentView.h"
#include "units/PlanPicDetailController.h"
#include "UnitsFixture.h"

namespace unitstest {
namespace {

// Drives the building detail screen against the test server and checks the requests, page views
// and pushed screens that follow. A test takes a row from this helper, routes its replies, opens
// the screen with the row and then moves through the tabs, so a route must stand before the tab or
// tap that asks for it. The first tab is filled from the row alone, while gateways and plans are
// requested on the first visit to their tab. The row's "No" holds a slash, a space, an ampersand
// and a hash, so a request that escapes it wrongly does not match.
json building(json extra = json::object()) {
    json b = {{"Constructionsname", "滨江大厦A座"}, {"Usenatrue", "办公"},  {"Firerisk", "丙类"},
              {"Constructionstype", "高层公共建筑"}, {"Groundflores", "24"}, {"Underground", "2"},
              {"Constructionarea", "19200"},        {"Structuretype", "框架"}, {"Fireresistancerating", "一级"},
              {"Lifts", "2"},                       {"Elevatorload", "1600"}, {"pmturl", ""},
              {"No", "B/1 &#"}};
    // A key in extra replaces the default of the same name or is added. It cannot take a key away,
    // so a test that needs one absent erases it from the result.
    b.update(extra);
    return b;
}

class BuildingTest : public UnitsTest {
protected:
    // Set by open(), which must therefore come before tab(). A further open() replaces it, so page
    // views have to be fetched again from the new screen.
    std::shared_ptr<BuildingDetailController> screen;

    void open(const json& row) {
        screen = std::make_shared<BuildingDetailController>();
        screen->setMDict(row);
        show(screen);
    }
    // Sets the index before handing the control to the change handler, which is called directly
    // rather than through a tap. Index 0 is the basic information, 1 the gateways, 2 the floor
    // plans.
    void tab(int index) {
        screen->segmentedControl()->setSelectedSegmentIndex(index);
        screen->valueChanged(screen->segmentedControl());
        t::pump();
    }
    // The labels of the rows a detail view shows, in order.
    static std::vector<std::string> captions(ui::ScrollView* scroll) {
        std::vector<std::string> out;
        const auto& subs = scroll->subviews();
        // Subviews come in pairs, caption first and value second, so 22 of them give 11 captions.
        // Comparing i + 1 with the size skips an unpaired last view and also holds for an empty
        // list, where size() - 1 would wrap around.
        for (std::size_t i = 0; i + 1 < subs.size(); i += 2) out.push_back(t::textOf(subs[i].get()));
        return out;
    }
};

// Each case opens a fresh screen. An empty "pmturl" gives a toast and no viewer, a single address
// arrives as url(), two joined by a comma arrive as a list in urls(), and an absent key opens the
// viewer with neither.
TEST_F(BuildingTest, TheBasicTabShowsTheRowAsSentAndOpensTheElevationPictures) {
    struct Case {
        json pmturl;  // null: the key is absent
        std::string toast;
        std::string url;
        std::size_t urls;
    };
    const Case cases[] = {
        {"", "暂无立面图", "", 0},
        {"http://p/a.png", "", "http://p/a.png", 0},
        {"http://p/a.png,http://p/b.png", "", "", 2},
        {nullptr, "", "", 0},
    };
    for (const auto& c : cases) {
        json row = building();
        // Null in the table is only a marker for erasing the key; the row never carries a JSON
        // null.
        if (c.pmturl.is_null()) row.erase("pmturl");
        else row["pmturl"] = c.pmturl;
        clearToast();
        open(row);
        auto* basic = dynamic_cast<BuildingBasicInfoView*>(screen->pageView(0));
        ASSERT_NE(basic, nullptr);
        EXPECT_EQ(t::textOf(basic->heading()), "滨江大厦A座基本信息");
        EXPECT_NE(t::findByText("火灾危险性：", basic), nullptr);
        EXPECT_NE(t::findByText("丙类", basic), nullptr);
        EXPECT_EQ(server.requestCount(), 0u);  // nothing asked for
        if (c.pmturl == "") t::writeShot(*nav->view(), "units-building-record", 2.0, testsupport::shotsDir());
        ASSERT_TRUE(t::tap(t::findByText("建（构）筑物立面图", basic)));
        t::advance(0.6);
        auto* viewer = dynamic_cast<CommonScanPicController*>(nav->topViewController());
        if (!c.toast.empty()) {
            EXPECT_EQ(viewer, nullptr);
            EXPECT_EQ(t::toastText(), c.toast);
        } else {
            ASSERT_NE(viewer, nullptr);
            EXPECT_EQ(viewer->url().value_or(""), c.url);
            // No list and an empty list both count as 0 here.
            EXPECT_EQ(viewer->urls() ? viewer->urls()->size() : 0u, c.urls);
        }
        nav->popToRootViewController(false);
        t::pump();
    }
}

TEST_F(BuildingTest, GatewaysAndPlansAskByTheBuildingsNumberWholeAndOpenTheirDetails) {
    json gateways = json::array({
        {{"Gatewayaddress", "192.168.10.21"}, {"Gatewaytype", "联网网关"}, {"GateStatus", "在线"},
         {"Productiondate", "2025-06-18"}, {"Version", "V2"}},
        {{"Gatewayaddress", "192.168.10.22"}, {"Gatewaytype", "视频网关"}, {"GateStatus", "离线"},
         {"Productiondate", "2025-07-02"}},
    });
    server.route("GET", "/port/management/NetworkingUnits/Gateway/*/null", page(gateways));
    server.route("GET", "/port/management/NetworkingUnits",
                 page(json::array({{{"Planearea", "A座1层平面图"}, {"Planefloor", "1"}, {"Planeno", "P 01"},
                                    {"Planeurl", server.baseUrl() + "img/none.png"}}})));
    open(building());
    tab(1);
    ASSERT_TRUE(requestsArrive(1));
    // Compared on the raw target, where the escapes are still visible: "B/1 &#" becomes
    // B%2F1%20%26%23. A bare slash would split the number into two path segments, and a bare hash
    // would cut off the rest as a fragment.
    EXPECT_EQ(server.lastRequest()->target, "/port/management/NetworkingUnits/Gateway/B%2F1%20%26%23/null");
    auto* list = dynamic_cast<BuildingGatewayView*>(screen->pageView(1));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->list().shownRows().size(), 2u);

    // A networking gateway shows 11 rows, any other 6; both dates are "Productiondate".
    struct Case {
        int row;
        std::size_t rows;
    };
    for (const auto& c : {Case{0, 11}, Case{1, 6}}) {
        ASSERT_TRUE(t::selectRow(list->list().tableView(), {0, c.row}));
        t::advance(0.6);
        auto* host = dynamic_cast<CommonDetailShowController*>(nav->topViewController());
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(t::textOf(host->titleView()), "网关详情");
        auto* detail = dynamic_cast<GatewayDetailView*>(host->view().get());
        ASSERT_NE(detail, nullptr);
        auto shown = captions(detail->scrollView());
        EXPECT_EQ(shown.size(), c.rows);
        EXPECT_EQ(shown[0], "建(构)筑物名称：");
        // The gateway rows carry no building name, so this text has to come from the building's
        // row.
        EXPECT_NE(t::findByText("滨江大厦A座", detail), nullptr);
        if (c.rows == 11) {
            EXPECT_EQ(shown[8], "安装日期：");
            t::writeShot(*nav->view(), "units-gateway-detail", 2.0, testsupport::shotsDir());
        }
        // Brings the building screen back to the top, so the next gateway is picked from the same
        // list.
        nav->popViewController(false);
        t::pump();
    }

    tab(2);
    ASSERT_TRUE(requestsArrive(2));
    auto r = server.lastRequest();
    EXPECT_EQ(r->path, "/port/management/NetworkingUnits");
    EXPECT_EQ(r->param("Plane"), "{'Buildingno':'B/1 &#'}");
    auto* plans = dynamic_cast<BuildingPlanPicView*>(screen->pageView(2));
    ASSERT_NE(plans, nullptr);
    ASSERT_TRUE(t::selectRow(plans->list().tableView(), {0, 0}));
    t::advance(0.6);
    auto* plan = dynamic_cast<PlanPicDetailController*>(nav->topViewController());
    ASSERT_NE(plan, nullptr);
    // The plan's row has no "BuildingNo"; the number must have been handed on from the building.
    EXPECT_EQ(plan->mDict().value("BuildingNo", ""), "B/1 &#");
    // The heading's text keeps a margin from the screen's left edge.
    ui::View* heading = t::findByText("平面图浏览", plan->view().get());
    ASSERT_NE(heading, nullptr);
    EXPECT_GE(heading->convertPointToView({0, 0}, nullptr).x, 8);

    // Its components: the building's number under "Unitname", the plan's number, whole.
    server.route("GET", "/port/management/NetworkingUnits/FloorPlan", page(json::array()));
    ASSERT_TRUE(t::tap(t::findByText("查看部件列表", plan->view().get())));
    t::advance(0.6);
    auto* components = dynamic_cast<ComponentListController*>(nav->topViewController());
    ASSERT_NE(components, nullptr);
    // Counts this path alone, since the gateway and plan requests were recorded before it.
    ASSERT_TRUE(t::pumpUntil([&] { return count("/port/management/NetworkingUnits/FloorPlan") == 1; }));
    auto options = last("/port/management/NetworkingUnits/FloorPlan");
    EXPECT_EQ(options.param("Unitname"), "B/1 &#");
    EXPECT_EQ(options.param("Planeno"), "P 01");
    settle();
    EXPECT_EQ(t::toastText(), "暂无相关数据");
}

// An empty reply counts as loaded too: coming back to the gateway tab does not ask again.
TEST_F(BuildingTest, ABuildingWithoutGatewaysSaysSoAndEachTabLoadsOnce) {
    server.route("GET", "/port/management/NetworkingUnits/Gateway/*/null", page(json::array()));
    server.route("GET", "/port/management/NetworkingUnits", page(json::array({{{"Planearea", "一层"}}})));
    open(building());
    tab(1);
    ASSERT_TRUE(requestsArrive(1));
    EXPECT_EQ(t::toastText(), "暂无相关数据");
    auto* list = dynamic_cast<BuildingGatewayView*>(screen->pageView(1));
    EXPECT_EQ(list->list().tableView()->separatorStyle(), ui::TableView::SeparatorStyle::None);
    tab(2);
    ASSERT_TRUE(requestsArrive(2));
    // Visits each tab twice more after both lists have loaded. The settle that follows gives a
    // stray request time to arrive before the count is checked.
    for (int i : {0, 1, 2, 1, 0, 2}) tab(i);
    settle();
    EXPECT_EQ(server.requestCount(), 2u);
    // The same pointer shows that the page was kept, not built anew.
    EXPECT_EQ(screen->pageView(1), list);
    EXPECT_EQ(dynamic_cast<BuildingPlanPicView*>(screen->pageView(2))->list().shownRows().size(), 1u);
}

}  // namespace
}  // namespace unitstest
