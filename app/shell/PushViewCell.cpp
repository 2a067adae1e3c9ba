/*
 * Lays out the four labels of an inbox row for the screen's width; PushViewController fills in
 * their texts.
 */
#include "shell/PushViewCell.h"

#include "controls/CCLabel.h"
#include "ui/Screen.h"

namespace {

// Puts a one-line label into the row; rightBottom moves its text to the bottom right corner.
std::shared_ptr<CCLabel> label(ui::View& parent, const ui::Rect& frame, const ui::Color& color, bool rightBottom) {
    auto l = std::make_shared<CCLabel>(frame, 1);
    l->setTextColor(color);
    if (rightBottom) {
        l->setTextAlignment(ui::TextAlignment::Right);
        l->setVerticalAlignment(CCLabel::Bottom);
    }
    parent.addSubview(l);
    return l;
}

}  // namespace

PushViewCell::PushViewCell() : ui::View(ui::Rect(0, 0, ui::Screen::mainBounds().width(), kHeight)) {
    double W = ui::Screen::mainBounds().width();
    setBackgroundColor(ui::Color::clearColor());
    title_ = label(*this, {5, 5, W - 10, 20}, ui::Color::blackColor(), false);
    title_->setFont(ui::Font::systemFontOfSize(18));
    // Shares the title's line but ends further left: at W = 320 its right edge is 290, the title's
    // 315.
    flag_ = label(*this, {5, 5, W - 35, 20}, ui::Color::lightGrayColor(), true);
    content_ = label(*this, {5, 25, W - 10, 20}, ui::Color::redColor(), false);
    time_ = label(*this, {5, 25, W - 35, 20}, ui::Color::lightGrayColor(), true);
    time_->setHidden(true);
}
