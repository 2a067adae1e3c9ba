#pragma once
#include "kit/FilterListView.h"

// The fault list of a type (0 current, 1 history).
class FaultView : public FilterListView {
public:
    FaultView(const ui::Rect& frame, int type);

protected:
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;
};
