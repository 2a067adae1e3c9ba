// The route screen against the map service's local model, on the app's own
// window and navigation stack, with the run loop's manual clock.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Common/MessageViewController.h"
#include "controls/CCButton.h"
#include "controls/RouteAnnotation.h"
#include "controls/RouteSearchViewController.h"
#include "controls/UIImageRotate.h"
#include "core/CoreFixture.h"
#include "os/GeoCodeSearch.h"
#include "os/LocationService.h"
#include "os/RouteSearch.h"
#include "os/UserDefaults.h"
#include "testsupport/Paths.h"
#include "ui/AlertView.h"
#include "ui/AnnotationView.h"
#include "ui/Image.h"
#include "ui/MapView.h"
#include "ui/NavigationController.h"
#include "ui/Polyline.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace {

namespace t = ui::testing;
using Tag = RouteSearchViewController::Tag;

// The start in these tests, unless a test passes another position or none to open().
const os::Coordinate kChengdu{30.6598, 104.0657};        // Chengdu
const os::Coordinate kUnit{30.6700, 104.0800};        // 1.8 km to the north-east
const os::Coordinate kEast{30.6598, 104.0757};        // due east, on the same street
const os::Coordinate kNearEast{30.6598, 104.0700};    // due east, 400 m
const os::Coordinate kTooClose{30.6599, 104.0657};    // 11 m
const os::Coordinate kChongqing{29.5630, 106.5516};

// Drives the real screen from the outside: open() launches the app and pushes the screen, search()
// taps a mode button and moves the clock past the answer, and markers(), kinds() and route() read
// back what the map holds. As the clock moves only on request, a test can also stop between the
// tap and the answer.
class RouteSearchViewControllerTest : public coretest::CoreTest {
protected:
    // The test's own reference keeps the screen alive after it is popped, so its map and delegates
    // can still be examined. A test that wants the screen gone has to reset this too.
    std::shared_ptr<RouteSearchViewController> screen;
    // A plain pointer into the launched app, set anew by each open().
    ui::NavigationController* nav = nullptr;

    // Request counts and other service state must not carry over from one test to the next.
    void SetUp() override {
        os::RouteSearch::resetService();
        os::GeoCodeSearch::resetService();
        os::LocationService::resetService();
    }
    void TearDown() override { screen.reset(); }

    // Launches the app, stores the position (if any) and pushes the screen
    // for the destination; the city lookup is answered.
    void open(os::Coordinate destination, std::optional<os::Coordinate> here = kChengdu) {
        // Without a position nothing is stored, and the screen then starts from 0, 0.
        if (here) {
            os::UserDefaults::standard().setDouble(here->latitude, "latitude");
            os::UserDefaults::standard().setDouble(here->longitude, "longitude");
        }
        AppDelegate& app = launch();
        t::pump();
        nav = dynamic_cast<ui::NavigationController*>(app.window()->rootViewController().get());
        // A failed ASSERT ends only this helper, not the test that called it.
        ASSERT_NE(nav, nullptr);
        screen = std::make_shared<RouteSearchViewController>();
        // The destination is set before the push because the screen places its pins and region
        // when it opens.
        screen->setLatitude(destination.latitude);
        screen->setLongitude(destination.longitude);
        nav->pushViewController(screen, false);
        t::pump();
        ASSERT_EQ(t::topViewController(), screen.get());
        // The small margin puts the clock safely past the delay, so the city name is settled when
        // open() returns.
        t::advance(os::GeoCodeSearch::answerDelay() + 0.05);
    }
    // Finds a button by its tag rather than its place in the row; null when no button carries the
    // tag.
    ui::Button* button(int tag) {
        for (const auto& b : screen->modeButtons())
            if (b->tag() == tag) return b.get();
        return nullptr;
    }
    // Taps a mode button and lets the service answer.
    void search(int tag) {
        ASSERT_TRUE(t::tap(button(tag)));
        t::advance(os::RouteSearch::answerDelay() + 0.05);
    }
    // Lets a toast run out, so that the next text read belongs to a new one.
    void clearToast() { t::advance(3.5); }
    // An annotation of another class stays in the list as null, so positions still match the map's
    // own order.
    std::vector<RouteAnnotation*> markers() const {
        std::vector<RouteAnnotation*> out;
        for (const auto& a : screen->mapView()->annotations()) out.push_back(dynamic_cast<RouteAnnotation*>(a.get()));
        return out;
    }
    // The markers in map order as plain numbers: 0 is the start, 1 the destination, 2 a transit
    // step, 4 a driving or walking step, and -1 an annotation of another class.
    std::vector<std::int64_t> kinds() const {
        std::vector<std::int64_t> out;
        for (auto* m : markers()) out.push_back(m ? m->type() : -1);
        return out;
    }
    // Null unless the map has exactly one overlay and that is a line, so a non-null result also
    // proves that no older route was left behind.
    ui::Polyline* route() const {
        if (screen->mapView()->overlays().size() != 1) return nullptr;
        return dynamic_cast<ui::Polyline*>(screen->mapView()->overlays()[0].get());
    }
    static bool busy() { return MessageViewController::sharedInstance().isBusyShown(); }
    // The place and the pin standing on it (its icon above it) lie inside the map.
    bool showsWithItsPin(os::Coordinate at) const {
        ui::Point p = screen->mapView()->convertCoordinateToPoint(at);
        ui::Rect map = screen->mapView()->bounds();
        // The pin stands above its point, so 40 points are needed overhead and 20 on either side,
        // but none below.
        return p.x >= 20 && p.x <= map.width() - 20 && p.y >= 40 && p.y <= map.height();
    }
};

