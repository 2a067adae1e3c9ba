// Alarm broadcasts: the whole list for the account, and the detail with its
// folding rows, plan page, calls (only digits and "+" are dialled), route
// and floor plans.
#include "controls/CommonLocalLocaionController.h"
#include "controls/RouteSearchViewController.h"
#include "monitoring/AlarmBroadcastController.h"
#include "monitoring/AlarmBroadcastDetailController.h"
#include "monitoring/MonitorFixture.h"
#include "testsupport/Paths.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/Snapshot.h"
#include "ui/WebView.h"

#include <algorithm>

namespace monitoringtest {
namespace {

using Detail = AlarmBroadcastDetailController;

// Checks the alarm broadcast list and the detail screen opened from it, using one full record
// whose fields feed the detail's rows, calls, plan page, route and floor plans. openList() sets
// the server's reply, shows the list and waits for its load; openDetail() builds on it with a
// single record and selects that row. From there press() hands a button to the detail's click
// handler, and the tests read the result from the navigation stack, the views or the URLs the
// application was asked to open.
json broadcast() {
    return {{"Fireno", "BB-01"},          {"Occurtime", "2026-12-05 21:10"}, {"Unit", "锦城广场"},
            {"Unitaddress", "天府大道1号"}, {"Contactperson", "张伟"},        {"Contacttime", "138 0000-1111"},
            {"Building", "B座"},          {"Location", "B座5层"},           {"Broadcasttelno", "+86 28 8765 4321"},
            {"Unittelno", "028-8888-119"}, {"fLatitude", "30.58"},          {"fLongitude", "104.06"},
            {"Text", "<h1>预案</h1><p>疏散</p>"},                             {"Planeurl", "http://127.0.0.1/img/b.jpg"},
            {"narrowpic_path", "http://127.0.0.1/img/b5.jpg"},               {"PlaneX", "40"},
            {"PlaneY", "50"},             {"Broadcastunit", "高新消防站"}};
}

class AlarmBroadcastTest : public MonitorTest {
protected:
    std::shared_ptr<AlarmBroadcastController> list;
    // Not owned: openDetail() takes it from the top of the navigation stack, so it may be used
    // only while that screen is still alive.
    Detail* detail = nullptr;

    // A row of the detail that a person sees.
    static bool shows(const std::string& text) {
        // Finding the text is not enough, because a folded row can stay in the view tree and
        // merely be hidden.
        ui::View* v = t::findByText(text);
        return v && !v->isHidden();
    }

    void openList(peers::Reply reply) {
        server.route("GET", "/port/firehistory", reply);
        list = std::make_shared<AlarmBroadcastController>();
        show(list);
        // The request count must be exactly 1, so this helper works only as the first request of a
        // test. The header is checked too, since the request arrives before its reply has been
        // handled.
        ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1 && !list->header()->isRefreshing(); }));
    }
    void openDetail(const json& record) {
        openList(page(json::array({record})));
        t::selectRow(list->tableView(), {0, 0});
        // Lets the push animation finish, so that the detail is the top controller when it is
        // looked up.
        t::advance(0.5);
        detail = dynamic_cast<Detail*>(t::topViewController());
        ASSERT_NE(detail, nullptr);
    }
    // Calls the click handler directly instead of tapping, so it checks what a button does and not
    // whether it can be reached on the screen. The back button sits in the navigation item,
    // outside the detail's own view, and needs its own lookup.
    void press(int tag) {
        ui::View* v = tag == Detail::Back ? detail->navigationItem().leftBarButtonItem()->customView().get()
                                          : detail->view()->viewWithTag(tag);
        ASSERT_NE(v, nullptr) << tag;
        detail->clickAction(v);
        t::advance(0.5);
    }
};

