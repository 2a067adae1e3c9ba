/*
 * Builds a three-level list of counties, streets and communities from JSON and answers lookups by
 * name. fromRows merges flat rows, finding or adding each level as it goes; fromTree copies a
 * nested tree without merging. Both fill counties_, which the const lookups search in order and
 * copy from.
 */
#include "controls/AreaCascade.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "os/Json.h"

namespace {

bool sameKey(const std::string& a, std::string_view b) {
    // The sizes are compared first because std::equal reads b for as long as a lasts. tolower
    // needs the unsigned char cast, since the bytes of non-ASCII text may be negative as plain
    // char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The text of the first member named one of `keys`, letter case aside.
std::string member(const nlohmann::json& row, std::initializer_list<std::string_view> keys) {
    if (!row.is_object()) return {};
    // The order of keys outranks the order in the row: a row with both "Street" and "Streets"
    // gives "Streets" when that is asked for first.
    for (auto key : keys)
        for (auto it = row.begin(); it != row.end(); ++it)
            if (sameKey(it.key(), key)) return os::Json::text(row, it.key());
    return {};
}

template <class T>
T* named(std::vector<T>& list, const std::string& name) {
    // The pointer goes into the vector and is stale once the list grows.
    auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.name == name; });
    return it == list.end() ? nullptr : &*it;
}

}  // namespace

// Finds the county or appends it. The reference holds only until another county is added, so
// fromRows asks anew for each row.
AreaCascade::County& AreaCascade::county(const std::string& name) {
    if (auto* c = named(counties_, name)) return *c;
    counties_.push_back({name, {}});
    return counties_.back();
}

const AreaCascade::County* AreaCascade::findCounty(const std::string& name) const {
    auto it = std::find_if(counties_.begin(), counties_.end(), [&](const County& c) { return c.name == name; });
    return it == counties_.end() ? nullptr : &*it;
}

AreaCascade AreaCascade::fromRows(const nlohmann::json& rows) {
    AreaCascade area;
    if (!rows.is_array()) return area;
    // Rows (A, S, x), (A, S, y), (A, S, x) end as one county A with one street S and the
    // communities x and y.
    for (const auto& row : rows) {
        if (!row.is_object()) continue;
        // A row lacking one of the names is filed under the empty name, not dropped.
        County& c = area.county(member(row, {"Countie"}));
        std::string streetName = member(row, {"Streets", "Street"});
        Street* s = named(c.streets, streetName);
        if (!s) {
            c.streets.push_back({streetName, {}});
            // push_back may move the streets, so the pointer is taken from the list afterwards.
            s = &c.streets.back();
        }
        std::string community = member(row, {"Community"});
        if (std::find(s->communities.begin(), s->communities.end(), community) == s->communities.end())
            s->communities.push_back(community);
    }
    return area;
}

AreaCascade AreaCascade::fromTree(const nlohmann::json& tree) {
    // Every entry is listed as the tree lists it; a lookup takes the first of a name.
    AreaCascade area;
    if (!tree.is_array()) return area;
    for (const auto& entry : tree) {
        County c{os::Json::text(entry, "Counties"), {}};
        for (const auto& street : os::Json::array(entry, "CountiesStatus")) {
            Street s{os::Json::text(street, "Street"), {}};
            for (const auto& community : os::Json::array(street, "StreetStatus"))
                s.communities.push_back(os::Json::text(community, "Community"));
            c.streets.push_back(std::move(s));
        }
        area.counties_.push_back(std::move(c));
    }
    return area;
}

std::vector<std::string> AreaCascade::counties() const {
    std::vector<std::string> out;
    for (const auto& c : counties_) out.push_back(c.name);
    return out;
}

std::vector<std::string> AreaCascade::streets(const std::string& county) const {
    std::vector<std::string> out;
    if (const County* c = findCounty(county))
        for (const auto& s : c->streets) out.push_back(s.name);
    return out;
}

std::vector<std::string> AreaCascade::communities(const std::string& county, const std::string& street) const {
    // Names must match exactly, unlike the JSON keys. The first county of the name decides: if it
    // lacks the street, a later county of the same name is not tried.
    if (const County* c = findCounty(county))
        for (const auto& s : c->streets)
            if (s.name == street) return s.communities;
    return {};
}
