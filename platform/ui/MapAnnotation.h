#pragma once
#include <string>

#include "os/MapGeometry.h"

namespace ui {

// Something placed on a map at a coordinate, with a title its callout shows.
class MapAnnotation {
public:
    virtual ~MapAnnotation() = default;
    virtual os::Coordinate coordinate() const = 0;
    virtual std::string title() const { return {}; }
};

}  // namespace ui
