#pragma once
#include <memory>

#include <nlohmann/json.hpp>

#include "kit/ScreenFrameController.h"

class NetworkEquipmentView;

// "部件列表": the components on one floor plan (the plan's row with the
// building's number), filtered, paged and coloured by life cycle.
class ComponentListController : public ScreenFrameController {
public:
    ComponentListController() : ScreenFrameController(TabBar::Leave) {}

    const nlohmann::json& mDict() const { return mDict_; }
    void setMDict(nlohmann::json dict) { mDict_ = std::move(dict); }

    void viewDidLoad() override;
    NetworkEquipmentView* list() const { return list_.get(); }

private:
    nlohmann::json mDict_ = nlohmann::json::object();
    std::shared_ptr<NetworkEquipmentView> list_;
};
