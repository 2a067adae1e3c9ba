#pragma once
#include <nlohmann/json.hpp>

#include "units/ProductDetailView.h"

// A fire facility of a unit, asked for by the row's "Tag" (a dictionary
// holding only "Tag" is enough).
class EquipmentDetailView : public ProductDetailView {
public:
    static constexpr int kLocationRow = 6;

    EquipmentDetailView(const ui::Rect& frame, const nlohmann::json& data);

protected:
    bool opensFloorPlan(const CCLabel& label) const override;
};
