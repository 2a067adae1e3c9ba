/*
 * Shows a map with the stored position and a destination, and draws a driving, transit or walking
 * route between them. A mode button leads clickAction to send a search; the matching callback
 * hands its answer to routeResult, which checks it and lets drawRoute place markers and a line.
 * The map then asks viewForAnnotation and viewForOverlay how to show them. searchPending_ and
 * cityPending_ mark the awaited answers, and an answer that arrives without its flag is ignored.
 * The delegates are attached while the screen is visible and detached when it leaves.
 */
#include "controls/RouteSearchViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/RouteAnnotation.h"
#include "controls/UIImageRotate.h"
#include "os/Bundle.h"
#include "os/UserDefaults.h"
#include "Model/ScreenSession.h"
#include "ui/AlertView.h"
#include "ui/AnnotationView.h"
#include "ui/Image.h"
#include "ui/MapView.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Polyline.h"
#include "ui/PolylineView.h"
#include "ui/Screen.h"

namespace {

// How one marker type is drawn. The identifier also names the pool from which the map reuses
// views, so types that share an identifier must share the icon as well.
struct Kind {
    const char* identifier;
    const char* icon;
    bool turned;   // the direction icon, turned by the annotation's degree
    bool onPoint;  // the icon's bottom edge sits on the point
};

std::optional<Kind> kindOf(std::int64_t type) {
    switch (type) {
        case 0: return Kind{"start_node", "images/icon_nav_start.png", false, true};
        case 1: return Kind{"end_node", "images/icon_nav_end.png", false, true};
        case 2: return Kind{"bus_node", "images/icon_nav_bus.png", false, false};
        case 3: return Kind{"rail_node", "images/icon_nav_rail.png", false, false};
        case 4:
        case 6: return Kind{"route_node", "images/icon_direction.png", true, false};
        // Any other type, 5 for instance, has no look, and getRouteAnnotationView then returns
        // null for it.
        default: return std::nullopt;
    }
}

// Loads each icon of the bundle once and keeps it for the life of the process, keyed by full path.
// It gives null when the name leads to no file.
std::shared_ptr<ui::Image> bundleImage(const std::string& name) {
    static std::map<std::string, std::shared_ptr<ui::Image>> cache;
    auto path = RouteSearchViewController::getMyBundlePath1(name);
    if (!path) return nullptr;
    auto& slot = cache[*path];
    // A slot that is still null is tried again on the next call, so a failed load is not
    // remembered as final.
    if (!slot) slot = ui::Image::imageWithContentsOfFile(*path);
    return slot;
}

// A caller that starts the busy indicator has to see that it is stopped on each way out: a refused
// request, an answer, or the screen leaving.
void busy(const std::string& text) { ScreenSession::startBusy(text); }
void notBusy() { ScreenSession::stopBusy(); }
void toast(const std::string& text) { ScreenSession::toast(text); }

}  // namespace

RouteSearchViewController::RouteSearchViewController() { setHidesBottomBarWhenPushed(true); }

// The map and the search objects point back at this controller, so they must let go of it before
// it is destroyed.
RouteSearchViewController::~RouteSearchViewController() { detachDelegates(); }

std::optional<std::string> RouteSearchViewController::getMyBundlePath1(const std::string& filename) {
    // An empty name would lead to the folder itself. Two dots in a row are refused anywhere in the
    // name, so "a..b.png" finds nothing either.
    if (filename.empty() || filename.find("..") != std::string::npos) return std::nullopt;
    // With an error code the checks answer false on a file system error instead of throwing, and
    // the caller simply gets nullopt.
    std::error_code ec;
    std::filesystem::path bundle = std::filesystem::path(os::Bundle::main().resourcePath()) / kBundleName;
    if (!std::filesystem::is_directory(bundle, ec)) return std::nullopt;
    std::filesystem::path file = bundle / filename;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file.string();
}

