#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The grid area of the platform: counties, the streets of each county and
// the communities of each street, in the order the server first names them.
// A community belongs to a county and a street together: two counties with
// a street of one name keep their communities apart.
class AreaCascade {
public:
    // From area rows, one per community, the names under "Countie",
    // "Streets" (or "Street") and "Community", keys in either case.
    // Repeated names are listed once.
    static AreaCascade fromRows(const nlohmann::json& rows);
    // From the area tree [{"Counties", "CountiesStatus": [{"Street",
    // "StreetStatus": [{"Community"}]}]}], every entry listed as the tree
    // lists it; of two entries with one name the first counts.
    static AreaCascade fromTree(const nlohmann::json& tree);

    bool empty() const { return counties_.empty(); }
    std::vector<std::string> counties() const;
    // Nothing for a county not in the area.
    std::vector<std::string> streets(const std::string& county) const;
    std::vector<std::string> communities(const std::string& county, const std::string& street) const;

private:
    struct Street {
        std::string name;
        std::vector<std::string> communities;
    };
    struct County {
        std::string name;
        std::vector<Street> streets;
    };
    County& county(const std::string& name);
    const County* findCounty(const std::string& name) const;

    std::vector<County> counties_;
};
