/*
 * Lays out a practitioner's record in a scroll view, as a heading above eight caption and value
 * rows. The constructor makes the heading and its line once, then resetData fills in the rows and
 * can run again for another record. Row heights are measured from the text, and their running sum
 * becomes the content height.
 */
#include "units/NetworkWorkerDetailView.h"

#include <algorithm>
#include <cmath>

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "kit/ServerReply.h"
#include "ui/TextLayout.h"

namespace {
const std::array<const char*, 8> kFront{"人员编号：", "人员姓名：", "从业类别：", "身  份  证：",
                                        "职       位：", "人员电话：", "职业资格：", "记录时间："};
// Entry i supplies the value beside kFront[i] and lands in _backArray[i], so the arrays must keep
// the same order and length.
const std::array<const char*, 8> kKeys{"No",   "Personnelname", "PractitionersCategory", "IDcards",
                                       "Post", "Telno",         "Vocationalqualifications", "Lstupdt"};
}  // namespace

NetworkWorkerDetailView::NetworkWorkerDetailView(const ui::Rect& frame, const nlohmann::json& data)
    : ui::ScrollView(frame) {
    setBackgroundColor(ui::Color::whiteColor());
    _labelTtitle = std::make_shared<CCLabel>(ui::Rect(0, 0, frame.width(), 30), 1);
    _labelTtitle->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    _labelTtitle->setTextAlignment(ui::TextAlignment::Center);
    _labelTtitle->setVerticalAlignment(1);
    _labelTtitle->setFont(CCUITool::getDefaultFont(16));
    addSubview(_labelTtitle);
    auto line = std::make_shared<ui::View>(ui::Rect(0, 30, frame.width(), 2));
    line->setBackgroundColor(CCUITool::getTableViewTitleTopColor());
    addSubview(line);
    resetData(data);
}

void NetworkWorkerDetailView::resetData(const nlohmann::json& data) {
    _titleStr = ServerReply::text(data, "Personnelname") + "的个人信息";
    for (std::size_t i = 0; i < kKeys.size(); ++i) _backArray[i] = ServerReply::text(data, kKeys[i]);
    _labelTtitle->setText(_titleStr);
    // Labels of an earlier call go first, or the new rows would be drawn over them.
    for (auto& v : rows_) v->removeFromSuperview();
    rows_.clear();

    const ui::Font font = CCUITool::getDefaultFont(14);
    double y = 30;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        // A gap above each row; the first one starts at 40, clear of the line that ends at 32.
        y += 10;
        // An empty value keeps its caption on one line.
        const std::string& measured = _backArray[i].empty() ? std::string(kFront[i]) : _backArray[i];
        ui::Size s = ui::TextLayout::measure(measured, font, kValueWidth, 0, ui::LineBreakMode::WordWrap, kMaxRowHeight);
        // Rounded up so that a fraction doesn't clip the last line, then capped: 33.4 becomes 34.
        // Caption and value share this height.
        const double h = std::min(kMaxRowHeight, std::ceil(s.height));
        auto caption = std::make_shared<CCLabel>(ui::Rect(5, y, 74, h), 1);
        caption->setVerticalAlignment(0);
        caption->setText(kFront[i]);
        auto value = std::make_shared<CCLabel>(ui::Rect(80, y, kValueWidth, h), 1);
        value->setVerticalAlignment(0);
        value->setText(_backArray[i]);
        addSubview(caption);
        addSubview(value);
        rows_.push_back(caption);
        rows_.push_back(value);
        y += h;
    }
    // y is now the bottom of the last row: eight rows of 17 points would give 30 + 8 × 27 = 246.
    setContentSize(ui::Size{frame().width(), y});
}