// Both ends show, however far apart, before a search and with the route
// drawn; a destination without a position (0, 0) leaves the view on the device.
TEST_F(RouteSearchViewControllerTest, TheViewFitsBothEnds) {
    const os::Coordinate kServiceJob{30.6005, 104.0405};  // the demo's first service job, 7 km south-west
    // The distances run from 400 m to another city, and each pass launches the app and opens a new
    // screen.
    for (os::Coordinate destination : {kNearEast, kUnit, kServiceJob, kChongqing}) {
        SCOPED_TRACE(std::to_string(destination.latitude) + "," + std::to_string(destination.longitude));
        open(destination);
        EXPECT_TRUE(showsWithItsPin(kChengdu));
        EXPECT_TRUE(showsWithItsPin(destination));
        auto region = screen->mapView()->region();
        // Even ends 400 m apart must not zoom the map in further than this smallest span.
        EXPECT_GE(region.span.latitudeDelta, 0.04 - 1e-6);
        // The far city is checked only before a search. Comparing latitudes is enough, as the four
        // destinations all differ there.
        if (destination.latitude != kChongqing.latitude) {
            search(Tag::TagDriving);
            ASSERT_NE(route(), nullptr);
            EXPECT_TRUE(showsWithItsPin(kChengdu));
            EXPECT_TRUE(showsWithItsPin(destination));
        }
        // Leaves the stack and the toast as the next pass expects to find them.
        nav->popViewController(false);
        t::pump();
        clearToast();
    }
    open({0, 0});
    auto region = screen->mapView()->region();
    // Taking 0, 0 for a real destination would put the centre halfway, near latitude 15.3.
    EXPECT_NEAR(region.center.latitude, kChengdu.latitude, 1e-6);
    EXPECT_NEAR(region.center.longitude, kChengdu.longitude, 1e-6);
    EXPECT_LE(region.span.latitudeDelta, 0.05);
}

