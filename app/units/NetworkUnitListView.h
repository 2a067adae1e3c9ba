#pragma once
#include <memory>

#include "kit/AreaUnitListView.h"

// The networked units of the user's grid (area → 联网单位). A row opens the
// unit record.
class NetworkUnitListView : public AreaUnitListView {
public:
    explicit NetworkUnitListView(const ui::Rect& frame);

protected:
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;
};
