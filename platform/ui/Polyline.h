/*
 * Holds a line as a list of map points, filled by one of two factories from points or from
 * coordinates, and read through points() when it is drawn.
 */
#pragma once
#include <memory>
#include <vector>

#include "os/MapGeometry.h"
#include "ui/MapOverlay.h"

namespace ui {

// A line through map points; the points are copied when it is made.
class Polyline : public MapOverlay {
public:
    // A null array or a count of 0 or less gives an empty line, not a null pointer.
    static std::shared_ptr<Polyline> polylineWithPoints(const os::MapPoint* points, int count) {
        auto p = std::make_shared<Polyline>();
        if (points && count > 0) p->points_.assign(points, points + count);
        return p;
    }
    // Each coordinate is converted once here, so drawing needs no conversion from coordinates.
    static std::shared_ptr<Polyline> polylineWithCoordinates(const os::Coordinate* coords, int count) {
        auto p = std::make_shared<Polyline>();
        for (int i = 0; coords && i < count; ++i) p->points_.push_back(os::mapPointForCoordinate(coords[i]));
        return p;
    }
    const std::vector<os::MapPoint>& points() const { return points_; }
    int pointCount() const { return static_cast<int>(points_.size()); }

private:
    std::vector<os::MapPoint> points_;
};

}  // namespace ui
