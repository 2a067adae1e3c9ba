#pragma once
#include <string>

#include "ui/MapAnnotation.h"

namespace ui {

// The plain annotation: a coordinate and a title.
class PointAnnotation : public MapAnnotation {
public:
    os::Coordinate coordinate() const override { return coordinate_; }
    void setCoordinate(os::Coordinate c) { coordinate_ = c; }
    std::string title() const override { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }

private:
    os::Coordinate coordinate_;
    std::string title_;
};

}  // namespace ui
