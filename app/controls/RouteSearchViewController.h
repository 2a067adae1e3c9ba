#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/CCButtonDelegate.h"
#include "os/GeoCodeSearch.h"
#include "os/RouteSearch.h"
#include "ui/MapViewDelegate.h"
#include "ui/ViewController.h"

namespace ui {
class AnnotationView;
class Button;
class Image;
class MapView;
}  // namespace ui
class CCButton;
class CCLabel;
class RouteAnnotation;

// "定位地图": the device's last stored position and a destination on the map,
// and the way between them by car, bus or on foot. Set the destination with
// setLatitude / setLongitude before pushing it.
//
// While the screen is off the navigation stack it is nobody's delegate and
// drops results that arrive late (the busy overlay goes when it leaves).
class RouteSearchViewController : public ui::ViewController,
                                  public ui::MapViewDelegate,
                                  public os::RouteSearchDelegate,
                                  public os::GeoCodeSearchDelegate,
                                  public CCButtonDelegate {
public:
    enum Tag { TagBack = 0, TagDriving = 1, TagTransit = 2, TagWalking = 3, TagHistory = 4 };
    static constexpr double kSpan = 0.04;
    static constexpr const char* kBundleName = "mapapi.bundle";
    static constexpr const char* kDefaultCity = "成都";

    RouteSearchViewController();
    ~RouteSearchViewController() override;

    double latitude() const { return latitude_; }
    void setLatitude(double v) { latitude_ = v; }
    double longitude() const { return longitude_; }
    void setLongitude(double v) { longitude_ = v; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void clickAction(ui::View* sender) override;
    void locateCity();
    void clearAndLocate();
    void clearMapView();
    // The region that shows every place given (a place without a real
    // position, such as 0,0, is left out), with room around them for the
    // pins and at least kSpan each way (none real: kSpan around the first).
    static os::CoordinateRegion regionShowing(const std::vector<os::Coordinate>& places);
    std::shared_ptr<ui::AnnotationView> getRouteAnnotationView(ui::MapView* mapView,
                                                               const std::shared_ptr<RouteAnnotation>& annotation);
    // Full path of a file of the map service's resource bundle (in the app's
    // resources); nothing when the bundle or the file is missing.
    static std::optional<std::string> getMyBundlePath1(const std::string& filename);

    // map view
    std::shared_ptr<ui::AnnotationView> viewForAnnotation(ui::MapView* mapView,
                                                          const std::shared_ptr<ui::MapAnnotation>& annotation) override;
    std::shared_ptr<ui::OverlayView> viewForOverlay(ui::MapView* mapView,
                                                    const std::shared_ptr<ui::MapOverlay>& overlay) override;
    // route search and geocoder
    void onGetDrivingRouteResult(os::RouteSearch* searcher, const os::RouteSearchResult& result, int error) override;
    void onGetTransitRouteResult(os::RouteSearch* searcher, const os::RouteSearchResult& result, int error) override;
    void onGetWalkingRouteResult(os::RouteSearch* searcher, const os::RouteSearchResult& result, int error) override;
    void onGetReverseGeoCodeResult(os::GeoCodeSearch* searcher, const os::ReverseGeoCodeResult& result,
                                   int error) override;

    ui::MapView* mapView() const { return mapView_.get(); }
    os::RouteSearch* routeSearch() const { return routeSearch_.get(); }
    os::GeoCodeSearch* geoCodeSearch() const { return geoCodeSearch_.get(); }
    const std::string& cityName() const { return cityName_; }
    const std::vector<os::RouteLine>& transit_route_his() const { return transit_route_his_; }
    const std::vector<std::shared_ptr<CCButton>>& modeButtons() const { return buttons_; }
    ui::Button* backButton() const { return back_.get(); }
    CCLabel* titleLabel() const { return titleLabel_.get(); }

private:
    enum class Mode { Driving, Transit, Walking };
    void routeResult(Mode mode, const os::RouteSearchResult& result, int error);
    void drawRoute(Mode mode, const os::RouteLine& route);
    void addMarker(std::int64_t type, const std::string& title, os::Coordinate at, std::int64_t degree = 0);
    os::Coordinate storedPosition() const;
    void attachDelegates();
    void detachDelegates();

    double latitude_ = 0;
    double longitude_ = 0;
    std::shared_ptr<ui::MapView> mapView_;
    std::shared_ptr<os::RouteSearch> routeSearch_;
    std::shared_ptr<os::GeoCodeSearch> geoCodeSearch_;
    std::string cityName_ = kDefaultCity;
    std::vector<os::RouteLine> transit_route_his_;
    std::shared_ptr<ui::Button> back_;
    std::shared_ptr<CCLabel> titleLabel_;
    std::vector<std::shared_ptr<CCButton>> buttons_;
    // What this screen waits for; a result nobody waits for is dropped.
    bool searchPending_ = false;
    bool cityPending_ = false;
};
