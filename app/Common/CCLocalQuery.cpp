#include "Common/CCLocalQuery.h"

#include "Common/CCMutableDDictionary.h"
#include "os/Json.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

constexpr std::string_view kPhi = "Φ";

struct Condition {
    std::string field;
    std::string text;  // exact / normal / fuzzy
    std::string low, high;  // between
};

// Texts of a condition or record value: texts as they are, numbers in decimal.
std::string valueText(const json& v) {
    if (v.is_string()) return v.get_ref<const std::string&>();
    if (v.is_null() || v.is_array() || v.is_object()) return {};
    return os::Json::toText(v);
}

std::string withoutSpaces(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != ' ') out.push_back(c);
    return out;
}

bool isVoidText(const std::string& value) {
    std::string t = withoutSpaces(value);
    return t.empty() || t[0] == '-' || t == "全部";
}

// A "Φ" with at least one character before it and one after it.
bool isRange(const std::string& value) {
    std::string t = withoutSpaces(value);
    for (std::size_t p = t.find(kPhi); p != std::string::npos; p = t.find(kPhi, p + 1))
        if (p > 0 && p + kPhi.size() < t.size()) return true;
    return false;
}

std::vector<Condition> group(const CCMutableDDictionary& table, const char* name) {
    std::vector<Condition> out;
    auto inner = table.valueForKey1(name);
    if (!inner) return out;
    for (const auto& [field, value] : *inner) out.push_back({field, valueText(value), {}, {}});
    return out;
}

// The record's field as text; false when the record has no such field.
// Text fields are read in place; others are converted into scratch.
bool fieldText(const json& record, const std::string& field, std::string& scratch, std::string_view& out) {
    if (!record.is_object()) return false;
    auto it = record.find(field);
    if (it == record.end()) return false;
    if (it->is_string()) {
        out = it->get_ref<const std::string&>();
    } else {
        scratch = valueText(*it);
        out = scratch;
    }
    return true;
}

struct RecordHash {
    std::size_t operator()(const json* r) const { return std::hash<json>()(*r); }
};
struct RecordEqual {
    bool operator()(const json* a, const json* b) const { return *a == *b; }
};

}  // namespace

std::string CCLocalQuery::printedForm(const json& record) {
    if (!record.is_object()) return os::Json::dump(record);
    std::string out = "{";
    for (auto it = record.begin(); it != record.end(); ++it) {
        out += it.key();
        out += " = ";
        out += it->is_string() ? it->get_ref<const std::string&>() : os::Json::dump(*it);
        out += "; ";
    }
    out += "}";
    return out;
}

json CCLocalQuery::LocalQuery(const json& records, const CCMutableDDictionary& conditions) const {
    json result = json::array();
    if (!records.is_array()) return result;

    std::vector<Condition> exact, normal, between;
    for (auto& c : group(conditions, "exact"))
        if (!isVoidText(c.text)) exact.push_back(std::move(c));
    for (auto& c : group(conditions, "normal"))
        if (!isVoidText(c.text)) normal.push_back(std::move(c));
    for (auto& c : group(conditions, "between")) {
        if (!isRange(c.text)) continue;
        std::size_t p = c.text.find(kPhi);
        c.low = c.text.substr(0, p);
        std::size_t rest = p + kPhi.size();
        std::size_t q = c.text.find(kPhi, rest);
        c.high = c.text.substr(rest, q == std::string::npos ? std::string::npos : q - rest);
        between.push_back(std::move(c));
    }
    std::vector<std::string> fuzzy;
    if (auto inner = conditions.valueForKey1("fuzzy"))
        for (const auto& [field, value] : *inner) fuzzy.push_back(valueText(value));
    // One not-in condition: the group's first.
    const std::string* notInField = nullptr;
    std::vector<std::string> notIn;
    auto notInGroup = conditions.valueForKey1("not_in");
    if (notInGroup && !notInGroup->empty()) {
        const auto& [field, list] = *notInGroup->begin();
        notInField = &field;
        if (list.is_array())
            for (const auto& v : list) notIn.push_back(valueText(v));
        else
            notIn.push_back(valueText(list));
    }

    // Each stage keeps the order of its input and every test looks at one
    // record alone, so the stages run as one pass. Equal records pass or fail
    // alike, so dropping repeats once at the end is what dropping them in
    // each stage gives.
    const bool dedupe = !exact.empty() || !normal.empty() || !between.empty();
    std::unordered_set<const json*, RecordHash, RecordEqual> seen;
    // A kept record is copied at once, while the tests and the hash have its
    // nodes in the cache.
    json::array_t& out = result.get_ref<json::array_t&>();
    std::string scratch;
    std::string_view v;
    for (const json& record : records) {
        bool pass = true;
        for (const auto& c : exact)
            if (!fieldText(record, c.field, scratch, v) || v != c.text) {
                pass = false;
                break;
            }
        if (!pass) continue;
        for (const auto& c : normal)
            if (!fieldText(record, c.field, scratch, v) || v.find(c.text) == std::string_view::npos) {
                pass = false;
                break;
            }
        if (!pass) continue;
        for (const auto& c : between)
            if (!fieldText(record, c.field, scratch, v) || v < std::string_view(c.low) ||
                !(v < std::string_view(c.high))) {
                pass = false;
                break;
            }
        if (!pass) continue;
        if (!fuzzy.empty()) {
            std::string printed = printedForm(record);
            pass = false;
            for (const auto& f : fuzzy)
                if (printed.find(f) != std::string::npos) {
                    pass = true;
                    break;
                }
            if (!pass) continue;
        }
        if (notInField && fieldText(record, *notInField, scratch, v)) {
            bool excluded = false;
            for (const auto& n : notIn)
                if (v == n) {
                    excluded = true;
                    break;
                }
            if (excluded) continue;
        }
        if (dedupe && !seen.insert(&record).second) continue;
        out.push_back(record);
    }
    return result;
}