void RouteSearchViewController::viewDidLoad() {
    view()->setBackgroundColor(ui::Color::whiteColor());
    // 1. navigation items
    back_ = CCUITool::getThemeBack(navigationItem());
    back_->setTag(TagBack);
    back_->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    titleLabel_ = CCUITool::getThemeTitle("定位地图");
    // 2.
    transit_route_his_.clear();
    // 3. the mode buttons
    const char* titles[] = {"驾车", "公交", "步行", "公交记录"};
    // Four to a row, 5 points apart: 74 wide on a 320-point screen.
    const double bw = (view()->bounds().width() - 24) / 4;
    for (int k = 0; k < 4; ++k) {
        // At a width of 320 the buttons start at x 5, 84, 163 and 242.
        auto b = std::make_shared<CCButton>(ui::Rect(5 + (bw + 5) * k, 5, bw, 25), CCButton::Orange, titles[k]);
        // Tags 1 to 4 follow the order of the titles, and clickAction chooses the search and its
        // texts by them. Reordering the titles means reordering the tags.
        b->setTag(k + 1);
        b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
        view()->addSubview(b);
        buttons_.push_back(b);
    }
    // 4. the city of transit searches
    cityName_ = kDefaultCity;
    locateCity();
    // 5. the map
    double sw = view()->bounds().width(), vh = view()->bounds().height();
    // The map begins below the button strip, whose buttons end at y 30.
    mapView_ = std::make_shared<ui::MapView>(ui::Rect(0, 35, sw, vh - 35));
    mapView_->setDelegate(this);
    mapView_->setZoomEnabledWithTap(false);
    mapView_->setShowsUserLocation(true);
    mapView_->setMaxZoomLevel(19);
    mapView_->setZoomEnabled(true);
    view()->addSubview(mapView_);
    // 6.
    clearAndLocate();
    // 7.
    routeSearch_ = os::RouteSearch::create();
    routeSearch_->setDelegate(this);
}

void RouteSearchViewController::viewWillAppear(bool animated) {
    view();
    // viewWillDisappear detached the delegates, and viewDidLoad does not run again on a return to
    // this screen, so they are attached on each appearance.
    attachDelegates();
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false);
        nav->navigationBar().setNeedsLayout();
        nav->navigationBar().addSubview(back_);
        nav->navigationBar().addSubview(titleLabel_);
    }
    if (mapView_) mapView_->viewWillAppear();
}

void RouteSearchViewController::viewDidAppear(bool animated) {
    if (auto* nav = navigationController()) nav->viewWillLayoutSubviews();
}

void RouteSearchViewController::viewWillDisappear(bool animated) {
    if (back_) back_->removeFromSuperview();
    if (titleLabel_) titleLabel_->removeFromSuperview();
    if (mapView_) mapView_->viewWillDisappear();
    // Off screen this screen hears nothing; what it waited for is dropped.
    detachDelegates();
    // The answers that would have stopped the indicator can no longer arrive, so it is stopped
    // here. Coming back attaches the delegates again but does not repeat the request.
    if (searchPending_ || cityPending_) notBusy();
    searchPending_ = cityPending_ = false;
}

void RouteSearchViewController::attachDelegates() {
    if (mapView_) mapView_->setDelegate(this);
    if (routeSearch_) routeSearch_->setDelegate(this);
    if (geoCodeSearch_) geoCodeSearch_->setDelegate(this);
}

void RouteSearchViewController::detachDelegates() {
    // The delegate is cleared only if it is still this controller; one that another object has set
    // meanwhile is left alone.
    if (mapView_ && mapView_->delegate() == this) mapView_->setDelegate(nullptr);
    if (routeSearch_ && routeSearch_->delegate() == this) routeSearch_->setDelegate(nullptr);
    if (geoCodeSearch_ && geoCodeSearch_->delegate() == this) geoCodeSearch_->setDelegate(nullptr);
}

// Read afresh from the user defaults on each call, so a search starts from the latest stored
// position and not from the one at load time.
os::Coordinate RouteSearchViewController::storedPosition() const {
    auto& d = os::UserDefaults::standard();
    return {d.doubleForKey("latitude"), d.doubleForKey("longitude")};
}

// Asks which city the stored position lies in. The name only serves transit searches, so a failure
// leaves cityName_ as it was and the other modes are unaffected.
void RouteSearchViewController::locateCity() {
    busy("正在定位城市");
    if (!geoCodeSearch_) geoCodeSearch_ = os::GeoCodeSearch::create();
    geoCodeSearch_->setDelegate(this);
    if (!geoCodeSearch_->reverseGeoCode(storedPosition())) {
        notBusy();
        return;
    }
    // Raised only once the request is accepted, as a refused one brings no answer to wait for.
    // This counts on the answer coming after reverseGeoCode has returned.
    cityPending_ = true;
}

