#pragma once
#include "kit/FilterListView.h"

// The alarm events of the monitored devices ("事件信息"), filtered by
// unit, event kind and system type.
class EquipmentEventView : public FilterListView {
public:
    explicit EquipmentEventView(const ui::Rect& frame);

protected:
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;
};
