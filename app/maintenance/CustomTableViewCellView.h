#pragma once
#include <nlohmann/json.hpp>

#include "controls/CCSimpleTableViewCellContent.h"

// A work order's row: title, task type, deadline and item count in four
// 80-point columns side by side, Arial 13, centred and wrapped at words.
class CustomTableViewCellView : public CCSimpleTableViewCellContent {
public:
    explicit CustomTableViewCellView(const ui::Rect& frame);
    void setDict(const nlohmann::json& record) { reset(record); }
};
