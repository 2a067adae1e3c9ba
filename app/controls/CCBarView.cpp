#include "controls/CCBarView.h"

#include "controls/CCLabel.h"
#include "os/Json.h"
#include "ui/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const ui::Color kAxis = ui::Color::grayColor();

std::shared_ptr<CCLabel> greyLabel(const ui::Rect& frame, const std::string& text) {
    auto label = std::make_shared<CCLabel>(frame);
    label->setTextColor(ui::Color::grayColor());
    label->setFont(ui::Font::systemFontOfSize(13));
    label->setText(text);
    return label;
}

}  // namespace

std::string CCBarView::scaleText(double value) {
    // Steps are whole numbers; a value with a fraction shows one decimal.
    char buf[32];
    double tenths = std::round(value * 10);
    if (std::fmod(tenths, 10) == 0)
        std::snprintf(buf, sizeof buf, "%.0f", tenths / 10);
    else
        std::snprintf(buf, sizeof buf, "%.1f", tenths / 10);
    return buf;
}

std::string CCBarView::groupText(const std::string& label) {
    auto chars = ui::Utf8::codePoints(label);
    if (chars.size() < 7) return label;
    std::string out;
    for (std::size_t i = 5; i < chars.size(); ++i) out += chars[i];
    return out;
}

CCBarView::CCBarView(const ui::Rect& frame, const std::vector<std::vector<nlohmann::json>>& bars,
                     const std::vector<ui::Color>& colors, const std::vector<std::string>& labels)
    : ui::View(frame), _barArray(bars), _colorArray(colors), _labelArray(labels) {
    setBackgroundColor(ui::Color::clearColor());
    const double W = frame.width(), H = frame.height();
    const std::size_t S = _barArray.size(), G = _labelArray.size();
    const double group = static_cast<double>(S) * 20 + 20;

    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(30, 0, W - 30, H));
    _scrollView->setShowsHorizontalScrollIndicator(false);
    _scrollView->setContentSize({group * static_cast<double>(G) + 20, H});
    addSubview(_scrollView);

    std::int64_t max = 0;
    for (const auto& series : _barArray)
        for (const auto& v : series) max = std::max(max, os::Json::toInteger(v));
    // Counts read in whole steps: the smallest whole step whose label 10
    // reaches the largest value (1 for a chart of no data).
    step_ = std::max<double>(1, std::ceil(static_cast<double>(max) / 10.0));
    // Eleven steps above the axis, the top label's half inside the chart.
    tick_ = static_cast<int>((H - 52) / 11);
    const double base = H - 39;  // the axis: bars stand on it, label k is centred k ticks above it
    for (int k = 0; k < 12; ++k) {
        auto label = greyLabel(ui::Rect(5, base - k * tick_ - 12.5, 25, 25), scaleText(k * step_));
        label->setNumberOfLines(1);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumFontSize(8);
        addSubview(label);
    }
    auto yAxis = std::make_shared<ui::View>(ui::Rect(29, 0, 1, H - 39));
    yAxis->setBackgroundColor(kAxis);
    addSubview(yAxis);

    for (std::size_t i = 0; i < G; ++i) {
        // A caption of two lines (time, then whose) takes the room under the axis.
        const bool two = _labelArray[i].find('\n') != std::string::npos;
        auto label = greyLabel(two ? ui::Rect(5 + static_cast<double>(i) * group, H - 37, group, 36)
                                   : ui::Rect(5 + static_cast<double>(i) * group, H - 30, group, 25),
                               groupText(_labelArray[i]));
        label->setTextAlignment(ui::TextAlignment::Center);
        if (two) {
            label->setNumberOfLines(2);
            label->setFont(ui::Font::systemFontOfSize(10));
        }
        _scrollView->addSubview(label);
    }
    auto xAxis = std::make_shared<ui::View>(ui::Rect(30, H - 39, W - 40, 1));
    xAxis->setBackgroundColor(kAxis);
    addSubview(xAxis);

    for (std::size_t s = 0; s < S; ++s) {
        ui::Color color = s < _colorArray.size() ? _colorArray[s] : ui::Color::grayColor();
        for (std::size_t i = 0; i < G && i < _barArray[s].size(); ++i) {
            const auto& value = _barArray[s][i];
            std::int64_t v = os::Json::toInteger(value);
            // To the scale's own ticks; nothing, or a negative value, stands one point on the axis.
            double b = v > 0 ? std::max(1.0, static_cast<double>(v) / step_ * tick_) : 1;
            double x = 20 + static_cast<double>(s) * 20 + static_cast<double>(i) * group;
            auto bar = std::make_shared<ui::View>(ui::Rect(x, base - b, 20, b));
            bar->setBackgroundColor(color);
            _scrollView->addSubview(bar);
            auto text = std::make_shared<CCLabel>(ui::Rect(x, base - b - 25, 20, 25));
            text->setVerticalAlignment(CCLabel::Bottom);
            text->setTextAlignment(ui::TextAlignment::Center);
            text->setTextColor(color);
            text->setText(value.is_string() ? value.get<std::string>() : std::to_string(v));
            text->setNumberOfLines(1);
            text->setAdjustsFontSizeToFitWidth(true);
            text->setMinimumFontSize(8);
            _scrollView->addSubview(text);
        }
    }
}
