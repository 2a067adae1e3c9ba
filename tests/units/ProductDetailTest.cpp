// The facility (3) and component (4) detail views of the detail host: the
// product asked by its tag, its rows beside the picture, the run information
// behind a folding bar, the location link to the floor plan, and what the
// views do with failed, empty and incomplete replies.
#include "Common/MessageViewController.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/CommonLocalLocaionController.h"
#include "monitoring/FireMonitorInfoController.h"
#include "monitoring/MonitorFixture.h"
#include "testsupport/Paths.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "units/CommonDetailShowController.h"
#include "units/ComponentDetailView.h"
#include "units/EquipmentDetailView.h"

namespace unitstest {
namespace {

using namespace monitoringtest;

// The wildcard stands for the tag. It serves for routing and for counting requests; which tag was
// asked for is checked on the request itself.
const char* const kPath = "/port/management/Equipment/Tag/*/";

// The server's record for a product, with extra keys added or put in place of the defaults. Some
// values are chosen to be told apart: the Tag differs from those the tests ask for, and FlatX is a
// string while FlatY is a number, so both forms get read.
json product(json extra = json::object()) {
    json r = {{"DeviceName", "点型感烟探测器"},  {"Tag", "SERVER-TAG"},         {"Manufacturer", "四川消安电子有限公司"},
              {"Devicemodel", "JTY-GD-G3"},      {"System", "火灾自动报警系统"}, {"Building", "滨江大厦A座"},
              {"Layoutposition", "1203会议室"},  {"Flat", "A座12层平面图"},     {"Flaturl", "http://plans/a.png"},
              {"FlatX", "200"},                  {"FlatY", 150},                 {"RunningState", "正常运行"},
              {"Unit", "%obs/m"},                {"LifeCycle", "3650"},          {"Soundness", "完好"}};
    // update() overwrites keys that exist already, so a test can replace a default such as
    // Manufacturer as well as add a new key.
    r.update(extra);
    return r;
}

class ProductDetailTest : public MonitorTest {
protected:
    // Replaced by each open(), and the reason a closed host can outlive its place in the
    // navigation stack until it is reset.
    std::shared_ptr<CommonDetailShowController> host;

