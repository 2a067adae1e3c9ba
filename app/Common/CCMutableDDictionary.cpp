/*
 * Writes replace a group's inner map with an edited copy instead of changing it, so a reader
 * holding an earlier pointer keeps a stable snapshot.
 */
#include "Common/CCMutableDDictionary.h"

void CCMutableDDictionary::setValue(const nlohmann::json& value, const std::string& key1, const std::string& key2) {
    auto it = mDict.find(key1);
    auto copy = it != mDict.end() && it->second ? std::make_shared<Inner>(*it->second) : std::make_shared<Inner>();
    // Erasing the last field, or a field of an unset group, leaves an empty map stored, so
    // valueForKey1 then gives an empty group, not nullptr.
    if (value.is_null())
        copy->erase(key2);
    else
        (*copy)[key2] = value;
    mDict[key1] = std::move(copy);
}

std::shared_ptr<const CCMutableDDictionary::Inner> CCMutableDDictionary::valueForKey1(const std::string& key1) const {
    auto it = mDict.find(key1);
    return it == mDict.end() ? nullptr : it->second;
}

std::optional<nlohmann::json> CCMutableDDictionary::valueForKey1(const std::string& key1,
                                                                 const std::string& key2) const {
    auto inner = valueForKey1(key1);
    if (!inner) return std::nullopt;
    auto it = inner->find(key2);
    if (it == inner->end()) return std::nullopt;
    return it->second;
}
