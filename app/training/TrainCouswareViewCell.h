#pragma once
#include <nlohmann/json.hpp>

#include "ui/View.h"

// A courseware row: the placeholder picture, the title, and under it the
// read ("阅读：") and download ("下载：") counts on one line.
class TrainCouswareViewCell : public ui::View {
public:
    explicit TrainCouswareViewCell(const ui::Rect& frame);

    const nlohmann::json& dict() const { return dict_; }
    // Keeps the record and builds the row from it anew.
    void resetData(const nlohmann::json& record);

private:
    nlohmann::json dict_;
};