void RouteSearchViewController::onGetReverseGeoCodeResult(os::GeoCodeSearch*, const os::ReverseGeoCodeResult& result,
                                                          int error) {
    // An answer nobody waits for any more, for example after the screen was left, must not change
    // the city or stop another wait's indicator.
    if (!cityPending_) return;
    cityPending_ = false;
    notBusy();
    if (error != 0) {
        toast("定位城市失败");
        return;
    }
    // A successful answer can still carry an empty city, and the default then takes its place.
    cityName_ = result.addressDetail.city.empty() ? std::string(kDefaultCity) : result.addressDetail.city;
    std::printf("%s %s\n", result.addressDetail.province.c_str(), result.addressDetail.city.c_str());
}

// type must be one that kindOf knows, or the marker gets no view. mapView_ must exist, as it is
// not checked here.
void RouteSearchViewController::addMarker(std::int64_t type, const std::string& title, os::Coordinate at,
                                          std::int64_t degree) {
    auto a = std::make_shared<RouteAnnotation>();
    a->setType(type);
    a->setTitle(title);
    a->setCoordinate(at);
    a->setDegree(degree);
    mapView_->addAnnotation(a);
}

void RouteSearchViewController::clearMapView() {
    if (!mapView_) return;
    mapView_->removeAnnotations(mapView_->annotations());
    mapView_->removeOverlays(mapView_->overlays());
}

// Brings the map back to its state without a route: two pins, and a region that holds both.
void RouteSearchViewController::clearAndLocate() {
    if (!mapView_) return;
    clearMapView();
    os::Coordinate here = storedPosition();
    addMarker(0, "当前位置", here);
    addMarker(1, "目的地址", {latitude_, longitude_});
    // regionShowing works out what should be visible, and regionThatFits then lets the map adapt
    // it to its own shape.
    mapView_->setRegion(mapView_->regionThatFits(regionShowing({here, {latitude_, longitude_}})), true);
}

// Finds the smallest box around the usable places and widens it. For (30, 120) and (30.2, 120.4)
// the centre is (30.1, 120.2) and the spans are 0.2 × 1.5 = 0.3 and 0.4 × 1.5 = 0.6, unless kSpan
// is larger.
os::CoordinateRegion RouteSearchViewController::regionShowing(const std::vector<os::Coordinate>& places) {
    constexpr double kRoom = 1.5;  // the span over the places' extent: a quarter more on each side
    auto real = [](const os::Coordinate& c) {
        // NaN, infinite and out-of-range values do not count as places, and neither does exactly
        // 0, 0. Any of these would spoil the box or stretch it far from the real points.
        return std::isfinite(c.latitude) && std::isfinite(c.longitude) && std::fabs(c.latitude) <= 90 &&
               std::fabs(c.longitude) <= 180 && !(c.latitude == 0 && c.longitude == 0);
    };
    auto first = std::find_if(places.begin(), places.end(), real);
    // With no usable place the region still gets a valid span, around the first place given, or
    // around 0, 0 for an empty list.
    if (first == places.end()) return {places.empty() ? os::Coordinate{0, 0} : places.front(), {kSpan, kSpan}};
    // The box starts from the first usable place and not from zero, which would otherwise pull 0,
    // 0 into it.
    double south = first->latitude, north = south, west = first->longitude, east = west;
    for (auto it = first; it != places.end(); ++it) {
        if (!real(*it)) continue;
        south = std::min(south, it->latitude), north = std::max(north, it->latitude);
        west = std::min(west, it->longitude), east = std::max(east, it->longitude);
    }
    // One place, or several at the same spot, has no extent, so kSpan keeps the region from
    // shrinking to nothing. The upper limits hold it to the whole globe: an extent of 130 degrees
    // of latitude would give 195 and is cut to 180.
    return {{(south + north) / 2, (west + east) / 2},
            {std::min(180.0, std::max(kSpan, (north - south) * kRoom)), std::min(360.0, std::max(kSpan, (east - west) * kRoom))}};
}