    // Opens the host with the number and the row; waits for the request.
    ProductDetailView* open(int number, const json& row) {
        host = std::make_shared<CommonDetailShowController>();
        host->setMDict(row);
        host->setDetailView(number);
        // Counted before the host is shown, so the wait ends on this opening's request and not on
        // one left from an earlier case in a loop.
        std::size_t before = server.requestCount();
        show(host);
        EXPECT_TRUE(waitFor([&] { return server.requestCount() > before; }));
        return dynamic_cast<ProductDetailView*>(host->view().get());
    }
    // The value label next to a caption of the view.
    static CCLabel* valueOf(ProductDetailView* view, const std::string& caption) {
        auto* label = t::findByText(caption, view);
        if (!label) return nullptr;
        const auto& siblings = label->superview()->subviews();
        for (std::size_t i = 0; i + 1 < siblings.size(); ++i)
            if (siblings[i].get() == label) return dynamic_cast<CCLabel*>(siblings[i + 1].get());
        return nullptr;
    }
    // A missing row gives "<no row>", so it cannot be mistaken for a row whose value is empty,
    // which several tests expect. Link text is preferred where there is some, and the plain text
    // is used otherwise.
    static std::string valueText(ProductDetailView* view, const std::string& caption) {
        CCLabel* v = valueOf(view, caption);
        if (!v) return "<no row>";
        return v->getLinkText().empty() ? t::textOf(v) : v->getLinkText();
    }
    // The overlay belongs to a shared instance and not to the screen, so one left showing would
    // outlast the view that raised it.
    static bool overlayShown() { return MessageViewController::sharedInstance().isLoginWaitShown(); }
};

TEST_F(ProductDetailTest, AFacilityOpenedWithOnlyItsTagAsksForItEscapedAndShowsTheRowsBesideThePicture) {
    server.route("GET", kPath,
                 page(json::array({product({{"Manufacturer", "四川消安电子有限公司成都高新区分公司第二生产基地"}})})));
    auto* view = open(3, json{{"Tag", "ZQ/01 #A"}});
    ASSERT_NE(dynamic_cast<EquipmentDetailView*>(view), nullptr);
    EXPECT_EQ(t::textOf(host->titleView()), "消防设施详情");
    // The tag is one path segment, whatever it holds.
    ASSERT_EQ(server.requestCount(), 1u);
    // The target keeps its escapes: the slash is %2F, the space %20 and the hash %23. An unescaped
    // slash would split the tag in two, and an unescaped hash would cut the path short.
    EXPECT_EQ(server.lastRequest()->target, "/port/management/Equipment/Tag/ZQ%2F01%20%23A/");
    ASSERT_TRUE(waitFor([&] { return !view->record().empty(); }));
    EXPECT_FALSE(overlayShown());

    const std::vector<std::pair<std::string, std::string>> rows{
        {"产品名称：", "点型感烟探测器"}, {"产品标签：", "ZQ/01 #A"},   // the tag asked for, not the server's
        {"生产厂家：", "四川消安电子有限公司成都高新区分公司第二生产基地"},
        {"产品型号：", "JTY-GD-G3"},     {"所属系统：", "火灾自动报警系统"}, {"所属建筑：", "滨江大厦A座"},
        {"安装位置：", "1203会议室"},    {"所属平面：", "A座12层平面图"},    {"运行状态：", "正常运行"},
        {"单       位：", "%obs/m"},     {"生命周期(天)：", "3650"},         {"最近事件：", ""},
    };
    for (const auto& [caption, value] : rows) EXPECT_EQ(valueText(view, caption), value) << caption;
    EXPECT_NE(t::findByText("产品详细信息", view), nullptr);

    // Rows 0 to 3 stay left of the picture; a long value wraps and pushes the next row down.
    const double w = ui::Screen::mainBounds().width();
    // The picture is 100 wide and ends 5 from the right edge: w - 105 + 100 = w - 5.
    EXPECT_EQ(view->imageView()->frame(), ui::Rect(w - 105, 10, 100, 100));
    for (const char* caption : {"产品名称：", "产品标签：", "生产厂家：", "产品型号："})
        EXPECT_LE(valueOf(view, caption)->frame().maxX(), w - 100) << caption;
    CCLabel* maker = valueOf(view, "生产厂家：");
    CCLabel* model = valueOf(view, "产品型号：");
    // The product name fits on one line, so a taller maker label shows that the long value did
    // wrap.
    EXPECT_GT(maker->frame().height(), valueOf(view, "产品名称：")->frame().height());
    // The next row is placed from the bottom of the wrapped value plus a gap of 10, not at a fixed
    // row step.
    EXPECT_DOUBLE_EQ(model->frame().y(), maker->frame().maxY() + 10);
    t::writeShot(*nav->view(), "units-equipment-detail", 2.0, testsupport::shotsDir());
}

TEST_F(ProductDetailTest, TheRunInformationBarOpensAndFoldsAndTheContentFollows) {
    server.route("GET", kPath, page(json::array({product()})));
    auto* view = open(3, json{{"Tag", "T-1"}});
    // The rows take their heights from the values, so positions are measured once the record is
    // in.
    ASSERT_TRUE(waitFor([&] { return !view->record().empty(); }));
    CCToggleView* bar = view->toggleView();
    ui::ScrollView* scroll = view->scrollView();
    // The bar sits right below the last product row and ends the folded content.
    const double lastRowEnd =
        std::max(valueOf(view, "所属平面：")->frame().maxY(), t::findByText("所属平面：", view)->frame().maxY());
    EXPECT_DOUBLE_EQ(bar->frame().y(), lastRowEnd + 10);
    // The folded content ends 30 below the top of the bar. With the bar at 300, say, topHeight()
    // is 330, and a run view 200 high brings the opened content to 530.
    EXPECT_DOUBLE_EQ(view->topHeight(), bar->frame().y() + 30);
    EXPECT_DOUBLE_EQ(scroll->contentSize().height, view->topHeight());
    EXPECT_TRUE(bar->isSubViewHidden());
    EXPECT_EQ(t::textOf(bar->toggleButton()), "点击查看产品运行信息");

    t::tap(bar->toggleButton());
    EXPECT_EQ(t::textOf(bar->toggleButton()), "产品运行信息");
    const double runHeight = bar->getSubView()->frame().height();
    EXPECT_GT(runHeight, 9 * 15.0);  // nine rows
    EXPECT_DOUBLE_EQ(scroll->contentSize().height, view->topHeight() + runHeight);
    // The width stays that of the screen, so opening the bar adds no sideways scrolling.
    EXPECT_DOUBLE_EQ(scroll->contentSize().width, ui::Screen::mainBounds().width());

    t::tap(bar->toggleButton());
    EXPECT_DOUBLE_EQ(scroll->contentSize().height, view->topHeight());
}

TEST_F(ProductDetailTest, TheLocationLinkOpensTheFloorPlanWithTheProductMarked) {
    struct Case {
        int number;
        json row;
        int linkRow;
    };
    // The two views read the tag from different keys of the row, Tag for a facility and
    // ComponentTag for a component, and number their location rows separately. The expectations
    // after the tap are the same for both.
    const std::vector<Case> cases{{3, {{"Tag", "T-3"}}, EquipmentDetailView::kLocationRow},
                                  {4, {{"ComponentTag", "C-4"}}, ComponentDetailView::kLocationRow}};
    server.route("GET", kPath, page(json::array({product()})));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto* view = open(c.number, c.row);
        ASSERT_TRUE(waitFor([&] { return !view->record().empty(); }));
        auto* link = dynamic_cast<CCLabel*>(view->scrollView()->viewWithTag(c.linkRow));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->getLinkText(), "1203会议室");
        t::tap(link);
        t::advance(0.5);
        auto* plan = dynamic_cast<CommonLocalLocaionController*>(t::topViewController());
        ASSERT_NE(plan, nullptr);
        EXPECT_EQ(plan->url(), "http://plans/a.png");
        EXPECT_EQ(plan->flatX(), "200");
        EXPECT_EQ(plan->flatY(), "150");  // a number in the record
        // Back to the root, so the next case starts from the same stack and its own plan is the
        // one found on top.
        nav->popToRootViewController(false);
        t::pump();
    }
}

