#pragma once
#include <nlohmann/json.hpp>

#include "kit/WholeList.h"
#include "ui/View.h"

// The building record's "网关信息" tab: the building's gateways, each opening
// its detail (with the building's name) in the detail host.
class BuildingGatewayView : public ui::View {
public:
    // Starts loading when the tab first shows.
    BuildingGatewayView(const ui::Rect& frame, const nlohmann::json& data);

    void setController(ui::ViewController* controller) { list_.setController(controller); }
    WholeList& list() { return list_; }

private:
    nlohmann::json mDict_;
    WholeList list_;
};
