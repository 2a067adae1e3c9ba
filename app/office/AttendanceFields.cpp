/*
 * Creates the check-in fields at fixed positions from the top of a given view and returns shared
 * pointers to those the caller fills. A running y places each row, and its final value becomes
 * bottom, from which callers place what follows.
 */
#include "office/AttendanceFields.h"

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "ui/TextView.h"

namespace {
constexpr double kRowH = 28;

// The label is also owned by the view it is added to, so callers may drop the result, as they do
// for captions.
std::shared_ptr<CCLabel> label(ui::View& into, const ui::Rect& frame, const std::string& text = {}) {
    auto l = std::make_shared<CCLabel>(frame, 1);
    l->setVerticalAlignment(1);
    l->setText(text);
    into.addSubview(l);
    return l;
}
}  // namespace

AttendanceFields AttendanceFields::build(ui::View& into, double width) {
    AttendanceFields f;
    label(into, ui::Rect(5, 0, width - 60, kHeader), "本次信息")->setFont(CCUITool::getDefaultFont(16));
    auto line = std::make_shared<ui::View>(ui::Rect(0, kHeader, width, 1));
    line->setBackgroundColor(ui::Color::lightGrayColor());
    into.addSubview(line);

    // With a header of 30 the first row stands at 36, the position at 68, the description caption
    // at 100 and its box at 128. The box is 60 high, so bottom is 188.
    double y = kHeader + 6;
    label(into, ui::Rect(5, y, 45, kRowH), "日期：");
    f.date = label(into, ui::Rect(50, y, 110, kRowH));
    label(into, ui::Rect(160, y, 45, kRowH), "时间：");
    f.time = label(into, ui::Rect(205, y, 110, kRowH));
    y += kRowH + 4;
    label(into, ui::Rect(5, y, 45, kRowH), "位置：");
    f.longitude = label(into, ui::Rect(50, y, 110, kRowH));
    f.latitude = label(into, ui::Rect(160, y, 120, kRowH));
    y += kRowH + 4;
    label(into, ui::Rect(5, y, 45, kRowH), "描述：");
    y += kRowH;
    // Only this box and the heading follow the given width; the value labels keep fixed widths.
    f.textView = std::make_shared<ui::TextView>(ui::Rect(5, y, width - 10, 60));
    f.textView->setFont(ui::Font::systemFontOfSize(15));
    f.textView->layer().setBorderWidth(1);
    f.textView->layer().setBorderColor(ui::Color::lightGrayColor());
    f.textView->layer().setCornerRadius(3);
    into.addSubview(f.textView);
    f.bottom = y + 60;
    return f;
}
