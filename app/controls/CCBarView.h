#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/ScrollView.h"

// A grouped bar chart of plain views: a fixed scale of whole steps on the left
// (label k centred k ticks above the axis, bars to the same ticks) and a
// horizontally scrolling strip with one group of bars per label, one bar per
// series, each bar topped by its value. Built once at creation.
class CCBarView : public ui::View {
public:
    // bars: one series per entry, one value (integer, as number or text) per label.
    CCBarView(const ui::Rect& frame, const std::vector<std::vector<nlohmann::json>>& bars,
              const std::vector<ui::Color>& colors, const std::vector<std::string>& labels);

    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    // The scale: the whole step between two scale labels, and points per step.
    double step() const { return step_; }
    int tick() const { return tick_; }
    // The text of a scale label (a whole number, else one decimal).
    static std::string scaleText(double value);
    // A group label as shown ("2015-03-12" shows "03-12").
    static std::string groupText(const std::string& label);

private:
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::vector<std::vector<nlohmann::json>> _barArray;
    std::vector<ui::Color> _colorArray;
    std::vector<std::string> _labelArray;
    double step_ = 0;
    int tick_ = 0;
};
