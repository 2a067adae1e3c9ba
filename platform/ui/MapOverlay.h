#pragma once

namespace ui {

// Something drawn over the map's background (a polyline).
class MapOverlay {
public:
    virtual ~MapOverlay() = default;
};

}  // namespace ui
