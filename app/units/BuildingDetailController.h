#pragma once
#include <nlohmann/json.hpp>

#include "kit/SegmentContainerController.h"

// A building's record: its basic information, gateways and floor plans
// under a segmented switch, each tab made on first choice and kept.
class BuildingDetailController : public SegmentContainerController {
public:
    BuildingDetailController();

    const nlohmann::json& mDict() const { return mDict_; }
    void setMDict(nlohmann::json dict) { mDict_ = std::move(dict); }

private:
    nlohmann::json mDict_ = nlohmann::json::object();
};