TEST_F(AlarmBroadcastTest, TheListAsksWithTheAccountOnlyAndAPullDownReplacesIt) {
    openList(page(rows(3, "Fireno", "A")));
    EXPECT_EQ(server.lastRequest()->path, "/port/firehistory");
    // The whole query is compared, so an added page number or other parameter would fail here.
    EXPECT_EQ(server.lastRequest()->query, "name=demo");
    EXPECT_EQ(list->shownRows().size(), 3u);
    server.route("GET", "/port/firehistory", page(rows(1, "Fireno", "B")));
    t::pullHeader(list->tableView());
    // One row and not four: the pulled reply replaces the three rows of the first load.
    ASSERT_TRUE(waitFor([&] { return list->shownRows().size() == 1; }));
    // This reply carries a failing returnCode and no message, so the toast has to be the screen's
    // own text.
    server.route("GET", "/port/firehistory", peers::Reply::json({{"returnCode", "1"}}));
    t::pullHeader(list->tableView());
    ASSERT_TRUE(waitFor([] { return t::toastText() == "获取数据失败"; }));
    EXPECT_EQ(list->shownRows().size(), 1u);  // kept
}

TEST_F(AlarmBroadcastTest, TelephoneNumbersAreDialledWithDigitsAndPlusOnly) {
    // Characters are dropped one by one, and the scan does not stop at the first one it refuses.
    // In 110;reboot&x=1 the final 1 is therefore kept, which gives 1101. A number without any
    // digit or plus becomes empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"138 0000-1111", "13800001111"},
        {"+86 28 8765 4321", "+862887654321"},
        {"028-8888-119", "0288888119"},
        {"110;reboot&x=1", "1101"},
        {"", ""},
        {"无", ""},
    };
    for (const auto& [number, dialled] : cases) EXPECT_EQ(Detail::dialable(number), dialled) << number;

    openDetail(broadcast());
    auto& app = ui::Application::shared();
    // The application object is shared, so URLs opened earlier may already be in its list; the new
    // ones are counted from this point.
    std::size_t before = app.openedURLs().size();
    press(Detail::More);
    press(Detail::CallContact);
    press(Detail::CallBroadcaster);
    press(Detail::CallAuthority);
    ASSERT_EQ(app.openedURLs().size(), before + 3);
    EXPECT_EQ(app.openedURLs()[before], "telprompt://13800001111");
    EXPECT_EQ(app.openedURLs()[before + 1], "telprompt://+862887654321");
    EXPECT_EQ(app.openedURLs()[before + 2], "telprompt://0288888119");
}

TEST_F(AlarmBroadcastTest, TheBackButtonReadsAsOneAndMoreStaysOnTheScreen) {
    openDetail(broadcast());
    ui::View* back = detail->navigationItem().leftBarButtonItem()->customView().get();
    ASSERT_NE(back, nullptr);
    // Drawn at scale 2, so the picture has two pixels for each point of the button.
    auto picture = ui::Snapshot::image(*back, 2.0);
    ASSERT_TRUE(picture);
    // White strokes (the arrow and "返回") on the button, spread over most of its width.
    int white = 0, minX = picture->pixelWidth(), maxX = -1;
    for (int y = 0; y < picture->pixelHeight(); ++y)
        for (int x = 0; x < picture->pixelWidth(); ++x) {
            ui::Color c = picture->pixel(x, y);
            // The three channels add up to 3 for pure white. Three times 0.9 gives 2.7 and counts,
            // while three times 0.8 gives 2.4 and is skipped, as are pixels that are partly
            // transparent.
            if (c.alpha() < 0.9 || c.red() + c.green() + c.blue() < 2.6) continue;
            ++white;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
        }
    EXPECT_GT(white, 60);
    // If no white pixel was found, maxX is still -1 and minX the full width, so the difference is
    // negative and this fails as well.
    EXPECT_GT(maxX - minX, picture->pixelWidth() / 2);

    ui::View* more = detail->view()->viewWithTag(Detail::More);
    ASSERT_NE(more, nullptr);
    // A null target converts to window coordinates, which can then be compared with the edges of
    // the screen.
    ui::Rect onScreen = more->convertRectToView(more->bounds(), nullptr);
    EXPECT_GE(onScreen.x(), 0);
    EXPECT_LE(onScreen.maxX(), ui::Screen::mainBounds().width());
}

