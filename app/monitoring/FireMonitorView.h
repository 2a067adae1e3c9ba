#pragma once
#include "kit/FilterListView.h"

// The fire-alarm list of a type (0 current, 1 history).
class FireMonitorView : public FilterListView {
public:
    FireMonitorView(const ui::Rect& frame, int type);

protected:
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;
};
