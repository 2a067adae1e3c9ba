// The unit record: its basic information, the buttons each role sees and
// what they hand over, and tabs that load once and keep their state.
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/RouteSearchViewController.h"
#include "supervision/TaskSurperiseController.h"
#include "testsupport/Paths.h"
#include "ui/SegmentedControl.h"
#include "units/ModifyApplicationController.h"
#include "units/NetworkBasicInfoView.h"
#include "controls/CCSimpleTableViewCellContent.h"
#include "units/NetworkBuildingView.h"
#include "units/NetworkEquipmentView.h"
#include "units/NetworkFiresiteView.h"
#include "units/NetworkPlanController.h"
#include "units/NetworkUnitDetailController.h"
#include "units/NetworkWorkerController.h"
#include "UnitsFixture.h"

namespace unitstest {
namespace {

// Opens a unit's record against a scripted server and checks its first page, the controllers its
// buttons push and the loading of its other tabs. open() routes the basic information, shows the
// record and waits for the first request; the tests then press buttons or call tab(), and read the
// top controller or the page view. Replies for the other tabs must be routed before tab(), because
// the first visit to a tab sends its requests. The wildcards let one route answer for whatever
// unit number and account are in the path.
const char* const kBasic = "/port/management/NetworkingUnits/*/BasicInfo/*/";

// The "id" differs from the "U0001" the tests open the record with, so a button that hands over
// the wrong one is noticed. The empty "zongPingPIC" is the case of a unit without a site plan.
json unitRecord() {
    return {{"Unitname", "滨江大厦"},       {"Bianhao", "ZQ-UNIT-0001"}, {"Owndistricts", "锦江区红星路街道"},
            {"Monitoringcenter", "红星社区"}, {"Networkstatus", "在线"},   {"Unittype", "重点单位"},
            {"Constructionarea", "1200"},     {"Telno", "028-81234567"}, {"Unitaddress", "成都市锦江区红星路10号"},
            {"id", "ID-9001"},                {"fLatitude", "30.65"},    {"fLongitude", "104.08"},
            {"zongPingPIC", ""}};
}

class UnitRecordTest : public UnitsTest {
protected:
    std::shared_ptr<NetworkUnitDetailController> screen;

    // The id is set before the screen is shown, since it becomes part of the first request's path.
    // requestsArrive(1) expects a request count that starts at zero, so a test that opens several
    // records clears the requests in between.
    NetworkBasicInfoView& open(const std::string& id, const peers::Reply& reply) {
        server.route("GET", kBasic, reply);
        screen = std::make_shared<NetworkUnitDetailController>();
        screen->setId(id);
        show(screen);
        EXPECT_TRUE(requestsArrive(1));
        auto* view = dynamic_cast<NetworkBasicInfoView*>(screen->pageView(0));
        EXPECT_NE(view, nullptr);
        return *view;
    }
    // Sets the segment and then calls valueChanged() directly, which is how these tests make the
    // record switch its page.
    void tab(int index) {
        screen->segmentedControl()->setSelectedSegmentIndex(index);
        screen->valueChanged(screen->segmentedControl());
        t::pump();
    }
    // The tags are visited in a fixed order, so the result compares directly with an expected list
    // such as {"检查", "历史"}. The other buttons of the page are not looked at.
    static std::vector<std::string> shownButtons(NetworkBasicInfoView& view) {
        std::vector<std::string> out;
        for (auto tag : {NetworkBasicInfoView::Application, NetworkBasicInfoView::Check, NetworkBasicInfoView::History})
            if (!view.button(tag)->isHidden()) out.push_back(t::textOf(view.button(tag)));
        return out;
    }
};

TEST_F(UnitRecordTest, EachRoleSeesItsButtonsAndTheNumberAndAccountArriveWhole) {
    struct Case {
        std::string role;
        peers::Reply reply;
        std::vector<std::string> buttons;
    };
    const json ok = {{"returnCode", "0"}, {"returnStatus", json::array({unitRecord()})}};
    const Case cases[] = {
        {"小网格员", peers::Reply::json(ok), {"申请", "检查", "历史"}},
        {"中网格员", peers::Reply::json(ok), {"检查", "历史"}},
        {"大网格员", peers::Reply::json(ok), {"检查", "历史"}},
        {"单位管理员", peers::Reply::json(ok), {"历史"}},
        // No record: nothing shown, no message; a failure still shows the role's buttons.
        {"小网格员", page(json::array()), {}},
        {"小网格员", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "单位不存在"}}), {"申请", "检查", "历史"}},
    };
    for (const auto& c : cases) {
        // The role is replaced before open(), so the new page is built for it.
        setRole(c.role);
        // Starts the count again, as open() waits for exactly the first request of its own record.
        server.clearRequests();
        clearToast();
        NetworkBasicInfoView& view = open("U/1 #甲", c.reply);
        // Compares the raw target, where the encoding is still visible: "/" is %2F, the space %20,
        // "#" %23 and "甲" its three UTF-8 bytes. Unencoded, the slash would split the number into
        // two path segments and "#" would cut the path off.
        EXPECT_EQ(server.lastRequest()->target, "/port/management/NetworkingUnits/U%2F1%20%23%E7%94%B2/BasicInfo/demo/");
        EXPECT_EQ(shownButtons(view), c.buttons) << c.role;
        // The waiting overlay must be gone in each case, including the empty reply and the
        // refusal.
        EXPECT_FALSE(MessageViewController::sharedInstance().isLoginWaitShown());
        if (c.role == "小网格员" && c.buttons.empty()) { EXPECT_EQ(t::toastText(), ""); }
        nav->popToRootViewController(false);
        t::pump();
    }
    // Holds because the refused reply is the last case and the message is cleared at the start of
    // each pass; a case added after it would break this.
    EXPECT_EQ(t::toastText(), "单位不存在");
}

