#pragma once
#include <nlohmann/json.hpp>

#include "units/CaptionRecordView.h"

namespace ui {
class ViewController;
}

// The building record's first tab: the building's fields as the unit's
// building list sent them, and its elevation pictures.
class BuildingBasicInfoView : public CaptionRecordView {
public:
    enum Tag { Elevation = 1 };

    BuildingBasicInfoView(const ui::Rect& frame, const nlohmann::json& data);

    ui::ViewController* controller() const { return controller_; }
    void setController(ui::ViewController* controller) { controller_ = controller; }
    // "建（构）筑物立面图": the pictures of "pmturl", or "暂无立面图".
    void clickAction(ui::View* sender);

private:
    nlohmann::json mDict_;
    ui::ViewController* controller_ = nullptr;
};
