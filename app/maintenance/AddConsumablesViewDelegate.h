#pragma once
#include <nlohmann/json.hpp>

// Told what the consumables entry gave: a consumable record, or
// (contentNull) that the entry was abandoned.
class AddConsumablesViewDelegate {
public:
    virtual ~AddConsumablesViewDelegate() = default;
    virtual void returnConsumablesContents(const nlohmann::json& contents, bool contentNull) {}
};
