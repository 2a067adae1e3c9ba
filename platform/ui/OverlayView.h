#pragma once
#include <functional>
#include <memory>

#include "os/MapGeometry.h"
#include "ui/Geometry.h"

namespace ui {

class GraphicsContext;
class MapOverlay;

// Draws an overlay for a map view; `toView` turns map points into the map
// view's own coordinates.
class OverlayView {
public:
    explicit OverlayView(std::shared_ptr<MapOverlay> overlay) : overlay_(std::move(overlay)) {}
    virtual ~OverlayView() = default;
    const std::shared_ptr<MapOverlay>& overlay() const { return overlay_; }
    virtual void draw(GraphicsContext& ctx, const std::function<Point(os::MapPoint)>& toView) const {}

private:
    std::shared_ptr<MapOverlay> overlay_;
};

}  // namespace ui
