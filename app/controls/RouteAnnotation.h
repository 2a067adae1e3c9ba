#pragma once
#include <cstdint>

#include "ui/PointAnnotation.h"

// A marker of the route screen: its kind (0 start, 1 destination, 2 transit
// step, 3 rail step, 4 and 6 driving or walking step), the rotation of the
// direction icon in degrees, and a value nobody reads.
class RouteAnnotation : public ui::PointAnnotation {
public:
    std::int64_t type() const { return type_; }
    void setType(std::int64_t t) { type_ = t; }
    std::int64_t degree() const { return degree_; }
    void setDegree(std::int64_t d) { degree_ = d; }
    std::int64_t throwPoint() const { return throwPoint_; }
    void setThrowPoint(std::int64_t p) { throwPoint_ = p; }

private:
    std::int64_t type_ = 0;
    std::int64_t degree_ = 0;
    std::int64_t throwPoint_ = 0;
};