TEST_F(ProductDetailTest, AComponentAsksByItsComponentTagAndAddsTheRowsNumbers) {
    // The server's record gets its own Gateway and Jihao, which must not appear: these numbers are
    // expected from the row that was tapped.
    server.route("GET", kPath, page(json::array({product({{"Gateway", "server's"}, {"Jihao", "x"}})})));
    auto* view = open(4, json{{"ComponentTag", "BJ-0042"},
                              {"Gateway", "192.168.1.20"},
                              {"Jihao", 1},
                              {"Zhanhao", "2"},
                              {"Huilu", "3"},
                              {"Address", "4"},
                              {"Zuhao", "7"},
                              {"Componentaddress", nullptr}});
    ASSERT_NE(dynamic_cast<ComponentDetailView*>(view), nullptr);
    EXPECT_EQ(t::textOf(host->titleView()), "部件详情");
    EXPECT_EQ(server.lastRequest()->path, "/port/management/Equipment/Tag/BJ-0042/");
    ASSERT_TRUE(waitFor([&] { return !view->record().empty(); }));
    const std::string gap(8, ' ');
    EXPECT_EQ(valueText(view, "产品标签："), "BJ-0042");
    EXPECT_EQ(valueText(view, "网关地址："), "192.168.1.20");
    // Four numbers share one value label, each further caption set off by eight spaces. Jihao is a
    // number in the row and the rest are strings, yet they read alike.
    EXPECT_EQ(valueText(view, "机号："), "1" + gap + "站号：2" + gap + "回路：3" + gap + "地址：4");
    // Componentaddress is null in the row: its caption stays, with nothing after it.
    EXPECT_EQ(valueText(view, "组号："), "7" + gap + "部件地址：");
    // A component has no building row, although the record does hold a Building.
    EXPECT_EQ(t::findByText("所属建筑：", view), nullptr);
    EXPECT_EQ(valueText(view, "安装位置："), "1203会议室");
}

TEST_F(ProductDetailTest, FailedEmptyAndIncompleteRepliesEndTheOverlayAndKeepTheScreenUsable) {
    struct Case {
        const char* what;
        peers::Reply reply;
        const char* toast;  // "": none
        const char* name;   // the value shown under 产品名称：
    };
    // The first three and the non-object record are failures and raise a toast. An empty or absent
    // list is no error and leaves the values blank without one. Null and the text "<null>" both
    // show as empty, while the number 42 is shown as text.
    const std::vector<Case> cases{
        {"connection dropped", peers::Reply::drop(), "网络链接错误", ""},
        {"server error", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "设备不存在"}}), "设备不存在", ""},
        {"not JSON", peers::Reply::text("<html>"), "数据格式错误", ""},
        {"no record", page(json::array()), "", ""},
        {"no list", peers::Reply::json({{"returnCode", "0"}}), "", ""},
        // Rows of another shape are a reply not understood.
        {"record not an object", page(json::array({"x"})), "数据格式错误", ""},
        {"record missing keys and nulls", page(json::array({{{"DeviceName", nullptr}, {"System", "<null>"}}})), "", ""},
        {"numbers as values", page(json::array({{{"DeviceName", 42}}})), "", "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path, so the former reply is removed before the next is set.
        server.clearRoutes();
        server.route("GET", kPath, c.reply);
        auto* view = open(3, json{{"Tag", "T-9"}});
        ASSERT_NE(view, nullptr);
        // The overlay is already up when open() returns, so its end marks the reply as handled,
        // even in the cases where no record ever arrives.
        EXPECT_TRUE(waitFor([] { return !overlayShown(); }));  // the reply has run
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_EQ(valueText(view, "产品名称："), c.name);
        EXPECT_EQ(valueText(view, "所属系统："), "");
        // Still usable: the bar opens.
        t::tap(view->toggleView()->toggleButton());
        EXPECT_FALSE(view->toggleView()->isSubViewHidden());
        nav->popToRootViewController(false);
        t::pump();
        // Cases that expect no toast would otherwise read the one left by the case before.
        clearToast();
    }
}

