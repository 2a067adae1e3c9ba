#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// A two-level table: key1 (a condition group such as "exact" or "between")
// to an inner map from key2 (a record field) to a value. Setting a value
// copies the group's inner map, so inner maps handed out earlier never change.
class CCMutableDDictionary {
public:
    using Inner = std::map<std::string, nlohmann::json>;

    CCMutableDDictionary() = default;

    // A null value removes the field from the group.
    void setValue(const nlohmann::json& value, const std::string& key1, const std::string& key2);
    // The group's inner map, or nullptr when the group was never set.
    std::shared_ptr<const Inner> valueForKey1(const std::string& key1) const;
    // The value, or nothing.
    std::optional<nlohmann::json> valueForKey1(const std::string& key1, const std::string& key2) const;

    const std::map<std::string, std::shared_ptr<const Inner>>& dict() const { return mDict; }

private:
    std::map<std::string, std::shared_ptr<const Inner>> mDict;
};