// Checks the screen as it stands before any search: buttons, city name, both pins and the region.
TEST_F(RouteSearchViewControllerTest, OpensWithBothEndsAroundTheStoredPositionAndTheCity) {
    open(kUnit);
    EXPECT_EQ(screen->cityName(), "成都市");
    EXPECT_FALSE(busy());
    std::vector<std::string> titles;
    for (const auto& b : screen->modeButtons()) {
        titles.push_back(b->currentTitle());
        EXPECT_EQ(b->frame().size, (ui::Size{74, 25}));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"驾车", "公交", "步行", "公交记录"}));
    EXPECT_EQ(button(Tag::TagHistory)->frame().x(), 242);
    EXPECT_EQ(screen->mapView()->frame().y(), 35);
    EXPECT_TRUE(screen->mapView()->showsUserLocation());
    EXPECT_EQ(screen->mapView()->maxZoomLevel(), 19);

    // An ASSERT, because the lines below index both markers. The start comes first.
    ASSERT_EQ(kinds(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(markers()[0]->title(), "当前位置");
    EXPECT_EQ(markers()[0]->coordinate(), kChengdu);
    EXPECT_EQ(markers()[1]->title(), "目的地址");
    EXPECT_EQ(markers()[1]->coordinate(), kUnit);
    // Pins stand on their point: the icon's bottom edge is the point.
    auto* pin = screen->mapView()->viewForAnnotation(markers()[0]);
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(pin->image());
    ui::Point p = screen->mapView()->convertCoordinateToPoint(kChengdu);
    EXPECT_NEAR(pin->frame().maxY(), p.y, 0.01);
    EXPECT_NEAR(pin->frame().midX(), p.x, 0.01);
    // The region: centred between both ends, at least 0.04 degrees each way.
    auto region = screen->mapView()->region();
    // Halfway between the two ends: latitude (30.6598 + 30.6700) / 2 = 30.6649.
    EXPECT_NEAR(region.center.latitude, (kChengdu.latitude + kUnit.latitude) / 2, 1e-6);
    EXPECT_NEAR(region.center.longitude, (kChengdu.longitude + kUnit.longitude) / 2, 1e-6);
    EXPECT_GE(region.span.latitudeDelta, 0.04 - 1e-6);
    EXPECT_GE(region.span.longitudeDelta, 0.04 - 1e-6);
    // The ends are only 0.0102 and 0.0143 degrees apart, so the smallest span of 0.04 applies.
    // Fitting it to the map's shape may widen one direction, but the other must stay at 0.04.
    EXPECT_TRUE(std::fabs(region.span.latitudeDelta - 0.04) < 1e-4 ||
                std::fabs(region.span.longitudeDelta - 0.04) < 1e-4);
}

// Runs the three modes one after another on the same screen, so each search also has to remove the
// markers and the line of the one before.
TEST_F(RouteSearchViewControllerTest, EachModeDrawsTheFirstRouteWithItsMarkersAndOneLine) {
    open(kUnit);
    struct Case {
        int tag;
        const char* busyText;
        // The destination's pin is added just before the last step's marker. A drive of three
        // steps thus gives start, step, step, destination, step.
        std::vector<std::int64_t> kinds;
        // The points of all steps in a row, joints counted twice: 3 × 2 = 6 for driving, 2 + 3 + 2
        // = 7 for transit, 2 × 2 = 4 for walking.
        int points;
    } cases[] = {
        {Tag::TagDriving, "搜索驾车路线中...", {0, 4, 4, 1, 4}, 6},
        {Tag::TagTransit, "搜索公交路线中...", {0, 2, 2, 1, 2}, 7},
        {Tag::TagWalking, "搜索步行路线中...", {0, 4, 1, 4}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busyText);
        // Taps directly instead of calling search(), to look at the screen while the answer is
        // still on its way.
        ASSERT_TRUE(t::tap(button(c.tag)));
        EXPECT_TRUE(busy());
        auto texts = t::visibleTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.busyText), texts.end());
        // The search starts from a cleared map.
        EXPECT_EQ(kinds(), (std::vector<std::int64_t>{0, 1}));
        t::advance(os::RouteSearch::answerDelay() + 0.05);
        EXPECT_FALSE(busy());
        EXPECT_EQ(kinds(), c.kinds);
        ASSERT_NE(route(), nullptr);
        EXPECT_EQ(route()->pointCount(), c.points);
        // Ends at the route's nodes, steps at their entrances with their texts.
        auto m = markers();
        EXPECT_EQ(m.front()->coordinate(), kChengdu);
        EXPECT_EQ(m.front()->title(), "当前位置");
        // Looked up by kind, since the destination is not the last marker.
        auto end = std::find_if(m.begin(), m.end(), [](RouteAnnotation* a) { return a->type() == 1; });
        EXPECT_EQ((*end)->coordinate(), kUnit);
        for (auto* a : m)
            if (a->type() == 2 || a->type() == 4) {
                EXPECT_FALSE(a->title().empty());
            }
        EXPECT_TRUE(showsWithItsPin(kChengdu));
        EXPECT_TRUE(showsWithItsPin(kUnit));
    }
    // The name found by the city lookup, not a fixed one, went into the transit search.
    EXPECT_EQ(screen->routeSearch()->lastCity(), "成都市");
    EXPECT_EQ(screen->routeSearch()->requestCount(), 3);
}