TEST_F(ProductDetailTest, AViewClosedBeforeItsReplyEndsTheOverlayAndIgnoresTheReply) {
    // The held reply keeps the request open, so the overlay's end further down can come only from
    // closing the view.
    server.route("GET", kPath, peers::Reply::stall(page(json::array({product()}))));
    auto* view = open(3, json{{"Tag", "T-1"}});
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(overlayShown());
    nav->popToRootViewController(false);
    // The fixture's own reference would keep the host alive after the pop. The view pointer must
    // not be used from here on.
    host.reset();
    t::pump();
    EXPECT_FALSE(overlayShown());
    server.release();
    settle();
    // The late reply carries a valid record; what counts is that it arrives after the view was
    // closed and leaves no message behind.
    EXPECT_EQ(t::toastText(), "");
}

TEST_F(ProductDetailTest, ARowWithoutATagAsksNothing) {
    server.route("GET", kPath, page(json::array({product()})));
    // Set up by hand, because open() waits for a request and here there must be none.
    host = std::make_shared<CommonDetailShowController>();
    host->setMDict(json{{"Name", "no tag"}});
    host->setDetailView(3);
    show(host);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(overlayShown());
    // The route would have answered with a product, so this message comes from the missing tag and
    // not from a failed look-up.
    EXPECT_EQ(t::toastText(), "获取数据失败");
}

// The demo data set: a history fire alarm's facility link shows the facility
// with its picture, and its location opens the plan the server serves.
TEST_F(ProductDetailTest, TheDemoFacilityOfAHistoryAlarmShowsItsPictureAndPlan) {
    std::vector<std::string> errors;
    server.loadData(peers::demoDataDir(), &errors);
    // The streamed message is evaluated only when the assertion fails, and then the list has a
    // first entry.
    ASSERT_TRUE(errors.empty()) << errors.front();
    auto alarm = RecordScreenController::forRow<FireMonitorInfoController>(1, json{{"eventid", "HH20261210003"}});
    show(alarm);
    ASSERT_TRUE(waitFor([&] { return !alarm->record().is_null(); }));
    t::tap(dynamic_cast<CCLabel*>(alarm->scrollView()->viewWithTag(FireMonitorInfoController::ComponentName)));
    t::advance(0.5);
    auto* facility = dynamic_cast<CommonDetailShowController*>(t::topViewController());
    ASSERT_NE(facility, nullptr);
    auto* view = dynamic_cast<EquipmentDetailView*>(facility->view().get());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return !view->record().empty(); }));
    ASSERT_EQ(server.requestsTo(kPath).size(), 1u);
    // The tag was not given by the test: it came through the alarm's record to the facility opened
    // from its link.
    EXPECT_EQ(server.requestsTo(kPath)[0].path, "/port/management/Equipment/Tag/ZQ-TAG-01002/");
    EXPECT_EQ(valueText(view, "产品名称："), "手动火灾报警按钮");
    // A load can also end without a picture, so the image itself is checked once loading is over.
    ASSERT_TRUE(waitFor([&] { return view->imageView()->isLoadEnded(); }));
    EXPECT_NE(view->imageView()->image(), nullptr);
    t::tap(view->toggleView()->toggleButton());
    t::writeShot(*nav->view(), "units-equipment-detail-demo", 2.0, testsupport::shotsDir());

    t::tap(dynamic_cast<CCLabel*>(view->scrollView()->viewWithTag(EquipmentDetailView::kLocationRow)));
    t::advance(0.5);
    auto* plan = dynamic_cast<CommonLocalLocaionController*>(t::topViewController());
    ASSERT_NE(plan, nullptr);
    // The last character of the base address is dropped because the path brings its own leading
    // slash; this relies on baseUrl() ending in one.
    EXPECT_EQ(plan->url(), server.baseUrl().substr(0, server.baseUrl().size() - 1) + "/img/monitoring/plan-a.png");
    EXPECT_EQ(plan->flatX(), "394");

    // A tag the server does not know: the captions with empty values.
    nav->popToRootViewController(false);
    auto* unknown = open(3, json{{"Tag", "NO-SUCH-TAG"}});
    // The record stays empty for an unknown tag, so the wait is for the overlay instead.
    ASSERT_TRUE(waitFor([] { return !overlayShown(); }));
    EXPECT_TRUE(unknown->record().empty());
    // An empty string here, not "<no row>", shows that the caption is still in place.
    EXPECT_EQ(valueText(unknown, "产品名称："), "");
}

}  // namespace
}  // namespace unitstest
