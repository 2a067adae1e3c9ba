#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/MapGeometry.h"
#include "ui/View.h"

namespace ui {

class AnnotationView;
class MapAnnotation;
class MapOverlay;
class MapViewDelegate;
class OverlayView;

// The map: a plain grid background (no tiles), the overlays its delegate
// draws, the user's position (the last fix of the location service) and the
// annotations' marker views, which it reuses by identifier. The visible
// area is a centre and a zoom level: at zoom z the world is 256 × 2^z points
// wide. A drag pans it; a pinch zooms it while zooming is on. Markers that
// are not required give way where they overlap (AnnotationView); the user's
// position is drawn over every marker.
class MapView : public View {
public:
    static constexpr double kMinZoomLevel = 3;
    static constexpr double kMaxZoomLevel = 21;

    explicit MapView(const Rect& frame = {});
    ~MapView() override;

    MapViewDelegate* delegate() const { return delegate_; }
    void setDelegate(MapViewDelegate* d) { delegate_ = d; }

    bool isZoomEnabled() const { return zoomEnabled_; }
    void setZoomEnabled(bool e) { zoomEnabled_ = e; }
    bool isZoomEnabledWithTap() const { return zoomWithTap_; }
    void setZoomEnabledWithTap(bool e) { zoomWithTap_ = e; }
    bool showsUserLocation() const { return showsUserLocation_; }
    void setShowsUserLocation(bool s);
    double maxZoomLevel() const { return maxZoom_; }
    void setMaxZoomLevel(double z);
    double minZoomLevel() const { return minZoom_; }
    void setMinZoomLevel(double z);

    // --- the visible area ---
    double zoomLevel() const { return zoom_; }
    void setZoomLevel(double z);
    bool zoomIn();
    bool zoomOut();
    os::Coordinate centerCoordinate() const;
    void setCenterCoordinate(os::Coordinate c, bool animated);
    // The region shown now.
    os::CoordinateRegion region() const;
    // The region shown after setRegion(r): r grown to the view's shape
    // (and to the zoom limits).
    os::CoordinateRegion regionThatFits(const os::CoordinateRegion& r) const;
    void setRegion(const os::CoordinateRegion& r, bool animated);
    int regionChangeCount() const { return regionChanges_; }

    Point convertCoordinateToPoint(os::Coordinate c) const;
    os::Coordinate convertPointToCoordinate(Point p) const;
    Point convertMapPointToPoint(os::MapPoint p) const;

    // Appearance hooks of the screen that holds the map.
    void viewWillAppear();
    void viewWillDisappear();
    bool isAppeared() const { return appeared_; }

    // --- annotations ---
    const std::vector<std::shared_ptr<MapAnnotation>>& annotations() const { return annotations_; }
    void addAnnotation(std::shared_ptr<MapAnnotation> annotation);
    void addAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& list);
    void removeAnnotation(const std::shared_ptr<MapAnnotation>& annotation);
    void removeAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& list);
    // The marker view the delegate gave the annotation (nullptr: none).
    AnnotationView* viewForAnnotation(const MapAnnotation* annotation) const;
    // A marker view of a removed annotation, ready for reuse.
    std::shared_ptr<AnnotationView> dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier);
    std::size_t reusableViewCount(const std::string& identifier) const;

    // --- overlays ---
    const std::vector<std::shared_ptr<MapOverlay>>& overlays() const { return overlays_; }
    void addOverlay(std::shared_ptr<MapOverlay> overlay);
    void removeOverlay(const std::shared_ptr<MapOverlay>& overlay);
    void removeOverlays(const std::vector<std::shared_ptr<MapOverlay>>& list);
    OverlayView* viewForOverlay(const MapOverlay* overlay) const;

    void setFrame(const Rect& frame) override;
    void layoutSubviews() override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;

private:
    double pointsPerMapPoint() const;
    void regionChanged(bool animated);
    void placeAnnotationViews();
    double clampZoom(double z) const;

    MapViewDelegate* delegate_ = nullptr;
    bool zoomEnabled_ = true;
    bool zoomWithTap_ = true;
    bool showsUserLocation_ = false;
    double minZoom_ = kMinZoomLevel;
    double maxZoom_ = kMaxZoomLevel;
    double zoom_ = 12;
    os::MapPoint centre_;
    bool appeared_ = false;
    int regionChanges_ = 0;
    Point lastTouch_;
    bool dragged_ = false;

    std::vector<std::shared_ptr<MapAnnotation>> annotations_;
    std::map<const MapAnnotation*, std::shared_ptr<AnnotationView>> annotationViews_;
    std::map<std::string, std::vector<std::shared_ptr<AnnotationView>>> reuse_;
    std::vector<std::shared_ptr<MapOverlay>> overlays_;
    std::map<const MapOverlay*, std::shared_ptr<OverlayView>> overlayViews_;
    std::shared_ptr<View> userLocationView_;  // over the markers, while shown
};

}  // namespace ui
