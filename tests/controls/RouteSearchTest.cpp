// The map service's local route model and its reverse geocoding.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "os/GeoCodeSearch.h"
#include "os/RouteSearch.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

namespace {

// The tables below are laid out around this point: 104.0757 is 0.01 degrees due east of it and
// 30.6698 is 0.01 degrees due north.
const os::Coordinate kHere{30.6598, 104.0657};

// Each row plans a route straight from the model, without a run loop, and checks the turns it
// takes, then the geometry that ties its steps together.
TEST(RouteSearch, DrivingAndWalkingFollowTheStreetGrid) {
    struct Case {
        os::Coordinate to;
        bool driving;
        // Directions count like the hours of a clock, 30 degrees apiece: 0 is north, 3 east, 6
        // south, 9 west. The due-east row therefore expects a single 3, and the south-west drive
        // goes south, west, south.
        std::vector<int> directions;
    } cases[] = {
        {{30.6700, 104.0800}, true, {0, 3, 0}},   // north-east: a Z through the middle street
        {{30.6500, 104.0500}, true, {6, 9, 6}},   // south-west
        {{30.6700, 104.0800}, false, {0, 3}},     // walking: an L
        {{30.6598, 104.0757}, true, {3}},         // one street
        {{30.6598, 104.0557}, false, {9}},
        {{30.6698, 104.0657}, true, {0}},
    };
    for (const auto& c : cases) {
        // Starts at a value the model does not answer with here, so a 0 afterwards shows that the
        // call wrote it.
        int error = -1;
        os::PlanNode from{kHere, {}}, to{c.to, {}};
        auto result = c.driving ? os::RouteSearch::planDriving(from, to, error)
                                : os::RouteSearch::planWalking(from, to, error);
        ASSERT_EQ(error, 0);
        // An ASSERT, because routes[0] below must not be read from an empty list.
        ASSERT_EQ(result.routes.size(), 1u);
        const auto& route = result.routes[0];
        EXPECT_EQ(route.starting.pt, kHere);
        EXPECT_EQ(route.terminal.pt, c.to);
        std::vector<int> dirs;
        for (const auto& s : route.steps) dirs.push_back(s.direction);
        EXPECT_EQ(dirs, c.directions);
        // Steps join up: each begins where the one before ended, the last ends at the end.
        for (std::size_t i = 0; i < route.steps.size(); ++i) {
            const auto& s = route.steps[i];
            // Stops the test before points[0] and points[1] are indexed on a step with fewer
            // points.
            ASSERT_EQ(s.pointsCount(), 2);
            EXPECT_EQ(s.points[0], os::mapPointForCoordinate(s.entrancePoint));
            // The last step has no successor. With three steps, only pairs 0-1 and 1-2 are
            // compared, and they must match exactly.
            if (i + 1 < route.steps.size()) {
                EXPECT_EQ(s.points[1], route.steps[i + 1].points[0]);
            }
            EXPECT_FALSE(s.entranceInstruction.empty());
        }
        auto last = route.steps.back().points.back();
        // The route's end is compared within a small tolerance, unlike the joints between steps,
        // which must be equal.
        EXPECT_NEAR(last.x, os::mapPointForCoordinate(c.to).x, 1e-6);
        EXPECT_NE(route.steps.back().entranceInstruction.find("到达终点"), std::string::npos);
    }
}

// One pair of ends goes through all three planners, since the same distance can be fine for one
// mode and an error for another. 0 is success, 2 nothing found, 4 transit between two cities, 6
// ends too close together.
TEST(RouteSearch, ErrorCodesOfTheModel) {
    struct Case {
        const char* name;
        os::Coordinate to;
        // The order matters for the rows below: {0, 4, 2} means driving succeeds, transit answers
        // 4 and walking answers 2.
        int driving, transit, walking;
    } cases[] = {
        {"too close", {30.6599, 104.0657}, 6, 6, 6},
        {"other city", {29.5630, 106.5516}, 0, 4, 2},
        {"other side of the world", {0, -170}, 2, 2, 2},
        {"same city", {30.6700, 104.0800}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        os::PlanNode from{kHere, {}}, to{c.to, {}};
        int d = -1, t = -1, w = -1;
        os::RouteSearch::planDriving(from, to, d);
        os::RouteSearch::planTransit(from, to, t);
        os::RouteSearch::planWalking(from, to, w);
        EXPECT_EQ(d, c.driving) << c.name;
        EXPECT_EQ(t, c.transit) << c.name;
        EXPECT_EQ(w, c.walking) << c.name;
    }
    // From nowhere in the city table transit finds nothing.
    int t = -1;
    os::RouteSearch::planTransit({{0, 0}, {}}, {kHere, {}}, t);
    EXPECT_EQ(t, 2);
    // With both ends outside the table the answer is still 2, not the 4 of two different cities.
    // The ends are tens of kilometres apart, so the too-close code does not come into play.
    os::RouteSearch::planTransit({{0, 0}, {}}, {{0.5, 0.5}, {}}, t);
    EXPECT_EQ(t, 2);
}

TEST(RouteSearch, TransitRidesALineBetweenTwoWalks) {
    int error = -1;
    auto result = os::RouteSearch::planTransit({kHere, {}}, {{30.6700, 104.0800}, {}}, error);
    ASSERT_EQ(error, 0);
    // Two alternatives are offered, and the loop below holds both to the same shape of walk, ride,
    // walk.
    ASSERT_EQ(result.routes.size(), 2u);
    for (const auto& route : result.routes) {
        ASSERT_EQ(route.steps.size(), 3u);
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means "begins with".
        EXPECT_EQ(route.steps[0].instruction.rfind("步行", 0), 0u);
        EXPECT_EQ(route.steps[1].instruction.rfind("乘坐", 0), 0u);
        EXPECT_EQ(route.steps[2].instruction.rfind("步行", 0), 0u);
        // The ride has a point between its two stops, where a walk has just two points.
        EXPECT_EQ(route.steps[1].pointsCount(), 3);
    }
    EXPECT_NE(result.routes[0].steps[1].instruction, result.routes[1].steps[1].instruction);
    // Every stop reads as a station once, 火车北站 included.
    std::set<std::string> instructions;
    // Sweeps the destination north-east in 200 small steps, up to about 30.739, 104.219, to
    // collect many different stop names.
    for (int i = 0; i < 200; ++i) {
        auto trip = os::RouteSearch::planTransit({kHere, {}}, {{30.60 + i * 0.0007, 104.00 + i * 0.0011}, {}}, error);
        for (const auto& route : trip.routes)
            for (const auto& step : route.steps) instructions.insert(step.instruction);
    }
    bool north = false;
    for (const auto& text : instructions) {
        // A doubled 站 would appear if the suffix were added to a name that already ends in it.
        EXPECT_EQ(text.find("站站"), std::string::npos) << text;
        // Remembers whether the sweep met such a name at all. Without that, the check above could
        // pass without testing the case.
        north = north || text.find("火车北站") != std::string::npos;
    }
    EXPECT_TRUE(north);
    // A short trip is one walk.
    result = os::RouteSearch::planTransit({kHere, {}}, {{30.6598, 104.0700}, {}}, error);
    // The destination is about 400 m due east, so no ride is offered and the single step has
    // direction 3.
    ASSERT_EQ(error, 0);
    ASSERT_EQ(result.routes.size(), 1u);
    ASSERT_EQ(result.routes[0].steps.size(), 1u);
    EXPECT_EQ(result.routes[0].steps[0].direction, 3);
}

// Listens to both services and writes each answer down as name and error code in one list, so one
// comparison checks which answers came, in what order and with what code.
struct Recorder : os::RouteSearchDelegate, os::GeoCodeSearchDelegate {
    std::vector<std::string> calls;
    std::string city;
    void onGetDrivingRouteResult(os::RouteSearch*, const os::RouteSearchResult&, int e) override {
        calls.push_back("driving " + std::to_string(e));
    }
    void onGetTransitRouteResult(os::RouteSearch*, const os::RouteSearchResult&, int e) override {
        calls.push_back("transit " + std::to_string(e));
    }
    void onGetWalkingRouteResult(os::RouteSearch*, const os::RouteSearchResult&, int e) override {
        calls.push_back("walking " + std::to_string(e));
    }
    void onGetReverseGeoCodeResult(os::GeoCodeSearch*, const os::ReverseGeoCodeResult& r, int e) override {
        calls.push_back("city " + std::to_string(e));
        city = r.addressDetail.city;
    }
};

TEST(RouteSearch, AnswersLaterOnTheRunLoopAndOnlyToTheDelegateOfThatTime) {
    ui::testing::TestWindow window;  // manual clock
    // Declared before the searches and so destroyed after them, as they are given its plain
    // address.
    Recorder rec;
    auto search = os::RouteSearch::create();
    search->setDelegate(&rec);
    os::PlanNode from{kHere, {}}, to{{30.6700, 104.0800}, {}};
    EXPECT_TRUE(search->drivingSearch(from, to, 0));
    EXPECT_TRUE(search->transitSearch(from, to, "成都", 3));
    EXPECT_TRUE(search->walkingSearch(from, to));
    // Not sent: bad ends, an unknown policy, no city.
    EXPECT_FALSE(search->drivingSearch({{91, 0}, {}}, to, 0));
    EXPECT_FALSE(search->drivingSearch(from, {{std::nan(""), 0}, {}}, 0));
    EXPECT_FALSE(search->drivingSearch(from, to, 9));
    EXPECT_FALSE(search->transitSearch(from, to, "", 3));
    EXPECT_FALSE(search->transitSearch(from, to, "成都", -1));
    // The five refused calls above do not count as requests.
    EXPECT_EQ(search->requestCount(), 3);
    // Handling pending work without moving the clock on is not enough to deliver an answer.
    ui::testing::pump();
    EXPECT_TRUE(rec.calls.empty());
    ui::testing::advance(os::RouteSearch::answerDelay() + 0.01);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"driving 0", "transit 0", "walking 0"}));

    // Detached before the answer: nobody hears it; a dropped search answers nothing.
    rec.calls.clear();
    EXPECT_TRUE(search->walkingSearch(from, to));
    // The request was accepted while a delegate was set, but the answer is due only after it has
    // been taken away.
    search->setDelegate(nullptr);
    ui::testing::advance(1);
    auto other = os::RouteSearch::create();
    other->setDelegate(&rec);
    EXPECT_TRUE(other->walkingSearch(from, to));
    // Drops the last reference while the answer is still pending.
    other.reset();
    ui::testing::advance(1);
    EXPECT_TRUE(rec.calls.empty());

    auto geo = os::GeoCodeSearch::create();
    geo->setDelegate(&rec);
    EXPECT_TRUE(geo->reverseGeoCode({31.47, 104.68}));
    // Longitude 181 is beyond 180, so this is refused at once and only one city answer follows.
    EXPECT_FALSE(geo->reverseGeoCode({0, 181}));
    ui::testing::advance(1);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"city 0"}));
    EXPECT_EQ(rec.city, "绵阳市");
}

// The lookup is called directly and answers at once. A point need not be a city's centre: 30.80,
// 104.20 lies some 20 km from the first row and is still 成都市. Outside the table the error is 2 and
// both names are empty.
TEST(GeoCodeSearch, CitiesOfTheTable) {
    struct Case {
        os::Coordinate at;
        int error;
        const char* city;
        // 重庆市 and 北京市 stand as both city and province.
        const char* province;
    } cases[] = {
        {{30.6598, 104.0657}, 0, "成都市", "四川省"},
        {{30.80, 104.20}, 0, "成都市", "四川省"},
        {{29.5630, 106.5516}, 0, "重庆市", "重庆市"},
        {{39.9, 116.4}, 0, "北京市", "北京市"},
        {{0, 0}, 2, "", ""},
        {{35.0, 100.0}, 2, "", ""},
    };
    for (const auto& c : cases) {
        int error = -1;
        auto r = os::GeoCodeSearch::lookUp(c.at, error);
        EXPECT_EQ(error, c.error) << c.at.latitude;
        EXPECT_EQ(r.addressDetail.city, c.city);
        EXPECT_EQ(r.addressDetail.province, c.province);
    }
}

}  // namespace