TEST_F(UnitRecordTest, TheButtonsHandOverTheRecordTheServersIdAndTheOpenedNumber) {
    NetworkBasicInfoView& view = open("U0001", page(json::array({unitRecord()})));
    EXPECT_EQ(t::textOf(t::findByText("滨江大厦", &view)), "滨江大厦");
    EXPECT_NE(t::findByText("成都市锦江区红星路10号", &view), nullptr);
    t::writeShot(*nav->view(), "units-unit-record", 2.0, testsupport::shotsDir());

    // The pause lets the push finish, so that topViewController() is the new screen. A failed tap
    // ends only the lambda, and the type check after each press then catches it.
    auto press = [&](NetworkBasicInfoView::Tag tag) {
        ASSERT_TRUE(t::tap(view.button(tag)));
        t::advance(0.6);
    };
    press(NetworkBasicInfoView::Check);
    auto* check = dynamic_cast<TaskSurperiseController*>(nav->topViewController());
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->createTaskIfNotExist());
    EXPECT_EQ(check->unitID(), "ID-9001");  // the server's id
    // Back to the record without animation, so that the next button is pressed on the screen it
    // belongs to.
    nav->popViewController(false);
    press(NetworkBasicInfoView::History);
    auto* history = dynamic_cast<TaskSurperiseController*>(nav->topViewController());
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isHistory());
    EXPECT_EQ(history->unitID(), "U0001");  // the number the record was opened with
    nav->popViewController(false);
    press(NetworkBasicInfoView::Application);
    auto* apply = dynamic_cast<ModifyApplicationController*>(nav->topViewController());
    ASSERT_NE(apply, nullptr);
    // The whole record is compared, so a field that is lost or altered on the way to the
    // application fails here.
    EXPECT_EQ(apply->mDict(), unitRecord());
    nav->popViewController(false);

    // No site plan: "总平图" opens nothing.
    std::size_t depth = nav->viewControllers().size();
    press(NetworkBasicInfoView::TotalMap);
    EXPECT_EQ(nav->viewControllers().size(), depth);
    press(NetworkBasicInfoView::Locate);
    ASSERT_NE(dynamic_cast<RouteSearchViewController*>(nav->topViewController()), nullptr);
    nav->popViewController(false);
    press(NetworkBasicInfoView::Worker);
    auto* workers = dynamic_cast<NetworkWorkerController*>(nav->topViewController());
    ASSERT_NE(workers, nullptr);
    EXPECT_EQ(workers->unitName(), "滨江大厦");
    nav->popViewController(false);
    press(NetworkBasicInfoView::Plan);
    auto* plans = dynamic_cast<NetworkPlanController*>(nav->topViewController());
    ASSERT_NE(plans, nullptr);
    EXPECT_EQ(plans->unitName(), "滨江大厦");
}

