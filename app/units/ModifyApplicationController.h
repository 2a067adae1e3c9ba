#pragma once
#include <nlohmann/json.hpp>

#include "shell/PendingScreenController.h"

// Applications to add or change a unit (third page of the area group).
// An empty screen under its title until the screen itself is built; it
// keeps the unit record the unit record screen hands it.
class ModifyApplicationController : public PendingScreenController {
public:
    ModifyApplicationController() : PendingScreenController("单位申请") {}

    const nlohmann::json& mDict() const { return mDict_; }
    void setMDict(nlohmann::json dict) { mDict_ = std::move(dict); }

private:
    nlohmann::json mDict_;
};
