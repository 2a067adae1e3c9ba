#pragma once
#include <memory>

namespace ui {

class AnnotationView;
class MapAnnotation;
class MapOverlay;
class MapView;
class OverlayView;

// What a map view asks of its delegate; nothing answered means no view.
class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    virtual std::shared_ptr<AnnotationView> viewForAnnotation(MapView* mapView,
                                                              const std::shared_ptr<MapAnnotation>& annotation) {
        return nullptr;
    }
    virtual std::shared_ptr<OverlayView> viewForOverlay(MapView* mapView, const std::shared_ptr<MapOverlay>& overlay) {
        return nullptr;
    }
    virtual void regionDidChangeAnimated(MapView* mapView, bool animated) {}
};

}  // namespace ui
