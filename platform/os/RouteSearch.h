#pragma once
#include <memory>
#include <string>
#include <vector>

#include "os/MapGeometry.h"

namespace os {

class RouteSearch;

// A start or end of a search.
struct PlanNode {
    Coordinate pt;
    std::string name;
};

// One step of a route: where it begins, what to do, its heading in
// 30-degree units clockwise from north, and the map points it follows.
struct RouteStep {
    Coordinate entrancePoint;
    std::string instruction;          // transit steps
    std::string entranceInstruction;  // driving and walking steps
    int direction = 0;
    double distance = 0;  // metres
    std::vector<MapPoint> points;
    int pointsCount() const { return static_cast<int>(points.size()); }
};

struct RouteLine {
    PlanNode starting;
    PlanNode terminal;
    std::vector<RouteStep> steps;
    double distance = 0;  // metres
};

struct RouteSearchResult {
    std::vector<RouteLine> routes;
};

class RouteSearchDelegate {
public:
    virtual ~RouteSearchDelegate() = default;
    virtual void onGetDrivingRouteResult(RouteSearch* searcher, const RouteSearchResult& result, int error) {}
    virtual void onGetTransitRouteResult(RouteSearch* searcher, const RouteSearchResult& result, int error) {}
    virtual void onGetWalkingRouteResult(RouteSearch* searcher, const RouteSearchResult& result, int error) {}
};

// Route planning by a small local model: the roads are a grid of streets
// along the parallels and meridians, so a route is a few straight legs;
// transit walks to a stop, rides a bus line and walks to the end. A search
// returns at once whether it was sent; its result reaches the delegate of
// the time it arrives, on the run loop, after answerDelay().
class RouteSearch : public std::enable_shared_from_this<RouteSearch> {
public:
    static constexpr int kErrorNone = 0;
    static constexpr int kErrorNotFound = 2;
    static constexpr int kErrorCrossCityTransit = 4;
    static constexpr int kErrorTooClose = 6;

    // Driving policies 0 (time first), 1 (shortest), 2 (fewest fees);
    // transit policies 0 to 5 (3: least walking).
    static constexpr int kDrivingPolicyTimeFirst = 0;
    static constexpr int kTransitPolicyNoWalk = 3;

    // Below this the two ends are too close for any route.
    static constexpr double kTooCloseMetres = 50;
    // Farther than this there is no driving or walking route.
    static constexpr double kMaxDrivingMetres = 1500000;
    static constexpr double kMaxWalkingMetres = 30000;
    // A transit trip this short is walked in one step.
    static constexpr double kTransitWalkOnlyMetres = 1000;

    static std::shared_ptr<RouteSearch> create();

    RouteSearchDelegate* delegate() const { return delegate_; }
    void setDelegate(RouteSearchDelegate* d) { delegate_ = d; }

    // False (nothing will come) for an end outside the world, an unknown
    // policy or, for transit, an empty city.
    bool drivingSearch(const PlanNode& from, const PlanNode& to, int drivingPolicy);
    bool transitSearch(const PlanNode& from, const PlanNode& to, const std::string& city, int transitPolicy);
    bool walkingSearch(const PlanNode& from, const PlanNode& to);

    int requestCount() const { return requests_; }
    const std::string& lastCity() const { return lastCity_; }
    int lastPolicy() const { return lastPolicy_; }

    // The model itself: the result and its error code.
    static RouteSearchResult planDriving(const PlanNode& from, const PlanNode& to, int& error);
    static RouteSearchResult planTransit(const PlanNode& from, const PlanNode& to, int& error);
    static RouteSearchResult planWalking(const PlanNode& from, const PlanNode& to, int& error);

    // --- service behaviour (process-wide; tests) ---
    static void setAnswerDelay(double seconds);
    static double answerDelay();
    static void resetService();

private:
    enum class Mode { Driving, Transit, Walking };
    RouteSearch() = default;
    void answer(Mode mode, RouteSearchResult result, int error);

    RouteSearchDelegate* delegate_ = nullptr;
    int requests_ = 0;
    std::string lastCity_;
    int lastPolicy_ = -1;
};

}  // namespace os