// Two kinds of failure are covered. A latitude of 100 is out of range, so the request is refused
// at once and the text names the mode; the other rows are sent and answered with an error code.
// Either way the busy overlay goes and only the two pins remain.
TEST_F(RouteSearchViewControllerTest, FailedSearchesTellWhyAndKeepBothEnds) {
    struct Case {
        os::Coordinate destination;
        int tag;
        const char* toast;
    } cases[] = {
        {kTooClose, Tag::TagDriving, "起终点太近"},
        {kTooClose, Tag::TagTransit, "起终点太近"},
        {kTooClose, Tag::TagWalking, "起终点太近"},
        {kChongqing, Tag::TagTransit, "不支持跨城市公交"},
        {kChongqing, Tag::TagWalking, "没有找到检索结果"},
        {{0, -170}, Tag::TagDriving, "没有找到检索结果"},
        {{100, 104}, Tag::TagDriving, "检索驾车路线失败"},
        {{100, 104}, Tag::TagTransit, "检索公交路线失败"},
        {{100, 104}, Tag::TagWalking, "检索步行路线失败"},
    };
    // One screen serves all rows: the destination is changed through the setters, and each search
    // reads it afresh.
    open(kUnit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast);
        screen->setLatitude(c.destination.latitude);
        screen->setLongitude(c.destination.longitude);
        search(c.tag);
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_FALSE(busy());
        EXPECT_EQ(kinds(), (std::vector<std::int64_t>{0, 1}));
        EXPECT_TRUE(screen->mapView()->overlays().empty());
        // Neighbouring rows expect the same text, so a toast left standing could pass for the next
        // row's.
        clearToast();
    }
}

// With a single step the order of the markers differs: the destination's pin comes first, then the
// start, then the step.
TEST_F(RouteSearchViewControllerTest, AOneStepRouteAlsoShowsTheDestinationTheCallerSet) {
    struct Case {
        os::Coordinate destination;
        int tag;
        std::vector<std::int64_t> kinds;
    } cases[] = {
        {kEast, Tag::TagDriving, {1, 0, 4}},
        {kEast, Tag::TagWalking, {1, 0, 4}},
        {kNearEast, Tag::TagTransit, {1, 0, 2}},
    };
    open(kEast);
    for (const auto& c : cases) {
        screen->setLatitude(c.destination.latitude);
        screen->setLongitude(c.destination.longitude);
        search(c.tag);
        // An ASSERT, because the lines below read the first two markers by position.
        ASSERT_EQ(kinds(), c.kinds) << c.tag;
        EXPECT_EQ(markers()[0]->coordinate(), c.destination);
        EXPECT_EQ(markers()[0]->title(), "目的地址");
        EXPECT_EQ(markers()[1]->coordinate(), kChengdu);
        ASSERT_NE(route(), nullptr);
        // One step has two points; a short transit trip is a single walk and counts the same.
        EXPECT_EQ(route()->pointCount(), 2);
    }
}

