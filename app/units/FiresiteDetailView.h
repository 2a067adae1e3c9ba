#pragma once
#include <nlohmann/json.hpp>

#include "units/CaptionRecordView.h"

// Detail view 0: every field of a key fire site, as the list row has it.
class FiresiteDetailView : public CaptionRecordView {
public:
    FiresiteDetailView(const ui::Rect& frame, const nlohmann::json& data);
};
