#pragma once
#include <nlohmann/json.hpp>

#include "ui/View.h"

// The detail of one fire-disaster record: a title bar, then the record's
// twelve caption and value pairs in a scroll view.
class DisastorDetailView : public ui::View {
public:
    DisastorDetailView(const ui::Rect& frame, const nlohmann::json& data);

    const nlohmann::json& record() const { return _mDict; }

private:
    nlohmann::json _mDict;
};
