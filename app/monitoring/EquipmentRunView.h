#pragma once
#include "kit/FilterListView.h"

// The monitored devices with their running state ("实时数据"), filtered by
// unit and system type.
class EquipmentRunView : public FilterListView {
public:
    explicit EquipmentRunView(const ui::Rect& frame);

protected:
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;
};