// Handles the back button and the four mode buttons by tag. A search only starts here; its result
// arrives later through one of the onGet...RouteResult callbacks.
void RouteSearchViewController::clickAction(ui::View* sender) {
    if (!sender) return;
    view();  // the map and the route search come with the view
    int tag = sender->tag();
    os::PlanNode from{storedPosition(), {}}, to{{latitude_, longitude_}, {}};
    // The previous route is cleared before the new search, so a search that fails leaves the two
    // pins and not an outdated line. The range test needs the three mode tags to be consecutive.
    if (tag >= TagDriving && tag <= TagWalking) clearAndLocate();
    switch (tag) {
        case TagBack:
            if (auto* nav = navigationController()) nav->popViewController(true);
            return;
        case TagDriving:
        case TagTransit:
        case TagWalking: {
            static const char* const kBusy[] = {"搜索驾车路线中...", "搜索公交路线中...", "搜索步行路线中..."};
            static const char* const kFailed[] = {"检索驾车路线失败", "检索公交路线失败", "检索步行路线失败"};
            // The texts are indexed by tag - 1, so the mode tags must stay 1, 2 and 3 in the order
            // of both arrays.
            busy(kBusy[tag - 1]);
            // Only the transit search needs a city. If the lookup has not answered yet, it uses
            // the default one.
            bool sent = tag == TagDriving  ? routeSearch_->drivingSearch(from, to, os::RouteSearch::kDrivingPolicyTimeFirst)
                        : tag == TagTransit ? routeSearch_->transitSearch(from, to, cityName_,
                                                                          os::RouteSearch::kTransitPolicyNoWalk)
                                            : routeSearch_->walkingSearch(from, to);
            // A refused request brings no callback, so the indicator is stopped right here and
            // searchPending_ is not raised.
            if (!sent) {
                notBusy();
                toast(kFailed[tag - 1]);
                return;
            }
            searchPending_ = true;
            return;
        }
        // The history button ends up here, as does any tag not handled above.
        default: {
            if (transit_route_his_.empty()) {
                toast("暂无路线搜索历史");
                return;
            }
            std::string message;
            // Only the first route of the last successful transit search is listed, one step
            // instruction per line.
            for (const auto& step : transit_route_his_.front().steps) message += step.instruction + "\n";
            auto alert = std::make_shared<ui::AlertView>("搜索结果", message, nullptr, "取消");
            alert->show();
            return;
        }
    }
}

void RouteSearchViewController::onGetDrivingRouteResult(os::RouteSearch*, const os::RouteSearchResult& result,
                                                        int error) {
    routeResult(Mode::Driving, result, error);
}

void RouteSearchViewController::onGetTransitRouteResult(os::RouteSearch*, const os::RouteSearchResult& result,
                                                        int error) {
    routeResult(Mode::Transit, result, error);
}

void RouteSearchViewController::onGetWalkingRouteResult(os::RouteSearch*, const os::RouteSearchResult& result,
                                                        int error) {
    routeResult(Mode::Walking, result, error);
}

// The common end of all three searches. The flag and the indicator are settled before the checks,
// so every early return below leaves the screen ready for the next search.
void RouteSearchViewController::routeResult(Mode mode, const os::RouteSearchResult& result, int error) {
    if (!searchPending_) return;
    searchPending_ = false;
    notBusy();
    if (error == os::RouteSearch::kErrorTooClose) {
        toast("起终点太近");
        return;
    }
    // The cross-city code has its own message only for transit; in the other modes it falls
    // through to the general one.
    if (mode == Mode::Transit && error == os::RouteSearch::kErrorCrossCityTransit) {
        toast("不支持跨城市公交");
        return;
    }
    // A success without any route is no result either.
    if (error != 0 || result.routes.empty()) {
        toast("没有找到检索结果");
        return;
    }
    // The history is replaced, not extended, and a failed search or one in another mode leaves it
    // as it was.
    if (mode == Mode::Transit) transit_route_his_ = result.routes;
    drawRoute(mode, result.routes.front());
}