// Follows a direction from the route to the pixels: an eastward step has direction 3, and 3 × 30 =
// 90 degrees.
TEST_F(RouteSearchViewControllerTest, AnEastwardStepTurnsTheDirectionIconBy90Degrees) {
    open(kEast);
    search(Tag::TagDriving);
    ASSERT_EQ(kinds(), (std::vector<std::int64_t>{1, 0, 4}));
    RouteAnnotation* step = markers()[2];
    EXPECT_EQ(step->degree(), 90);
    EXPECT_NE(step->title().find("向东"), std::string::npos) << step->title();
    auto* view = screen->mapView()->viewForAnnotation(step);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->reuseIdentifier(), "route_node");
    auto icon = ui::Image::imageWithContentsOfFile(*RouteSearchViewController::getMyBundlePath1("images/icon_direction.png"));
    ASSERT_TRUE(icon && view->image());
    // The same helper makes the expected picture, so this shows that the view uses the icon turned
    // by 90 degrees; every third pixel in each direction is compared.
    auto expected = imageRotatedByDegrees(*icon, 90);
    ASSERT_EQ(view->image()->pixelWidth(), expected->pixelWidth());
    for (int y = 0; y < expected->pixelHeight(); y += 3)
        for (int x = 0; x < expected->pixelWidth(); x += 3)
            ASSERT_EQ(view->image()->pixel(x, y), expected->pixel(x, y)) << x << "," << y;
    // The arrow of the icon points up; turned, its tip is on the right.
    EXPECT_LT(icon->pixel(11, 6).red(), 0.3);
    // Fixed pixels check the turn without relying on the helper: the dark spot above the middle
    // must have moved to the right of it, leaving its old place light.
    EXPECT_LT(view->image()->pixel(15, 11).red(), 0.3);
    EXPECT_GT(view->image()->pixel(11, 6).red(), 0.9);
}

// Checks the rotation on drawn images where the place of each pixel can be worked out by hand.
TEST(ImageRotatedByDegrees, TurnsClockwiseKeepsThePixelSizeAtScale1AndCutsCorners) {
    auto src = ui::Image::create({10, 5}, 2.0, ui::Color::clearColor());  // 20 × 10 pixels
    {
        // A 2 × 2 red block at the top, just right of the centre line.
        auto* data = cairo_image_surface_get_data(src->surface());
        // The stride is in bytes, so the row is found on the byte pointer before it is cast to
        // 32-bit pixels.
        int stride = cairo_image_surface_get_stride(src->surface());
        for (int y = 0; y < 2; ++y)
            for (int x = 10; x < 12; ++x) reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = 0xffff0000;
        // Cairo has to be told that the pixels were changed behind its back.
        cairo_surface_mark_dirty(src->surface());
    }
    auto turned = imageRotatedByDegrees(*src, 90);
    // The canvas is not swapped to 10 × 20. At scale 1 the same 20 × 10 pixels make an image twice
    // as large in points as the source.
    EXPECT_EQ(turned->pixelWidth(), 20);
    EXPECT_EQ(turned->pixelHeight(), 10);
    EXPECT_EQ(turned->scale(), 1.0);
    // The centre is (10, 5). The block's middle (11, 1) lies 1 right and 4 above it; a clockwise
    // quarter turn makes that 4 right and 1 below, so the block covers x 13 to 14 and y 5 to 6.
    EXPECT_GT(turned->pixel(14, 6).alpha(), 0.9);
    EXPECT_GT(turned->pixel(14, 6).red(), 0.9);
    // The block's old place is empty, so it was moved and not copied.
    EXPECT_LT(turned->pixel(10, 0).alpha(), 0.1);

    auto full = ui::Image::create({8, 8}, 1.0, ui::Color::redColor());
    auto diamond = imageRotatedByDegrees(*full, 45);
    // The corner pixel's middle is about 4.95 from the centre, while the turned square reaches
    // only 4 in that direction.
    EXPECT_LT(diamond->pixel(0, 0).alpha(), 0.1);
    EXPECT_GT(diamond->pixel(4, 4).alpha(), 0.9);
}

