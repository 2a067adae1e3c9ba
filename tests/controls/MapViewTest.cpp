// The map view of the map service stand-in: regions and zoom, marker views
// reused by identifier, overlays, and its drawing.
#include <memory>
#include <vector>

#include "os/LocationService.h"
#include "testsupport/Paths.h"
#include "ui/AnnotationView.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/MapView.h"
#include "ui/MapViewDelegate.h"
#include "ui/PointAnnotation.h"
#include "ui/Polyline.h"
#include "ui/PolylineView.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

namespace {

namespace t = ui::testing;
const os::Coordinate kCentre{30.6598, 104.0657};

// Supplies the views for the map tests. A marker view is taken from the map's reuse queue first
// and made only when the queue has none.
struct Pins : ui::MapViewDelegate {
    // Counts only newly made views, so a number that stays the same shows that a view was reused.
    int made = 0;
    std::shared_ptr<ui::AnnotationView> viewForAnnotation(ui::MapView* map,
                                                          const std::shared_ptr<ui::MapAnnotation>& a) override {
        // No view for this title: the map keeps the annotation but shows nothing for it.
        if (a->title() == "none") return nullptr;
        auto v = map->dequeueReusableAnnotationViewWithIdentifier("pin");
        // A reused view still belongs to its former annotation and must be given the new one.
        if (v) v->setAnnotation(a);
        else {
            ++made;
            v = std::make_shared<ui::AnnotationView>(a, "pin");
            v->setImage(ui::Image::create({10, 20}, 1.0, ui::Color::redColor()));
            // The image is 20 high, so moving the centre up by 10 puts the view's bottom edge on
            // the coordinate.
            v->setCenterOffset({0, -10});
            v->setCanShowCallout(true);
        }
        return v;
    }
    std::shared_ptr<ui::OverlayView> viewForOverlay(ui::MapView*, const std::shared_ptr<ui::MapOverlay>& o) override {
        // An overlay that is not a polyline gets no view.
        auto line = std::dynamic_pointer_cast<ui::Polyline>(o);
        if (!line) return nullptr;
        auto v = std::make_shared<ui::PolylineView>(line);
        v->setStrokeColor(ui::Color::blueColor());
        v->setLineWidth(4);
        return v;
    }
};

std::shared_ptr<ui::PointAnnotation> pin(os::Coordinate c, const std::string& title = "p") {
    auto a = std::make_shared<ui::PointAnnotation>();
    a->setCoordinate(c);
    a->setTitle(title);
    return a;
}

TEST(MapView, RegionsFitTheViewAndZoomStaysWithinItsLimits) {
    ui::MapView map({0, 0, 320, 445});
    map.setMaxZoomLevel(19);
    os::CoordinateRegion r{kCentre, {0.04, 0.04}};
    // The fitted region is what the map can really show; setting it and reading it back must give
    // the same spans.
    auto fitted = map.regionThatFits(r);
    map.setRegion(fitted, false);
    auto shown = map.region();
    EXPECT_NEAR(shown.center.latitude, kCentre.latitude, 1e-9);
    EXPECT_NEAR(shown.span.longitudeDelta, fitted.span.longitudeDelta, 1e-7);
    EXPECT_NEAR(shown.span.latitudeDelta, fitted.span.latitudeDelta, 1e-7);
    // The narrower side of the view gets the asked span; the other more.
    EXPECT_NEAR(shown.span.longitudeDelta, 0.04, 1e-6);
    EXPECT_GT(shown.span.latitudeDelta, 0.04);
    // The centre coordinate falls in the middle of the view: 320 / 2 = 160 and 445 / 2 = 222.5.
    ui::Point c = map.convertCoordinateToPoint(kCentre);
    EXPECT_NEAR(c.x, 160, 1e-6);
    EXPECT_NEAR(c.y, 222.5, 1e-6);
    // Turns a point into a coordinate and back, away from the centre, where an error in scale
    // would show.
    auto back = map.convertPointToCoordinate({10, 400});
    ui::Point again = map.convertCoordinateToPoint(back);
    EXPECT_NEAR(again.x, 10, 1e-6);
    EXPECT_NEAR(again.y, 400, 1e-6);

    // A tiny span stops at the largest zoom, a huge one at the smallest.
    map.setRegion({kCentre, {1e-7, 1e-7}}, false);
    EXPECT_EQ(map.zoomLevel(), 19);
    // At the limit zoomIn() reports false, so a caller can tell that nothing changed.
    EXPECT_FALSE(map.zoomIn());
    map.setRegion({kCentre, {170, 350}}, false);
    EXPECT_EQ(map.zoomLevel(), ui::MapView::kMinZoomLevel);
    // Bad input changes nothing.
    double z = map.zoomLevel();
    // A centre that is not a number, and below a latitude of 200, beyond the 90 degrees possible,
    // must leave both zoom and centre as they were.
    map.setRegion({{std::nan(""), 0}, {1, 1}}, false);
    map.setCenterCoordinate({200, 0}, false);
    EXPECT_EQ(map.zoomLevel(), z);
    EXPECT_NEAR(map.centerCoordinate().latitude, kCentre.latitude, 1e-9);
}

// Follows marker views through their life: made on adding, moved with the map, queued on removal
// and taken again for a new annotation. The map needs no window for this.
TEST(MapView, MarkerViewsFollowTheirPointAndAreReusedByIdentifier) {
    Pins delegate;
    ui::MapView map({0, 0, 320, 400});
    map.setDelegate(&delegate);
    map.setRegion({kCentre, {0.04, 0.04}}, false);
    std::vector<std::shared_ptr<ui::MapAnnotation>> list;
    // Four pins 0.001 degrees apart on one meridian; with the "none" pin there are five
    // annotations but four views.
    for (int i = 0; i < 4; ++i) list.push_back(pin({kCentre.latitude + i * 0.001, kCentre.longitude}));
    list.push_back(pin(kCentre, "none"));
    map.addAnnotations(list);
    EXPECT_EQ(delegate.made, 4);
    EXPECT_EQ(map.subviews().size(), 4u);
    EXPECT_EQ(map.viewForAnnotation(list[4].get()), nullptr);
    auto* v0 = map.viewForAnnotation(list[0].get());
    ASSERT_NE(v0, nullptr);
    ui::Point p = map.convertCoordinateToPoint(list[0]->coordinate());
    EXPECT_NEAR(v0->frame().midX(), p.x, 1e-9);
    // With the point at y = 200, for example, the centre is at 190 and the frame runs from 180 to
    // 200.
    EXPECT_NEAR(v0->frame().maxY(), p.y, 1e-9);  // offset half its height up
    // Moving the map moves the markers.
    map.setCenterCoordinate({kCentre.latitude + 0.01, kCentre.longitude}, false);
    EXPECT_NEAR(v0->frame().maxY(), map.convertCoordinateToPoint(list[0]->coordinate()).y, 1e-9);

    // Removing the map's own list (a copy is taken) queues the views for reuse.
    map.removeAnnotations(map.annotations());
    EXPECT_TRUE(map.annotations().empty());
    EXPECT_TRUE(map.subviews().empty());
    // The four removed views wait under their identifier, no longer subviews of the map.
    EXPECT_EQ(map.reusableViewCount("pin"), 4u);
    auto fresh = pin(kCentre, "again");
    map.addAnnotation(fresh);
    // Still four: the new pin took a queued view, which leaves three in the queue.
    EXPECT_EQ(delegate.made, 4);
    EXPECT_EQ(map.viewForAnnotation(fresh.get())->annotation(), fresh);
    EXPECT_EQ(map.reusableViewCount("pin"), 3u);
    // Adding the same annotation twice shows it once.
    map.addAnnotation(fresh);
    EXPECT_EQ(map.annotations().size(), 1u);
}

TEST(MapView, APolylineKeepsACopyOfItsPointsAndIsDrawnOverTheGrid) {
    t::TestWindow window;
    // The last fix is shared by the whole service, so it is reset here and again at the end, to
    // keep it from other tests.
    os::LocationService::resetService();
    Pins delegate;
    auto map = std::make_shared<ui::MapView>(ui::Rect{0, 0, 200, 200});
    map->setDelegate(&delegate);
    map->setShowsUserLocation(true);
    map->setRegion({kCentre, {0.02, 0.02}}, false);
    // The ends lie 0.005 degrees west and east of the centre, so the line crosses the middle of
    // the view.
    std::vector<os::MapPoint> pts = {os::mapPointForCoordinate({kCentre.latitude, kCentre.longitude - 0.005}),
                                     os::mapPointForCoordinate({kCentre.latitude, kCentre.longitude + 0.005})};
    auto line = ui::Polyline::polylineWithPoints(pts.data(), 2);
    // Overwrites the caller's array; the polyline must still hold the old first point.
    pts[0] = {};
    EXPECT_EQ(line->points()[0], os::mapPointForCoordinate({kCentre.latitude, kCentre.longitude - 0.005}));
    // A null array gives a polyline without points, whatever count is passed.
    EXPECT_EQ(ui::Polyline::polylineWithPoints(nullptr, 3)->pointCount(), 0);
    map->addOverlay(line);
    ASSERT_NE(map->viewForOverlay(line.get()), nullptr);

    os::LocationService loc;
    loc.updateLocation(kCentre.latitude + 0.005, kCentre.longitude);  // not running: only the last fix
    window->addSubview(map);
    // At scale 1 one point is one pixel, so converted coordinates can be used directly to read the
    // image.
    auto ctx = ui::GraphicsContext::createBitmap({200, 200}, 1.0);
    map->drawHierarchy(*ctx);
    auto img = ctx->makeImage();
    ui::Point mid = map->convertCoordinateToPoint(kCentre);
    // The middle lies on the line, which is 4 wide and blue, so blue must be high and red low.
    ui::Color onLine = img->pixel(int(mid.x), int(mid.y));
    EXPECT_GT(onLine.blue(), 0.8);
    EXPECT_LT(onLine.red(), 0.2);
    ui::Point dot = map->convertCoordinateToPoint({kCentre.latitude + 0.005, kCentre.longitude});
    ui::Color user = img->pixel(int(dot.x), int(dot.y));
    EXPECT_GT(user.blue(), 0.8);
    EXPECT_LT(user.green(), 0.6);
    // Row 20 is well above the line, which runs through the middle of the 200 high view.
    ui::Color ground = img->pixel(int(mid.x) + 1, 20);
    EXPECT_GT(ground.red(), 0.8);  // the light background, no tiles

    map->removeOverlays(map->overlays());
    EXPECT_TRUE(map->overlays().empty());
    EXPECT_EQ(map->viewForOverlay(line.get()), nullptr);
    os::LocationService::resetService();
}

TEST(MapView, ADragPansAndAPinchZoomsWhileZoomingIsOn) {
    t::TestWindow window;
    Pins delegate;
    auto map = std::make_shared<ui::MapView>(ui::Rect{0, 0, 320, 400});
    map->setDelegate(&delegate);
    map->setRegion({kCentre, {0.04, 0.04}}, false);
    window->addSubview(map);
    auto marker = pin(kCentre);
    map->addAnnotation(marker);

    // Remembers the coordinate under the start of the drag, to find it again 60 points further
    // right.
    os::Coordinate under = map->convertPointToCoordinate({100, 200});
    t::drag(map.get(), {100, 200}, {160, 200});
    // What was under the finger is under it still; the marker moved with the map.
    ui::Point p = map->convertCoordinateToPoint(under);
    EXPECT_NEAR(p.x, 160, 0.5);
    EXPECT_NEAR(p.y, 200, 0.5);
    // The marker began in the middle, at 160, and moved with the drag: 160 + 60 = 220.
    EXPECT_NEAR(map->viewForAnnotation(marker.get())->frame().midX(), 220, 0.5);
    EXPECT_EQ(map->regionChangeCount(), 2);  // setRegion and the drag

    double z = map->zoomLevel();
    // The fingers go from 60 to 120 apart. Twice the distance is twice the scale, which is one
    // zoom level.
    t::pinch(map.get(), {160, 200}, 60, 120);
    EXPECT_NEAR(map->zoomLevel(), z + 1, 0.05);
    map->setZoomEnabled(false);
    // The opposite pinch would take the level back down by one; with zooming off it must do
    // nothing.
    t::pinch(map.get(), {160, 200}, 120, 60);
    EXPECT_NEAR(map->zoomLevel(), z + 1, 0.05);
}

}  // namespace