TEST_F(AlarmBroadcastTest, MoreFoldsTheFurtherRowsAndBackClosesThePlanPageFirst) {
    openDetail(broadcast());
    EXPECT_EQ(detail->navigationItem().title(), "警情播报详细");
    EXPECT_TRUE(shows("火警发生单位:  锦城广场"));
    EXPECT_FALSE(shows("联系人:  张伟"));
    // The content height follows the folding: 205 with the further rows hidden and 610 with them
    // shown, so the scroll range does not reach into empty space.
    EXPECT_EQ(detail->scrollView()->contentSize().height, 205);

    press(Detail::More);
    EXPECT_TRUE(shows("联系人:  张伟"));
    EXPECT_EQ(detail->scrollView()->contentSize().height, 610);
    t::advance(0.5);  // the panel and the keyboard come to rest
    t::writeShot(*nav->view(), "monitoring-broadcast-detail", 2.0, testsupport::shotsDir());
    press(Detail::More);
    EXPECT_FALSE(shows("联系人:  张伟"));
    EXPECT_EQ(detail->scrollView()->contentSize().height, 205);
    // Unfolded a third time to show that the fold can be repeated; the plan page is then opened
    // from this state.
    press(Detail::More);
    EXPECT_TRUE(shows("联系人:  张伟"));

    press(Detail::Plan);
    ASSERT_NE(detail->yuanView(), nullptr);
    EXPECT_EQ(detail->yuanView()->html(), "<h1>预案</h1><p>疏散</p>");
    // The plan page hides the rows instead of removing them, so closing it only has to show them
    // again.
    EXPECT_TRUE(detail->scrollView()->isHidden());
    press(Detail::Back);
    EXPECT_EQ(detail->yuanView(), nullptr);
    EXPECT_FALSE(detail->scrollView()->isHidden());
    // The first press of Back closes only the plan page and leaves the detail on top; the second
    // one returns to the list.
    EXPECT_EQ(t::topViewController(), detail);
    press(Detail::Back);
    EXPECT_EQ(t::topViewController(), list.get());
}

TEST_F(AlarmBroadcastTest, LocateButtonsOpenTheRouteAndBothFloorPlans) {
    openDetail(broadcast());
    press(Detail::Route);
    auto* route = dynamic_cast<RouteSearchViewController*>(t::topViewController());
    ASSERT_NE(route, nullptr);
    // The record holds the latitude as the text 30.58, and the route screen must receive it as a
    // number.
    EXPECT_DOUBLE_EQ(route->latitude(), 30.58);
    // Popped without animation, so the detail is on top again before the next button is pressed.
    nav->popViewController(false);
    t::pump();

    press(Detail::More);
    press(Detail::BuildingPlan);
    // Both floor plans are shown by the same controller member, so its url and point have to be
    // read after each press.
    ASSERT_EQ(t::topViewController(), detail->localLocationController());
    EXPECT_EQ(detail->localLocationController()->url(), "http://127.0.0.1/img/b.jpg");
    // The building plan uses Planeurl and marks no point, although the record does hold PlaneX and
    // PlaneY.
    EXPECT_FALSE(detail->localLocationController()->flatX().has_value());
    nav->popViewController(false);
    t::pump();
    press(Detail::FirePlan);
    EXPECT_EQ(detail->localLocationController()->url(), "http://127.0.0.1/img/b5.jpg");
    // The fire floor plan uses narrowpic_path and does carry the point, with PlaneX passed on as
    // the text 40.
    EXPECT_EQ(detail->localLocationController()->flatX(), std::optional<std::string>("40"));
}

}  // namespace
}  // namespace monitoringtest
