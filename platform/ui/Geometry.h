/*
 * Plain value arithmetic for layout and drawing, with no state shared between values. A Rect is
 * built from a Point and a Size and may hold a negative size: the edge methods sort the two sides
 * out, and the overlap tests are written in terms of those edges. Insets shrink a Rect by
 * returning a new one, and transforms combine with concat and then map single points with apply.
 * Nothing here clamps or reports an error, so callers check isEmpty where a size can run out.
 */
#pragma once
#include <algorithm>
#include <cmath>

namespace ui {

// Points, sizes and rectangles in points (y grows downwards).
// Each value type has its constructors, so that Point(x, y) and Point{x, y}
// read the same to every compiler.
struct Point {
    double x = 0, y = 0;
    constexpr Point() = default;
    constexpr Point(double x, double y) : x(x), y(y) {}
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    constexpr Size() = default;
    constexpr Size(double width, double height) : width(width), height(height) {}
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // With a negative width the origin is the right edge: Rect(10, 0, -4, 5) has minX 6 and maxX
    // 10, while width() still gives -4.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // The left and top edges count as inside, the right and bottom ones do not, so a point on the
    // border of two adjoining rectangles belongs to just one of them.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && minX() < r.maxX() && r.minX() < maxX() && minY() < r.maxY() &&
               r.minY() < maxY();
    }
    Rect intersection(const Rect& r) const {
        double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
        // Rectangles that only touch count as apart, and the result is then the zero Rect at (0,
        // 0), not an empty one at the place they touch.
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Negative amounts grow the rectangle. A width of 10 inset by 6 becomes -2, which isEmpty()
    // reports.
    Rect insetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy}; }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double top, double left, double bottom, double right)
        : top(top), left(left), bottom(bottom), right(right) {}
    bool operator==(const EdgeInsets&) const = default;
    Rect inset(const Rect& r) const {
        return {r.x() + left, r.y() + top, r.width() - left - right, r.height() - top - bottom};
    }
};

// A text range (location, length) in UTF-16 code units, as text-field delegates see it.
struct Range {
    std::size_t location = 0, length = 0;
    constexpr Range() = default;
    constexpr Range(std::size_t location, std::size_t length) : location(location), length(length) {}
    bool operator==(const Range&) const = default;
};

// Row within a section of a table.
struct IndexPath {
    int section = 0, row = 0;
    constexpr IndexPath() = default;
    constexpr IndexPath(int section, int row) : section(section), row(row) {}
    bool operator==(const IndexPath&) const = default;
    // Ordered by section first, so (0, 9) comes before (1, 0); equal paths are not less than each
    // other, as sorted containers need.
    bool operator<(const IndexPath& o) const { return section != o.section ? section < o.section : row < o.row; }
};

// 2D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    // The defaults make {} the identity, which identity(), isIdentity() and inverted() rely on.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;
    static AffineTransform identity() { return {}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // As y grows downwards, a positive angle turns clockwise on the screen: a quarter turn takes
    // (1, 0) to (0, 1).
    static AffineTransform rotation(double radians) {
        double c = std::cos(radians), s = std::sin(radians);
        return {c, s, -s, c, 0, 0};
    }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // An exact comparison: a rotation by a full turn leaves a tiny sine and does not count.
    bool isIdentity() const { return *this == AffineTransform{}; }
    // this followed by o
    AffineTransform concat(const AffineTransform& o) const {
        // The order matters: scale(2, 2).concat(translation(10, 0)) takes x = 1 to 12, the other
        // way round to 22.
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx,
                tx * o.b + ty * o.d + o.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    AffineTransform inverted() const {
        double det = a * d - b * c;
        // A transform that flattens the plane, such as scale(0, 1), has no inverse; the identity
        // comes back, and the caller is not told.
        if (det == 0) return {};
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
};

}  // namespace ui
