#pragma once
#include <nlohmann/json.hpp>

class CCMutableDDictionary;

// Filters a downloaded list on the device. Conditions, by group of the table:
//   "exact"   field == text
//   "normal"  field contains text
//   "between" "lowΦhigh": low <= field < high, compared as texts
//   "fuzzy"   the record's printed form contains any of the texts
//   "not_in"  field is none of a list (the first condition only)
// Conditions left empty, at "全部" or at an entry beginning with "-" are void
// (spaces ignored), as is a between value without text on both sides of "Φ".
// The result keeps the records' order; records equal in every field appear
// once while an exact, normal or between condition is in force. Neither the
// records nor the table change.
class CCLocalQuery {
public:
    // records: an array of objects (anything else gives an empty array).
    nlohmann::json LocalQuery(const nlohmann::json& records, const CCMutableDDictionary& conditions) const;

    // The printed form the fuzzy conditions search: {name = value; ...}.
    static std::string printedForm(const nlohmann::json& record);
};