// The history button shows the first route of the last transit search that succeeded. The test
// fills it once and then tries to disturb it with a failed transit search and a successful drive.
TEST_F(RouteSearchViewControllerTest, TheTransitHistoryKeepsTheLastSuccessfulTransitSearch) {
    open(kUnit);
    // Nothing yet: the map stays as it is.
    ASSERT_TRUE(t::tap(button(Tag::TagHistory)));
    EXPECT_EQ(t::toastText(), "暂无路线搜索历史");
    EXPECT_EQ(kinds(), (std::vector<std::int64_t>{0, 1}));
    // An empty history gives a toast, not an empty alert.
    EXPECT_EQ(t::visibleAlert(), nullptr);
    clearToast();

    search(Tag::TagTransit);
    ASSERT_EQ(screen->transit_route_his().size(), 2u);
    // The text is built before the later searches, one instruction per line with a line break
    // after the last one too.
    std::string expected;
    for (const auto& step : screen->transit_route_his()[0].steps) expected += step.instruction + "\n";

    // A failed transit search and a successful driving one leave it alone.
    screen->setLatitude(kChongqing.latitude);
    screen->setLongitude(kChongqing.longitude);
    search(Tag::TagTransit);
    EXPECT_EQ(t::toastText(), "不支持跨城市公交");
    clearToast();
    screen->setLatitude(kEast.latitude);
    screen->setLongitude(kEast.longitude);
    search(Tag::TagDriving);
    // Shows that the driving search did draw a new route, so the history below survived a real
    // success.
    EXPECT_EQ(kinds(), (std::vector<std::int64_t>{1, 0, 4}));

    ASSERT_EQ(screen->transit_route_his().size(), 2u);
    ASSERT_TRUE(t::tap(button(Tag::TagHistory)));
    auto* alert = t::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "搜索结果");
    EXPECT_EQ(alert->message(), expected);
    EXPECT_NE(expected.find("乘坐"), std::string::npos);
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
    // Without a delegate the button has nothing to report to; tapping it just closes the alert.
    EXPECT_EQ(alert->delegate(), nullptr);
    EXPECT_TRUE(t::tapAlertButton("取消"));
}

// No position is stored here. The point 0, 0 is a valid coordinate, so searches are sent and
// answered instead of being refused.
TEST_F(RouteSearchViewControllerTest, WithoutAFixTheStartIsZeroZeroAndSearchesRunFromThere) {
    open(kUnit, std::nullopt);
    EXPECT_EQ(t::toastText(), "定位城市失败");
    // The lookup at 0, 0 finds no city, so the name stays 成都, without the 市 that a found city
    // carries.
    EXPECT_EQ(screen->cityName(), "成都");
    EXPECT_EQ(markers()[0]->coordinate(), (os::Coordinate{0, 0}));
    clearToast();
    search(Tag::TagDriving);
    EXPECT_EQ(t::toastText(), "没有找到检索结果");
    // The request reached the service: the toast comes from its answer, not from a refusal.
    EXPECT_EQ(screen->routeSearch()->requestCount(), 1);
    clearToast();
    search(Tag::TagTransit);
    EXPECT_EQ(screen->routeSearch()->lastCity(), "成都");
    EXPECT_EQ(t::toastText(), "没有找到检索结果");
    EXPECT_EQ(markers()[0]->coordinate(), (os::Coordinate{0, 0}));
}

// The position is changed after the screen has opened. The start must follow the stored values at
// the time of the search, not those read on opening.
TEST_F(RouteSearchViewControllerTest, TheSearchReadsTheStoredPositionAnew) {
    open(kUnit);
    os::UserDefaults::standard().setDouble(kEast.latitude, "latitude");
    os::UserDefaults::standard().setDouble(kEast.longitude, "longitude");
    search(Tag::TagWalking);
    // The way from here to the destination has two steps, so the start is the first marker, unlike
    // in a one-step route.
    EXPECT_EQ(markers()[0]->coordinate(), kEast);
}

