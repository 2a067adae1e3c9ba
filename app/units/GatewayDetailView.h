#pragma once
#include <nlohmann/json.hpp>

#include "units/CaptionRecordView.h"

// Detail view 2: a gateway of a building (its row with "Building" added);
// a networking gateway shows its transmission equipment too.
class GatewayDetailView : public CaptionRecordView {
public:
    GatewayDetailView(const ui::Rect& frame, const nlohmann::json& data);
};
