/*
 * Matches a coordinate against a fixed city table and reports the answer through the main run
 * loop. The match is made at once, inside the request, and only its delivery waits, so a not-found
 * answer arrives the same way as a found one. The delay is shared by every searcher and read when
 * a request is made.
 */
#include "os/GeoCodeSearch.h"

#include <atomic>

#include "os/RunLoop.h"

namespace os {

namespace {
constexpr double kDefaultDelay = 0.3;
std::atomic<double> gDelay{kDefaultDelay};

const GeoCodeSearch::City kCities[] = {
    {"成都市", "四川省", {30.6598, 104.0657}, 45000},  {"绵阳市", "四川省", {31.4675, 104.6796}, 30000},
    {"德阳市", "四川省", {31.1270, 104.3979}, 25000},  {"重庆市", "重庆市", {29.5630, 106.5516}, 50000},
    {"北京市", "北京市", {39.9042, 116.4074}, 50000},  {"上海市", "上海市", {31.2304, 121.4737}, 50000},
    {"广州市", "广东省", {23.1291, 113.2644}, 40000},  {"深圳市", "广东省", {22.5431, 114.0579}, 35000},
    {"西安市", "陕西省", {34.3416, 108.9398}, 35000},  {"武汉市", "湖北省", {30.5928, 114.3055}, 40000},
    {"杭州市", "浙江省", {30.2741, 120.1551}, 35000},
};
}  // namespace

// The constructor is private, so make_shared cannot reach it; shared ownership is what lets
// weak_from_this work in reverseGeoCode.
std::shared_ptr<GeoCodeSearch> GeoCodeSearch::create() { return std::shared_ptr<GeoCodeSearch>(new GeoCodeSearch()); }

std::optional<GeoCodeSearch::City> GeoCodeSearch::cityAt(Coordinate c) {
    if (!isValidCoordinate(c)) return std::nullopt;
    std::optional<City> best;
    double bestDistance = 0;
    for (const auto& city : kCities) {
        double d = distanceBetween(c, city.centre);
        // Circles overlap: a point 40 km from 成都市 (radius 45) and 21 km from 德阳市 (radius 25) goes
        // to 德阳市. On a tie the earlier entry stays.
        if (d <= city.radiusMetres && (!best || d < bestDistance)) {
            best = city;
            bestDistance = d;
        }
    }
    return best;
}

ReverseGeoCodeResult GeoCodeSearch::lookUp(Coordinate c, int& error) {
    ReverseGeoCodeResult result;
    result.location = c;
    auto city = cityAt(c);
    if (!city) {
        error = kErrorNotFound;
        return result;
    }
    error = kErrorNone;
    result.addressDetail.province = city->province;
    result.addressDetail.city = city->name;
    // A municipality is its own province and is named once: "北京市", but "四川省成都市".
    result.address = std::string(city->province) + (std::string(city->province) == city->name ? "" : city->name);
    return result;
}

bool GeoCodeSearch::reverseGeoCode(Coordinate location) {
    if (!isValidCoordinate(location)) return false;
    ++requests_;
    int error = kErrorNone;
    ReverseGeoCodeResult result = lookUp(location, error);
    // Held weakly, so a pending answer does not keep the searcher alive; it is dropped if the
    // searcher has gone.
    std::weak_ptr<GeoCodeSearch> self = weak_from_this();
    RunLoop::main().after(answerDelay(), [self, result, error] {
        auto s = self.lock();
        if (s && s->delegate_) s->delegate_->onGetReverseGeoCodeResult(s.get(), result, error);
    });
    return true;
}

// A negative or NaN delay falls back to the default.
void GeoCodeSearch::setAnswerDelay(double seconds) { gDelay = seconds >= 0 ? seconds : kDefaultDelay; }
double GeoCodeSearch::answerDelay() { return gDelay.load(); }
void GeoCodeSearch::resetService() { gDelay = kDefaultDelay; }

}  // namespace os