// Three ways for an answer to come too late: the screen has been popped, it has been popped and
// pushed again, or it no longer exists.
TEST_F(RouteSearchViewControllerTest, LeavingDetachesTheScreenAndLateResultsAreDropped) {
    open(kUnit);
    search(Tag::TagDriving);
    // Remembered to confirm later that a screen pushed a second time draws a full route again.
    std::size_t drawn = screen->mapView()->annotations().size();

    // A search in flight when the screen leaves (the busy veil holds the
    // user's taps, so the stack is popped as other screens do): the busy
    // overlay goes with the screen.
    ASSERT_TRUE(t::tap(button(Tag::TagWalking)));
    ASSERT_TRUE(busy());
    EXPECT_FALSE(t::tap(screen->backButton()));
    nav->popViewController(true);
    // Gives the animated pop time to finish.
    t::advance(0.4);
    EXPECT_NE(t::topViewController(), screen.get());
    EXPECT_FALSE(busy());
    // The screen is still alive through the test's reference, so these pointers were cleared by
    // leaving and not by destruction.
    EXPECT_EQ(screen->routeSearch()->delegate(), nullptr);
    EXPECT_EQ(screen->mapView()->delegate(), nullptr);
    EXPECT_EQ(screen->geoCodeSearch()->delegate(), nullptr);
    t::advance(1.0);
    // Well past the answer's time, and still neither a route nor an error text was shown.
    EXPECT_EQ(t::toastText(), "");
    EXPECT_EQ(kinds(), (std::vector<std::int64_t>{0, 1}));  // cleared for the search, never drawn

    // Back on the stack before the result of a search started earlier arrives: it is dropped.
    nav->pushViewController(screen, false);
    t::pump();
    search(Tag::TagDriving);
    ASSERT_EQ(kinds().size(), drawn);
    ASSERT_TRUE(t::tap(button(Tag::TagWalking)));
    nav->popViewController(false);
    t::pump();
    nav->pushViewController(screen, false);
    t::pump();
    // The delegate is the very same object as when the walking search was sent, so comparing
    // pointers could not tell the old request from a new one. Its answer must be dropped all the
    // same.
    EXPECT_EQ(screen->routeSearch()->delegate(), screen.get());
    EXPECT_EQ(screen->mapView()->delegate(), screen.get());
    t::advance(1.0);
    // The map is still as the walking search left it when it cleared the old route.
    EXPECT_EQ(kinds(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_FALSE(busy());

    // A screen that is gone gets nothing and nothing breaks.
    search(Tag::TagDriving);
    ASSERT_TRUE(t::tap(button(Tag::TagTransit)));
    nav->popViewController(false);
    t::pump();
    // After the pop this is the test's last hold on the screen, released while the transit answer
    // is pending.
    screen.reset();
    t::advance(1.0);
    EXPECT_FALSE(busy());
}

// Runs the same search twice and compares the views behind the step markers by address.
TEST_F(RouteSearchViewControllerTest, MarkerViewsAreReusedByKind) {
    open(kUnit);
    search(Tag::TagDriving);
    std::set<ui::AnnotationView*> first, again;
    for (auto* m : markers())
        if (m->type() == 4) first.insert(screen->mapView()->viewForAnnotation(m));
    // Three different views, one per driving step; a shared one would make the set smaller.
    ASSERT_EQ(first.size(), 3u);
    search(Tag::TagDriving);
    int redrawn = 0;
    for (auto* m : markers())
        if (m->type() == 4) {
            auto* v = screen->mapView()->viewForAnnotation(m);
            again.insert(v);
            // Counts the views that were redrawn for their new marker rather than shown with old
            // content.
            redrawn += v->redrawCount() > 0;
            // A reused view must point to the new marker, not to the one it served before.
            EXPECT_EQ(v->annotation().get(), m);
        }
    // Sets are compared because a view may come back for a different step.
    EXPECT_EQ(again, first);
    EXPECT_EQ(redrawn, 3);
    // A kind without a marker view.
    auto odd = std::make_shared<RouteAnnotation>();
    odd->setType(5);
    EXPECT_EQ(screen->getRouteAnnotationView(screen->mapView(), odd), nullptr);
    odd->setType(7);
    EXPECT_EQ(screen->getRouteAnnotationView(screen->mapView(), odd), nullptr);
    // An empty name, a file that is not there and a path that climbs out with ".." all give no
    // path.
    EXPECT_FALSE(RouteSearchViewController::getMyBundlePath1(""));
    EXPECT_FALSE(RouteSearchViewController::getMyBundlePath1("images/none.png"));
    EXPECT_FALSE(RouteSearchViewController::getMyBundlePath1("../images/close@2x.png"));
}

TEST_F(RouteSearchViewControllerTest, ShotOfADrivingAndATransitRoute) {
    os::LocationService::resetService();
    open(kUnit);
    // Set after the screen is open, so the map has a position at which to draw the dot.
    app_->locationService()->updateLocation(kChengdu.latitude, kChengdu.longitude);  // the user's dot
    // Both pins show; no shown marker lies on another (a step's marker under
    // a pin or an earlier step's gives way); the user's dot lies over the
    // start pin's tip. Zoomed in, the markers part: only a step's marker on
    // an end's very point stays under its pin.
    auto apart = [&](const char* mode) {
        SCOPED_TRACE(mode);
        std::vector<ui::Rect> shown;
        int pins = 0, steps = 0;
        for (auto* m : markers()) {
            auto* v = screen->mapView()->viewForAnnotation(m);
            if (!v) {
                // Records the failure and goes on: an ASSERT returns without a value and cannot be
                // used in a lambda that returns a count.
                ADD_FAILURE() << "no marker view";
                continue;
            }
            if (m->type() <= 1) EXPECT_FALSE(v->isHidden());
            if (v->isHidden()) continue;
            (m->type() <= 1 ? pins : steps) += 1;
            // Each shown view is compared with those before it, which covers every pair once.
            for (const auto& r : shown) EXPECT_FALSE(r.intersects(v->frame()));
            shown.push_back(v->frame());
        }
        EXPECT_EQ(pins, 2);
        // Converting to a null view gives window coordinates, and at scale 1.0 a point of the
        // window is one pixel of the snapshot.
        ui::Point dot = screen->mapView()->convertPointToView(screen->mapView()->convertCoordinateToPoint(kChengdu), nullptr);
        ui::Color c = app_->window()->snapshot(1.0)->pixel(int(dot.x), int(dot.y));
        // Strong blue with little red is the dot; the pin's tip must not cover it.
        EXPECT_GT(c.blue(), 0.85);
        EXPECT_LT(c.red(), 0.3);
        return steps;
    };
    search(Tag::TagDriving);
    // An empty path means that the picture was not written.
    std::string path = t::writeShot(*app_->window(), "route_driving", 2.0, testsupport::shotsDir());
    EXPECT_FALSE(path.empty());
    apart("driving");
    search(Tag::TagTransit);
    EXPECT_FALSE(t::writeShot(*app_->window(), "route_transit", 2.0, testsupport::shotsDir()).empty());
    apart("transit");
    screen->mapView()->setZoomLevel(screen->mapView()->zoomLevel() + 4);
    // Lets the map lay out its markers for the new zoom before their hidden state is read.
    t::pump();
    std::vector<os::Coordinate> ends;
    for (auto* m : markers())
        if (m->type() <= 1) ends.push_back(m->coordinate());
    int hidden = 0;
    for (auto* m : markers()) {
        if (!screen->mapView()->viewForAnnotation(m)->isHidden()) continue;
        ++hidden;
        // Coordinates are compared with a tolerance far below a millimetre's worth of visible
        // distance, as the step's point may differ from the end in its last digits.
        bool onAnEnd = std::any_of(ends.begin(), ends.end(), [&](const os::Coordinate& e) {
            return std::fabs(e.latitude - m->coordinate().latitude) < 1e-9 &&
                   std::fabs(e.longitude - m->coordinate().longitude) < 1e-9;
        });
        EXPECT_TRUE(onAnEnd) << m->title();
    }
    EXPECT_EQ(hidden, 1);  // the first step's, on the start
}

}  // namespace
