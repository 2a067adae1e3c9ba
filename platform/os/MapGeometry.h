#pragma once
#include <cmath>

namespace os {

// Coordinates in degrees, spans and regions, and the flat "map points" of
// the map service (a Mercator projection of the world onto a square of
// kMapWorldSize points, x eastwards, y southwards).
struct Coordinate {
    double latitude = 0, longitude = 0;
    bool operator==(const Coordinate&) const = default;
};

struct CoordinateSpan {
    double latitudeDelta = 0, longitudeDelta = 0;
    bool operator==(const CoordinateSpan&) const = default;
};

struct CoordinateRegion {
    Coordinate center;
    CoordinateSpan span;
    bool operator==(const CoordinateRegion&) const = default;
};

struct MapPoint {
    double x = 0, y = 0;
    bool operator==(const MapPoint&) const = default;
};

constexpr double kMapWorldSize = 268435456.0;  // 2^28
// Beyond this latitude Mercator has no room.
constexpr double kMapMaxLatitude = 85.05112878;

inline bool isValidCoordinate(Coordinate c) {
    return std::isfinite(c.latitude) && std::isfinite(c.longitude) && c.latitude >= -90 && c.latitude <= 90 &&
           c.longitude >= -180 && c.longitude <= 180;
}

inline MapPoint mapPointForCoordinate(Coordinate c) {
    double lat = std::fmax(-kMapMaxLatitude, std::fmin(kMapMaxLatitude, c.latitude)) * M_PI / 180.0;
    double x = (c.longitude + 180.0) / 360.0 * kMapWorldSize;
    double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / M_PI) / 2.0 * kMapWorldSize;
    return {x, y};
}

inline Coordinate coordinateForMapPoint(MapPoint p) {
    double lon = p.x / kMapWorldSize * 360.0 - 180.0;
    double n = M_PI * (1.0 - 2.0 * p.y / kMapWorldSize);
    double lat = std::atan(std::sinh(n)) * 180.0 / M_PI;
    return {lat, lon};
}

// Great-circle distance in metres.
inline double distanceBetween(Coordinate a, Coordinate b) {
    constexpr double kEarthRadius = 6371000.0;
    double la1 = a.latitude * M_PI / 180, la2 = b.latitude * M_PI / 180;
    double dla = la2 - la1, dlo = (b.longitude - a.longitude) * M_PI / 180;
    double h = std::sin(dla / 2) * std::sin(dla / 2) + std::cos(la1) * std::cos(la2) * std::sin(dlo / 2) * std::sin(dlo / 2);
    return 2 * kEarthRadius * std::asin(std::sqrt(std::fmin(1.0, h)));
}

}  // namespace os
