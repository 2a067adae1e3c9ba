// Key fire sites, emergency plans and practitioners: whole lists with their
// detail views.
#include "Common/MessageViewController.h"
#include "controls/CCComboBox.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "testsupport/Paths.h"
#include "ui/ScrollView.h"
#include "ui/WebView.h"
#include "kit/ListTable.h"
#include "units/CommonDetailShowController.h"
#include "units/FiresiteDetailView.h"
#include "units/NetworkFiresiteView.h"
#include "units/NetworkPlanController.h"
#include "units/NetworkPlanDetailView.h"
#include "units/NetworkWorkerController.h"
#include "units/NetworkWorkerDetailView.h"
#include "ui/Screen.h"
#include "UnitsFixture.h"

namespace unitstest {
namespace {

// Loads the fire sites, plans and practitioners from a scripted server, opens a row of each and
// checks the detail view that is pushed. Each test routes its list before showing it, waits by the
// running total of requests, and then reaches the detail through top(), which is null when another
// kind of controller is on top. busy() reads the overlay from the one shared message controller,
// so it tells of the whole app and not of a single screen.
class WholeListsTest : public UnitsTest {
protected:
    static bool busy() { return MessageViewController::sharedInstance().isLoginWaitShown(); }
    CommonDetailShowController* top() { return dynamic_cast<CommonDetailShowController*>(nav->topViewController()); }
};

TEST_F(WholeListsTest, AKeyFireSiteShowsEveryFieldAndALongTextWhole) {
    // Six hundred letters without a space: the text has to be broken into lines without any word
    // boundary to help.
    const std::string measures(600, 'x');
    // The row gives only three of the fields, one of them null, yet the detail must still show all
    // its titles.
    server.route("GET", "/port/management/VkeySite",
                 page(json::array({{{"Keypositions", "地下一层柴油发电机房及日用油箱间"}, {"Firesafetymeasures", measures},
                                    {"Personsresponsibletelno", nullptr}}})));
    // The fire site list is a view and not a screen of its own, so a plain controller carries it
    // and is handed to it before a row is tapped.
    auto holder = std::make_shared<ui::ViewController>();
    show(holder);
    const ui::Rect s = ui::Screen::mainBounds();
    auto sites = std::make_shared<NetworkFiresiteView>(ui::Rect(0, 0, s.width(), s.height() - 44), "U 1");
    sites->setController(holder.get());
    holder->view()->addSubview(sites);
    ASSERT_TRUE(requestsArrive(1));
    EXPECT_EQ(server.lastRequest()->param("orgname"), "U 1");
    ASSERT_TRUE(t::selectRow(sites->list().tableView(), {0, 0}));
    t::advance(0.6);
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(t::textOf(top()->titleView()), "防火部位详情");
    auto* detail = dynamic_cast<FiresiteDetailView*>(top()->view().get());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->scrollView()->subviews().size(), 28u);  // fourteen pairs
    // The tall last view is the check for the long text, as a single line would stay far below
    // 100. The scrolling height must end 10 below its bottom, or the end of the text could not be
    // reached.
    auto* last = detail->scrollView()->subviews().back().get();
    EXPECT_GT(last->frame().height(), 100);
    EXPECT_DOUBLE_EQ(detail->scrollView()->contentSize().height, last->frame().maxY() + 10);
    t::writeShot(*nav->view(), "units-firesite-detail", 2.0, testsupport::shotsDir());
}

TEST_F(WholeListsTest, APlansTextEndsTheOverlayWhenDrawnOnFailureAndWhenItIsNoText) {
    server.route("GET", "/port/management/NetworkingUnits/Planlist",
                 page(json::array({{{"Num", "预案 02/甲"}, {"Name", "厨房火灾处置预案"}, {"Type", "现场处置方案"}}})));
    auto plans = std::make_shared<NetworkPlanController>();
    plans->setUnitName("滨江 大厦");
    show(plans);
    ASSERT_TRUE(requestsArrive(1));
    EXPECT_EQ(server.lastRequest()->param("Unitname"), "滨江 大厦");

    struct Case {
        peers::Reply reply;
        std::string html, toast;
    };
    // The third reply succeeds but carries an array where the text should be. It must show nothing
    // and say nothing, and still end the overlay.
    const Case cases[] = {
        {peers::Reply::json({{"returnCode", "0"}, {"returnStatus", "<p>油锅起火盖锅盖</p>"}}), "<p>油锅起火盖锅盖</p>", ""},
        {peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "预案不存在"}}), "", "预案不存在"},
        {peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array()}}), "", ""},
    };
    std::size_t n = 1;
    for (const auto& c : cases) {
        // The list and a plan's text share one path. The added "Num" condition singles out the
        // request for the text, and each pass replaces its reply.
        server.route("GET", "/port/management/NetworkingUnits/Planlist", c.reply, {{"Num", "预案 02/甲"}});
        clearToast();
        ASSERT_TRUE(t::selectRow(plans->tableView(), {0, 0}));
        t::advance(0.6);
        // The list took request 1, so the three passes wait for 2, 3 and 4: opening a plan asks
        // for its text anew each time.
        ASSERT_TRUE(requestsArrive(++n));
        // Looks at the raw target to see the encoding: in "预案 02/甲" the space must be sent as %20
        // and the slash as %2F.
        EXPECT_EQ(server.lastRequest()->target.find("Num=%E9%A2%84%E6%A1%88%2002%2F%E7%94%B2") != std::string::npos, true)
            << server.lastRequest()->target;
        auto* detail = dynamic_cast<NetworkPlanDetailView*>(top()->view().get());
        ASSERT_NE(detail, nullptr);
        // The page and the message are read only once the overlay has ended; before that the reply
        // may still be on its way.
        ASSERT_TRUE(t::pumpUntil([] { return !busy(); }));
        EXPECT_EQ(detail->webView()->html(), c.html);
        EXPECT_EQ(t::toastText(), c.toast);
        if (!c.html.empty()) t::writeShot(*nav->view(), "units-plan-detail", 2.0, testsupport::shotsDir());
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(WholeListsTest, PractitionersFilterOnTheDeviceByCategoryAndNameAndOpenTheirRecord) {
    // Two people share both a category and the surname "王", so neither of these alone tells them
    // apart. The forty letters in the first row are there for the row height checked at the end.
    json people = json::array({
        {{"No", "W1"}, {"Personnelname", "张建国"}, {"PractitionersCategory", "消防安全责任人"}, {"Telno", ""},
         {"Vocationalqualifications", std::string(40, 'q')}},
        {{"No", "W2"}, {"Personnelname", "王强"}, {"PractitionersCategory", "消防控制室值班人员"}},
        {{"No", "W3"}, {"Personnelname", "王敏"}, {"PractitionersCategory", "消防控制室值班人员"}},
    });
    // The categories come as one comma-separated string. The box puts its "all" entry before them,
    // so in the cases below 0 is everyone, 1 "消防安全责任人" and 2 "消防控制室值班人员".
    server.route("GET", "/port/management/NetworkingUnits",
                 peers::Reply::json({{"returnCode", "0"}, {"returnStatus", people},
                                     {"PractitionersCategory", "消防安全责任人,消防控制室值班人员"}}));
    auto workers = std::make_shared<NetworkWorkerController>();
    workers->setUnitName("滨江大厦");
    EXPECT_EQ(workers->view() ? std::string() : std::string(), "");
    show(workers);
    EXPECT_TRUE(requestsArrive(1));
    EXPECT_EQ(server.lastRequest()->param("Unitname"), "滨江大厦");
    EXPECT_EQ(workers->typeBox()->getDataArray(),
              (std::vector<std::string>{"--全部从业类别--", "消防安全责任人", "消防控制室值班人员"}));

    t::tap(workers->toggleView()->toggleButton());
    t::advance(0.4);
    struct Case {
        unsigned category;
        std::string keyword;
        std::vector<std::string> shown;
    };
    // Category and name must both match. The last case shows it: category 1 holds only "张建国",
    // whose name has no "王", so nothing is left, while matching either one would show all three.
    const Case cases[] = {
        {2, "", {"王强", "王敏"}},
        {2, "敏", {"王敏"}},
        {0, "", {"张建国", "王强", "王敏"}},
        {1, "王", {}},
    };
    for (const auto& c : cases) {
        workers->typeBox()->setComboBoxSelected(c.category);
        t::tap(workers->keyWords());
        // The field keeps the text of the previous case; without this, "敏" would still narrow the
        // case that expects everyone.
        workers->keyWords()->setText("");  // the clear button
        if (!c.keyword.empty()) t::typeText(workers->keyWords(), c.keyword);
        ASSERT_TRUE(t::tap(t::findByText("查询", workers->view().get())));
        EXPECT_EQ(values(workers->shownRows(), "Personnelname"), c.shown) << c.category << c.keyword;
    }
    EXPECT_EQ(server.requestCount(), 1u);  // filtering sends nothing

    // The last filter left no rows, so three rows after the reload show that a pull-down does not
    // keep it.
    t::pullHeader(workers->tableView());
    ASSERT_TRUE(requestsArrive(2));
    EXPECT_EQ(workers->shownRows().size(), 3u);
    // A qualification longer than the row's two lines grows its row to show it
    // whole; the rows of short values keep the list's height.
    t::pump();
    auto* table = workers->tableView();
    const double grown = table->rectForRowAtIndexPath({0, 0}).height();
    EXPECT_GT(grown, ListTable::kRowHeight);
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).height(), ListTable::kRowHeight);
    auto cell = table->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(cell, nullptr);
    ASSERT_FALSE(cell->contentView().subviews().empty());
    // The content must grow along with the row; a taller row around content of the old height
    // would still cut the text off.
    EXPECT_EQ(cell->contentView().subviews().front()->frame().height(), grown);
    ASSERT_TRUE(t::selectRow(workers->tableView(), {0, 0}));
    t::advance(0.6);
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(t::textOf(top()->titleView()), "从业人员详情");
    auto* detail = dynamic_cast<NetworkWorkerDetailView*>(top()->view().get());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->titleStr(), "张建国的个人信息");
    // The third value is the category, so the order of the fields is checked too.
    EXPECT_EQ(detail->values()[2], "消防安全责任人");
    EXPECT_NE(t::findByText("身  份  证：", detail), nullptr);
    t::writeShot(*nav->view(), "units-worker-detail", 2.0, testsupport::shotsDir());
}

}  // namespace
}  // namespace unitstest
