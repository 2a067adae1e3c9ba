#pragma once
#include <string>

#include "kit/WholeListController.h"

// A unit's emergency plans ("单位预案"): the whole list by the unit's name; a
// plan opens its text in the detail host.
class NetworkPlanController : public WholeListController {
public:
    NetworkPlanController();

    const std::string& unitName() const { return _unitName; }
    void setUnitName(std::string name) { _unitName = std::move(name); }

protected:
    BNetworkHelper::Parameters parameters() const override { return {{"Unitname", _unitName}}; }
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;

private:
    std::string _unitName;
};