// The building list's column "耐火等级" shows each building's fire-resistance
// rating, not its fire hazard class (which the building's own record shows
// under "火灾危险性：").
TEST_F(UnitRecordTest, TheBuildingListShowsTheFireResistanceRatingUnderItsTitle) {
    // In each row the hazard class and the rating differ, "丙类" against "一级" and "乙类" against "二级",
    // so a column filled from the wrong field can't pass.
    server.route("GET", "/port/management/NetworkingUnits/Constructions",
                 page(json::array({{{"Constructionsname", "A座"}, {"Usenatrue", "办公"}, {"Firerisk", "丙类"},
                                    {"Fireresistancerating", "一级"}, {"No", "B1"}},
                                   {{"Constructionsname", "B座"}, {"Usenatrue", "商业"}, {"Firerisk", "乙类"},
                                    {"Fireresistancerating", "二级"}, {"No", "B2"}}})));
    open("U0001", page(json::array({unitRecord()})));
    tab(NetworkUnitDetailController::Building);
    // The second request is the building list's; the first was the basic information.
    ASSERT_TRUE(requestsArrive(2));
    auto* buildings = dynamic_cast<NetworkBuildingView*>(screen->pageView(NetworkUnitDetailController::Building));
    ASSERT_NE(buildings, nullptr);
    // An arrived request does not yet mean displayed rows, so the reply is given time to be
    // handled.
    settle();
    ASSERT_EQ(buildings->list().shownRows().size(), 2u);
    EXPECT_NE(t::findByText("耐火等级", buildings), nullptr);
    const std::vector<std::vector<std::string>> rows = {{"A座", "办公", "一级"}, {"B座", "商业", "二级"}};
    for (int i = 0; i < 2; ++i) {
        auto cell = buildings->list().cellForRowAtIndexPath(buildings->list().tableView(), {0, i});
        ASSERT_NE(cell, nullptr);
        auto* content = t::findByClass<CCSimpleTableViewCellContent>(cell.get());
        ASSERT_NE(content, nullptr);
        std::vector<std::string> shown;
        // Collects all the columns the cell has, so an extra column fails the comparison just as a
        // wrong text does.
        for (std::size_t c = 0; c < content->columnCount(); ++c) shown.push_back(content->columnText(c));
        const auto& r = rows[static_cast<std::size_t>(i)];
        EXPECT_EQ(shown, (std::vector<std::string>{r[0], r[1], r[2]}));
    }
    t::writeShot(*nav->view(), "units-building-list", 2.0, testsupport::shotsDir());
}

TEST_F(UnitRecordTest, ATabLoadsOnceAndKeepsItsRowsAndFiltersAcrossSwitches) {
    server.route("GET", "/port/management/NetworkingUnits/Constructions",
                 page(json::array({{{"Constructionsname", "A座"}, {"No", "B1"}}, {{"Constructionsname", "B座"}, {"No", "B2"}}})));
    server.route("GET", "/port/management/VkeySite", page(json::array({{{"Keypositions", "消防控制室"}}})));
    server.route("GET", "/port/management/NetworkingUnits/Equipment",
                 page(json::array({{{"SystemType", "火灾自动报警系统"}, {"Name", "探测器"}}})));
    // Equipment needs two routes, as its tab sends two requests: the total goes from 2 to 4 on its
    // first visit. The star takes the unit's number.
    server.route("GET", "/port/management/NetworkingUnits/*/Equipment",
                 peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array({{{"Name", "探测器"}}})},
                                     {"TotalCount", "1"}, {"Matureness", "0"}, {"ExpriedCount", "0"}}));
    open("U0001", page(json::array({unitRecord()})));

    tab(NetworkUnitDetailController::Building);
    ASSERT_TRUE(requestsArrive(2));
    auto* buildings = dynamic_cast<NetworkBuildingView*>(screen->pageView(NetworkUnitDetailController::Building));
    ASSERT_NE(buildings, nullptr);
    // The tab asks by the number the record was opened with, not by the unit's name or the
    // server's id.
    EXPECT_EQ(server.lastRequest()->param("Unitename"), "U0001");
    tab(NetworkUnitDetailController::Equipment);
    ASSERT_TRUE(requestsArrive(4));
    auto* equipment = dynamic_cast<NetworkEquipmentView*>(screen->pageView(NetworkUnitDetailController::Equipment));
    ASSERT_NE(equipment, nullptr);
    // Changes a filter from its first entry, so that a tab rebuilt on a later visit would show up
    // as a lost choice.
    equipment->boxes()[0]->setComboBoxSelected(1);
    tab(NetworkUnitDetailController::Firesite);
    ASSERT_TRUE(requestsArrive(5));
    EXPECT_EQ(server.lastRequest()->param("orgname"), "U0001");

    // Visits the four tabs twice over. The total must stay at 5: one for the basic information,
    // one for the buildings, two for the equipment and one for the fire sites.
    for (int round = 0; round < 2; ++round)
        for (int i : {0, 1, 2, 3}) tab(i);
    // Lets a request caused by the switching arrive before the requests are counted.
    settle();
    EXPECT_EQ(server.requestCount(), 5u);
    EXPECT_EQ(count(kBasic), 1u);
    // The same pointer shows that the page view itself was kept, not built again with equal
    // contents.
    EXPECT_EQ(screen->pageView(NetworkUnitDetailController::Building), buildings);
    EXPECT_EQ(buildings->list().shownRows().size(), 2u);
    EXPECT_EQ(equipment->boxes()[0]->getComboBoxSelectedItem(), "火灾自动报警系统");
    EXPECT_EQ(equipment->rows().size(), 1u);
}

}  // namespace
}  // namespace unitstest
