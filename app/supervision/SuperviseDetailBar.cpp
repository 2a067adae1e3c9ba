/*
 * Turns statistic rows into chart input and lays out the legend and chart, all within the
 * constructor. One pass decides how captions are worded, and a second fills both series and the
 * captions together, so index i means the same row in all three. Later changes to the source rows
 * do not reach the chart.
 */
#include "supervision/SuperviseDetailBar.h"

#include "controls/CCBarView.h"
#include "controls/CCLabel.h"
#include "kit/ServerReply.h"
#include "ui/Screen.h"

namespace {

const ui::Color kRed = ui::Color::redColor();
const ui::Color kOrange = ui::Color::fromRGB255(255, 165, 0);

// The label is 25 high and the square 15, so a labelY 5 less than y centres them on one line: 25
// and 20 both give 32.5.
void legend(ui::View& into, double y, double labelY, const ui::Color& color, const std::string& name, double w) {
    auto square = std::make_shared<ui::View>(ui::Rect(20, y, 15, 15));
    square->setBackgroundColor(color);
    into.addSubview(square);
    auto label = std::make_shared<CCLabel>(ui::Rect(55, labelY, w - 65, 25), 1);
    label->setTextColor(color);
    label->setText(name);
    into.addSubview(label);
}

}  // namespace

SuperviseDetailBar::SuperviseDetailBar(const ui::Rect& frame, const nlohmann::json& data, const std::string& filde1,
                                       const std::string& field2)
    : ui::View(frame), series_(2) {
    setBackgroundColor(ui::Color::whiteColor());
    const double w = frame.width();
    legend(*this, 25, 20, kRed, filde1, w);
    legend(*this, 55, 50, kOrange, field2, w);
    // Rows of more than one inspector: each pair of bars names its inspector
    // under its time.
    bool people = false;
    // An empty array never enters the loop, so data[0] is read only when it exists.
    if (data.is_array())
        for (const auto& row : data)
            people = people || ServerReply::text(row, "name") != ServerReply::text(data[0], "name");
    if (data.is_array())
        for (const auto& row : data) {
            // Counts the chart reads as whole numbers; a missing one is "0".
            auto count = [&](const char* key) {
                std::string text = ServerReply::text(row, key);
                return nlohmann::json(text.empty() ? std::string("0") : text);
            };
            series_[0].push_back(count("Statisticsfield1"));
            series_[1].push_back(count("Statisticsfield2"));
            // With inspectors A and B in the data, a row of A timed "05" is captioned "05\nA"; if
            // every row is A's, just "05".
            captions_.push_back(ServerReply::text(row, "time") + (people ? "\n" + ServerReply::text(row, "name") : ""));
        }
    bar_ = std::make_shared<CCBarView>(ui::Rect(5, 90, w - 10, 300), series_, std::vector<ui::Color>{kRed, kOrange},
                                       captions_);
    addSubview(bar_);
}
