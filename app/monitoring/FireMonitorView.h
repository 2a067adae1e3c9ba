#pragma once
#include "monitoring/FilterListView.h"

// The fire-alarm list of a type (0 current, 1 history).
class FireMonitorView : public FilterListView {
public:
    static std::shared_ptr<FireMonitorView> create(const ui::Rect& frame, int type);

protected:
    FireMonitorView(const ui::Rect& frame, int type);
    std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) override;
};
