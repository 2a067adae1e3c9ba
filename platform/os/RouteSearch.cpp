/*
 * Builds driving, walking and transit routes from the coordinates of two ends by plain geometry,
 * and hands them to a delegate later on the main run loop. A search method validates its input,
 * records the request, plans at once and passes the routes with an error code to answer, which
 * schedules the delegate call. Street routes are cut into legs, and each leg becomes a step with
 * text; transit routes combine two walks and a ride. The answer delay is shared by all searches in
 * the process.
 */
#include "os/RouteSearch.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "os/GeoCodeSearch.h"
#include "os/RunLoop.h"

namespace os {

namespace {
constexpr double kRouteDefaultDelay = 0.5;
std::atomic<double> gRouteDelay{kRouteDefaultDelay};
// Two ends closer than this in one degree count as on the same street.
constexpr double kSameStreet = 1e-6;

struct Leg {
    Coordinate a, b;
};

// Headings are clock hours: 0 north, 3 east, 6 south, 9 west. The larger difference in degrees
// wins, and a tie counts as north or south. With dlat 0.01 and dlon -0.02 the result is 9.
int headingOf(const Leg& leg) {
    double dlat = leg.b.latitude - leg.a.latitude, dlon = leg.b.longitude - leg.a.longitude;
    if (std::fabs(dlat) >= std::fabs(dlon)) return dlat >= 0 ? 0 : 6;
    return dlon >= 0 ? 3 : 9;
}

const char* directionName(int heading) {
    switch (heading) {
        case 0: return "北";
        case 3: return "东";
        case 6: return "南";
        default: return "西";
    }
}

const char* turnName(int from, int to) {
    // C++ keeps the sign in %, so 12 is added before the second %. From west (9) to north (0), -9
    // becomes 3, a right turn.
    int diff = ((to - from) % 12 + 12) % 12;
    if (diff == 0) return "直行";
    if (diff == 6) return "掉头";
    return diff < 6 ? "右转" : "左转";
}

// A street is numbered by the coordinate that stays constant along it: latitude for east-west,
// longitude for north-south. Latitude 30.657 gives 3065, then 65, then 66, so the name is "纬66路".
// Numbers run from 1 to 100.
std::string roadOf(const Leg& leg) {
    bool eastWest = headingOf(leg) == 3 || headingOf(leg) == 9;
    double v = eastWest ? leg.a.latitude : leg.a.longitude;
    int n = static_cast<int>(std::fmod(std::floor(std::fabs(v) * 100), 100)) + 1;
    return std::string(eastWest ? "纬" : "经") + std::to_string(n) + "路";
}

std::string distanceText(double metres) {
    char buf[32];
    if (metres < 1000) std::snprintf(buf, sizeof buf, "%d米", static_cast<int>(std::lround(metres)));
    else std::snprintf(buf, sizeof buf, "%.1f公里", metres / 1000);
    return buf;
}

// The streets from a to b: along one street when they share one, else an L
// (walking) or a Z through the middle street (driving).
std::vector<Leg> gridLegs(Coordinate a, Coordinate b, bool zShape) {
    double dlat = b.latitude - a.latitude, dlon = b.longitude - a.longitude;
    // The single leg keeps both real ends, so a tiny offset across the street is not lost.
    if (std::fabs(dlat) < kSameStreet || std::fabs(dlon) < kSameStreet) return {{a, b}};
    if (!zShape) {
        // The walk first covers all the latitude along a's longitude, then turns once at b's
        // latitude.
        Coordinate corner{b.latitude, a.longitude};
        return {{a, corner}, {corner, b}};
    }
    // Half the latitude is driven before the cross street and half after. From (30.60, 104.00) to
    // (30.70, 104.10) the corners are (30.65, 104.00) and (30.65, 104.10).
    double mid = a.latitude + dlat / 2;
    Coordinate c1{mid, a.longitude}, c2{mid, b.longitude};
    return {{a, c1}, {c1, c2}, {c2, b}};
}

// Fills in the geometry only; callers add the instruction text, which depends on the step's place
// in the route.
RouteStep stepOf(const Leg& leg) {
    RouteStep s;
    s.entrancePoint = leg.a;
    s.direction = headingOf(leg);
    s.distance = distanceBetween(leg.a, leg.b);
    s.points = {mapPointForCoordinate(leg.a), mapPointForCoordinate(leg.b)};
    return s;
}

RouteLine lineOf(const PlanNode& from, const PlanNode& to) {
    RouteLine line;
    line.starting = from;
    line.terminal = to;
    if (line.starting.name.empty()) line.starting.name = "起点";
    if (line.terminal.name.empty()) line.terminal.name = "终点";
    return line;
}

RouteSearchResult streetRoute(const PlanNode& from, const PlanNode& to, bool driving) {
    RouteLine line = lineOf(from, to);
    auto legs = gridLegs(from.pt, to.pt, driving);
    const char* verb = driving ? "行驶" : "步行";
    for (std::size_t i = 0; i < legs.size(); ++i) {
        RouteStep s = stepOf(legs[i]);
        // The first step has no earlier leg to turn from, so it names a compass direction; later
        // steps compare their heading with the leg before.
        if (i == 0)
            s.entranceInstruction = std::string("从起点向") + directionName(s.direction) + "出发，沿" + roadOf(legs[i]) +
                                    verb + distanceText(s.distance);
        else
            s.entranceInstruction = std::string(turnName(headingOf(legs[i - 1]), s.direction)) + "进入" +
                                    roadOf(legs[i]) + "，" + verb + distanceText(s.distance);
        // Appended separately because a one-leg route is both departure and arrival.
        if (i + 1 == legs.size()) s.entranceInstruction += "，到达终点";
        line.distance += s.distance;
        line.steps.push_back(std::move(s));
    }
    RouteSearchResult result;
    result.routes.push_back(std::move(line));
    return result;
}

const char* const kStops[] = {"火车北站", "天府广场", "春熙路", "人民公园", "文殊院", "骡马市",
                              "省体育馆", "华西坝",   "锦江宾馆", "新南门", "市二医院", "红星路"};

std::string stopName(Coordinate c) {
    // The name is derived from the position, so the same stop gets the same name on each search.
    // fabs matters: converting a negative double to an unsigned type is undefined.
    auto n = static_cast<unsigned long>(std::fabs(c.latitude * 7919 + c.longitude * 6151));
    return kStops[n % (sizeof kStops / sizeof kStops[0])];
}

// A stop as a rider reads it: "春熙路站", and "火车北站" as it is.
std::string stationText(const std::string& stop) {
    const std::string station = "站";
    // The size test comes first because the unsigned subtraction would wrap for a shorter name.
    bool named = stop.size() >= station.size() && stop.compare(stop.size() - station.size(), station.size(), station) == 0;
    return named ? stop : stop + station;
}

// Walk to a stop, ride one line (along two streets) and walk to the end.
RouteLine busLine(const PlanNode& from, const PlanNode& to, int variant) {
    RouteLine line = lineOf(from, to);
    Coordinate a = from.pt, b = to.pt;
    double dlat = b.latitude - a.latitude, dlon = b.longitude - a.longitude;
    Coordinate stopA, corner, stopB;
    // Variant 0 rides north-south first and variant 1 east-west first, giving two different
    // corners. Each walk covers a tenth of one axis: with latitudes 30.60 and 30.70, variant 0
    // boards at 30.61.
    if (variant == 0) {
        stopA = {a.latitude + dlat * 0.1, a.longitude};
        corner = {b.latitude, a.longitude};
        stopB = {b.latitude, b.longitude - dlon * 0.1};
    } else {
        stopA = {a.latitude, a.longitude + dlon * 0.1};
        corner = {a.latitude, b.longitude};
        stopB = {b.latitude - dlat * 0.1, b.longitude};
    }
    std::string nameA = stopName(stopA), nameB = stopName(stopB);
    // Two positions can map to one name; the suffix keeps the rider from being sent from a stop to
    // itself.
    if (nameB == nameA) nameB += "东";
    // fmod keeps the value below 300, so line numbers run from 1 to 300. The shift of 37 gives the
    // two variants different numbers.
    int number = 1 + static_cast<int>(std::fmod(std::fabs(a.latitude * 997 + b.longitude * 991) + variant * 37, 300));

    RouteStep walk1 = stepOf({a, stopA});
    walk1.instruction = "步行" + distanceText(walk1.distance) + "到达" + stationText(nameA);
    // The ride is one step over two streets: stepOf covers the first, then the second street's
    // length and end point are added. Its direction remains that of the first street.
    RouteStep ride = stepOf({stopA, corner});
    ride.distance += distanceBetween(corner, stopB);
    ride.points.push_back(mapPointForCoordinate(stopB));
    // One stop per 800 metres, rounded down, and at least two: 5000 metres gives 6, 1000 metres
    // gives 2.
    int stops = std::max(2, static_cast<int>(ride.distance / 800));
    ride.instruction = "乘坐" + std::to_string(number) + "路，经过" + std::to_string(stops) + "站到达" + stationText(nameB);
    RouteStep walk2 = stepOf({stopB, b});
    walk2.instruction = "步行" + distanceText(walk2.distance) + "到达终点";
    for (RouteStep* s : {&walk1, &ride, &walk2}) {
        // The distance is added before the step is moved into the line.
        line.distance += s->distance;
        line.steps.push_back(std::move(*s));
    }
    return line;
}

bool validPlan(const PlanNode& from, const PlanNode& to) {
    return isValidCoordinate(from.pt) && isValidCoordinate(to.pt);
}
}  // namespace

// answer relies on weak_from_this, which is empty unless a shared_ptr owns the object; without
// that owner no result would reach the delegate.
std::shared_ptr<RouteSearch> RouteSearch::create() { return std::shared_ptr<RouteSearch>(new RouteSearch()); }

RouteSearchResult RouteSearch::planDriving(const PlanNode& from, const PlanNode& to, int& error) {
    // -1 marks an invalid end, so that case and a trip over the limit share one error. The limits
    // apply to the distance between the ends, not to the length along the streets.
    double d = validPlan(from, to) ? distanceBetween(from.pt, to.pt) : -1;
    if (d < 0 || d > kMaxDrivingMetres) return error = kErrorNotFound, RouteSearchResult{};
    if (d < kTooCloseMetres) return error = kErrorTooClose, RouteSearchResult{};
    error = kErrorNone;
    return streetRoute(from, to, true);
}

RouteSearchResult RouteSearch::planWalking(const PlanNode& from, const PlanNode& to, int& error) {
    double d = validPlan(from, to) ? distanceBetween(from.pt, to.pt) : -1;
    if (d < 0 || d > kMaxWalkingMetres) return error = kErrorNotFound, RouteSearchResult{};
    if (d < kTooCloseMetres) return error = kErrorTooClose, RouteSearchResult{};
    error = kErrorNone;
    return streetRoute(from, to, false);
}

RouteSearchResult RouteSearch::planTransit(const PlanNode& from, const PlanNode& to, int& error) {
    if (!validPlan(from, to)) return error = kErrorNotFound, RouteSearchResult{};
    double d = distanceBetween(from.pt, to.pt);
    if (d < kTooCloseMetres) return error = kErrorTooClose, RouteSearchResult{};
    auto cityA = GeoCodeSearch::cityAt(from.pt), cityB = GeoCodeSearch::cityAt(to.pt);
    // Different cities are reported only when both ends lie in a known one; a single unknown city
    // falls through to not found.
    if (cityA && cityB && std::string(cityA->name) != cityB->name) return error = kErrorCrossCityTransit, RouteSearchResult{};
    if (!cityA || !cityB) return error = kErrorNotFound, RouteSearchResult{};
    error = kErrorNone;
    RouteSearchResult result;
    // A trip this short gets one direct walking step and no bus line.
    if (d < kTransitWalkOnlyMetres) {
        RouteLine line = lineOf(from, to);
        RouteStep s = stepOf({from.pt, to.pt});
        s.points.back() = mapPointForCoordinate(to.pt);
        s.instruction = "步行" + distanceText(s.distance) + "到达终点";
        line.distance = s.distance;
        line.steps.push_back(std::move(s));
        result.routes.push_back(std::move(line));
        return result;
    }
    result.routes.push_back(busLine(from, to, 0));
    result.routes.push_back(busLine(from, to, 1));
    return result;
}

// False means the request was neither counted nor scheduled. True means it was accepted, even if
// planning failed: the error code then arrives through the delegate. The policy is recorded but
// does not alter the route.
bool RouteSearch::drivingSearch(const PlanNode& from, const PlanNode& to, int drivingPolicy) {
    if (!validPlan(from, to) || drivingPolicy < 0 || drivingPolicy > 2) return false;
    ++requests_;
    lastPolicy_ = drivingPolicy;
    int error = 0;
    auto result = planDriving(from, to, error);
    answer(Mode::Driving, std::move(result), error);
    return true;
}

// The city must not be empty, yet it is only recorded; planning finds the cities from the
// coordinates.
bool RouteSearch::transitSearch(const PlanNode& from, const PlanNode& to, const std::string& city, int transitPolicy) {
    if (!validPlan(from, to) || city.empty() || transitPolicy < 0 || transitPolicy > 5) return false;
    ++requests_;
    lastPolicy_ = transitPolicy;
    lastCity_ = city;
    int error = 0;
    auto result = planTransit(from, to, error);
    answer(Mode::Transit, std::move(result), error);
    return true;
}

bool RouteSearch::walkingSearch(const PlanNode& from, const PlanNode& to) {
    if (!validPlan(from, to)) return false;
    ++requests_;
    // Walking has no policy, and -1 lies outside the ranges accepted by the other searches.
    lastPolicy_ = -1;
    int error = 0;
    auto result = planWalking(from, to, error);
    answer(Mode::Walking, std::move(result), error);
    return true;
}

void RouteSearch::answer(Mode mode, RouteSearchResult result, int error) {
    // A weak pointer lets the search be destroyed while an answer is pending; that answer is then
    // dropped.
    std::weak_ptr<RouteSearch> self = weak_from_this();
    RunLoop::main().after(answerDelay(), [self, mode, result = std::move(result), error] {
        // The locked pointer keeps the search alive through the callback, even if the delegate
        // releases the last other reference. The delegate is read now, so one changed since the
        // request gets the answer.
        auto s = self.lock();
        if (!s || !s->delegate_) return;
        switch (mode) {
            case Mode::Driving: s->delegate_->onGetDrivingRouteResult(s.get(), result, error); break;
            case Mode::Transit: s->delegate_->onGetTransitRouteResult(s.get(), result, error); break;
            case Mode::Walking: s->delegate_->onGetWalkingRouteResult(s.get(), result, error); break;
        }
    });
}

// Zero is accepted; a negative value restores the default. The delay is read when an answer is
// scheduled, so a change affects later searches.
void RouteSearch::setAnswerDelay(double seconds) { gRouteDelay = seconds >= 0 ? seconds : kRouteDefaultDelay; }
double RouteSearch::answerDelay() { return gRouteDelay.load(); }
void RouteSearch::resetService() { gRouteDelay = kRouteDefaultDelay; }

}  // namespace os