// Replaces all that is on the map with one route: a pin at each end, a marker at the entrance of
// each step, and a single line through the points of all steps.
void RouteSearchViewController::drawRoute(Mode mode, const os::RouteLine& route) {
    clearMapView();
    std::size_t n = route.steps.size();
    // A one-step route shows the destination the caller set, so both ends show.
    if (n == 1) addMarker(1, "目的地址", {latitude_, longitude_});
    std::vector<os::MapPoint> points;
    for (std::size_t i = 0; i < n; ++i) {
        const os::RouteStep& step = route.steps[i];
        // In a route of three steps, step 0 adds the start pin and step 2 the destination pin. A
        // single step is both first and last but takes only the first branch, hence the
        // destination pin added before the loop.
        if (i == 0) addMarker(0, "当前位置", route.starting.pt);
        else if (i == n - 1) addMarker(1, "目的地址", route.terminal.pt);
        // Outside transit the marker is an arrow, and step.direction counts in units of 30
        // degrees: 3 turns the icon by 90, 6 by 180.
        if (mode == Mode::Transit) addMarker(2, step.instruction, step.entrancePoint);
        else addMarker(4, step.entranceInstruction, step.entrancePoint, std::int64_t(step.direction) * 30);
        // The points are joined in step order, as the polyline connects them in the order of this
        // list.
        points.insert(points.end(), step.points.begin(), step.points.end());
    }
    mapView_->addOverlay(ui::Polyline::polylineWithPoints(points.data(), static_cast<int>(points.size())));
    // The region is taken from the route's two ends and the caller's destination, not from the
    // points of the line.
    mapView_->setRegion(mapView_->regionThatFits(regionShowing({route.starting.pt, route.terminal.pt, {latitude_, longitude_}})),
                        true);
}

// Gives the map a view for one marker, a recycled one where possible. A recycled view keeps its
// icon, because its identifier stands for a single icon; only turned icons are set anew each time.
std::shared_ptr<ui::AnnotationView> RouteSearchViewController::getRouteAnnotationView(
    ui::MapView* mapView, const std::shared_ptr<RouteAnnotation>& annotation) {
    auto kind = kindOf(annotation->type());
    if (!kind) return nullptr;
    auto view = mapView->dequeueReusableAnnotationViewWithIdentifier(kind->identifier);
    if (view) {
        // A recycled view still refers to its former marker until it is given the new one.
        view->setAnnotation(annotation);
        if (kind->turned) view->setNeedsDisplay();
    } else {
        view = std::make_shared<ui::AnnotationView>(annotation, kind->identifier);
        view->setCanShowCallout(true);
        if (!kind->turned) {
            view->setImage(bundleImage(kind->icon));
            // A view is centred on its point by default, so moving it up by half its height puts
            // the bottom edge there: an icon 40 high moves by -20. The image is set first because
            // the height depends on it.
            if (kind->onPoint) view->setCenterOffset({0, -view->frame().height() / 2});
        }
    }
    // The ends' pins always show; a step's marker gives way where it would
    // lie on a pin or on an earlier step's (the first step starts on the
    // start pin) and shows again as the map zooms in and they part.
    view->setDisplayPriority(kind->onPoint ? ui::AnnotationView::kPriorityRequired : ui::AnnotationView::kPriorityLow);
    // Runs for new and recycled views alike, since two arrows from the same pool can have
    // different degrees. If the icon cannot be loaded, the view gets no image.
    if (kind->turned) {
        auto icon = bundleImage(kind->icon);
        view->setImage(icon ? imageRotatedByDegrees(*icon, static_cast<double>(annotation->degree())) : nullptr);
    }
    return view;
}

std::shared_ptr<ui::AnnotationView> RouteSearchViewController::viewForAnnotation(
    ui::MapView* mapView, const std::shared_ptr<ui::MapAnnotation>& annotation) {
    // Only this screen's own markers get a view here; for any other annotation the map receives
    // null.
    if (auto route = std::dynamic_pointer_cast<RouteAnnotation>(annotation)) return getRouteAnnotationView(mapView, route);
    return nullptr;
}

std::shared_ptr<ui::OverlayView> RouteSearchViewController::viewForOverlay(ui::MapView*,
                                                                           const std::shared_ptr<ui::MapOverlay>& overlay) {
    // The route line is a polyline; other kinds of overlay get no view from this screen.
    auto line = std::dynamic_pointer_cast<ui::Polyline>(overlay);
    if (!line) return nullptr;
    auto view = std::make_shared<ui::PolylineView>(line);
    view->setFillColor(ui::Color(0, 1, 1, 1.0));
    // An alpha of 0.7 lets the map show through the blue line.
    view->setStrokeColor(ui::Color(0, 0, 1, 0.7));
    view->setLineWidth(3.0);
    return view;
}
