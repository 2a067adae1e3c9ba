#pragma once
#include <memory>
#include <optional>
#include <string>

#include "os/MapGeometry.h"

namespace os {

class GeoCodeSearch;

struct AddressComponent {
    std::string province;
    std::string city;
    std::string district;
};

struct ReverseGeoCodeResult {
    Coordinate location;
    std::string address;
    AddressComponent addressDetail;
};

class GeoCodeSearchDelegate {
public:
    virtual ~GeoCodeSearchDelegate() = default;
    // error 0 on success.
    virtual void onGetReverseGeoCodeResult(GeoCodeSearch* searcher, const ReverseGeoCodeResult& result, int error) {}
};

// Reverse geocoding against a small table of cities: a point within a
// city's radius belongs to it. Answers on the run loop after answerDelay().
class GeoCodeSearch : public std::enable_shared_from_this<GeoCodeSearch> {
public:
    static constexpr int kErrorNone = 0;
    static constexpr int kErrorNotFound = 2;

    struct City {
        const char* name;
        const char* province;
        Coordinate centre;
        double radiusMetres;
    };

    static std::shared_ptr<GeoCodeSearch> create();

    GeoCodeSearchDelegate* delegate() const { return delegate_; }
    void setDelegate(GeoCodeSearchDelegate* d) { delegate_ = d; }

    // False (nothing will come) for a coordinate outside the world. The
    // result goes to the delegate of the time it arrives, if any.
    bool reverseGeoCode(Coordinate location);
    int requestCount() const { return requests_; }

    // The table's city that holds the point (the nearest when two do).
    static std::optional<City> cityAt(Coordinate c);
    static ReverseGeoCodeResult lookUp(Coordinate c, int& error);

    // --- service behaviour (process-wide; tests) ---
    static void setAnswerDelay(double seconds);
    static double answerDelay();
    static void resetService();

private:
    GeoCodeSearch() = default;
    GeoCodeSearchDelegate* delegate_ = nullptr;
    int requests_ = 0;
};

}  // namespace os
