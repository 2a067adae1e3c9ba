/*
 * Lays out one checklist row as three stacked labels and then resizes itself to fit them, ignoring
 * the height of the frame it was given.
 */
#include "supervision/DetailToggleSubView.h"

#include "controls/CCLabel.h"

DetailToggleSubView::DetailToggleSubView(const ui::Rect& frame, const std::string& title, const std::string& result,
                                         const std::string& describe)
    : ui::View(frame) {
    const double w = frame.width();
    title_ = std::make_shared<CCLabel>(ui::Rect(0, 3, w - 10, 0), 0);
    title_->setText(title);
    addSubview(title_);
    // Read after setText, so the rows below follow the title's final frame.
    double y = title_->frame().maxY() + 2;
    auto caption = [this](const char* text, double y, double h) {
        auto label = std::make_shared<CCLabel>(ui::Rect(0, y, 45, h), 1);
        label->setText(text);
        addSubview(label);
    };
    caption("结果：", y, 30);
    result_ = std::make_shared<CCLabel>(ui::Rect(45, y, w - 55, 30), 1);
    result_->setTextColor(ui::Color::redColor());
    result_->setText(result);
    addSubview(result_);
    y += 30 + 3;
    caption("描述：", y, 25);
    describe_ = std::make_shared<CCLabel>(ui::Rect(45, y, w - 55, 25), 1);
    describe_->setText(describe);
    addSubview(describe_);
    // A title ending at 23 gives 23 + 2 + 33 + 25 + 5 = 88.
    setFrame(ui::Rect(frame.x(), frame.y(), w, y + 25 + 5));
}
