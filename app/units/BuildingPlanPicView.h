#pragma once
#include <nlohmann/json.hpp>

#include "kit/WholeList.h"
#include "ui/View.h"

// The building record's "平面图" tab: the building's floor plans, each
// opening its picture (the plan row gets the building's number).
class BuildingPlanPicView : public ui::View {
public:
    // Starts loading when the tab first shows.
    BuildingPlanPicView(const ui::Rect& frame, const nlohmann::json& data);

    void setController(ui::ViewController* controller) { list_.setController(controller); }
    WholeList& list() { return list_; }

private:
    nlohmann::json mDict_;
    WholeList list_;
};
