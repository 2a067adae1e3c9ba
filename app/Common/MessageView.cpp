/*
 * Shows a short text in a box that removes itself after kShowSeconds. setStr() sets the text, has
 * fitText() size the box to it and starts the timer afresh, so a new text gets its full time. When
 * the timer fires, removeSelf() takes the box off its superview and runs the callbacks waiting in
 * whenRemoved_.
 */
#include "Common/MessageView.h"

#include "ui/GraphicsContext.h"
#include "ui/Label.h"
#include "ui/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace {
// Room between a wrapped text and the box's edges.
constexpr double kInsetX = 8, kInsetY = 5;
}  // namespace

MessageView::MessageView(const ui::Rect& frame) : ui::View(frame), oneLineHeight_(frame.size.height) {
    setBackgroundColor(ui::Color::clearColor());
    setAccessibilityIdentifier("toast");
    setUserInteractionEnabled(false);
    auto h = frame.size.height;
    message_ = std::make_shared<ui::Label>(ui::Rect(0, (h - 25) / 2, frame.size.width, 25));
    message_->setBackgroundColor(ui::Color::clearColor());
    message_->setFont(ui::Font::systemFontOfSize(14));
    message_->setTextAlignment(ui::TextAlignment::Center);
    message_->setTextColor(ui::Color::whiteColor());
    message_->setNumberOfLines(1);
    addSubview(message_);
}

MessageView::~MessageView() {
    if (timer_) os::RunLoop::main().cancel(timer_);
}

void MessageView::setStr(const std::string& text) {
    message_->setText(text);
    fitText();
    auto& loop = os::RunLoop::main();
    if (timer_) loop.cancel(timer_);
    std::weak_ptr<ui::View> self = weak_from_this();
    timer_ = loop.after(kShowSeconds, [self] {
        // The locked pointer keeps the view alive through removeSelf(), where the superview gives
        // up its hold on it.
        if (auto v = std::static_pointer_cast<MessageView>(self.lock())) {
            v->timer_ = 0;
            v->removeSelf();
        }
    });
}

void MessageView::fitText() {
    const ui::Rect f = frame();
    const double w = f.width();
    const std::string& text = message_->text();
    const ui::Font& font = message_->font();
    // Starting from the original height, not the current one, lets the box shrink back when a
    // short text follows a long one.
    double h = oneLineHeight_;
    if (ui::TextLayout::measure(text, font, 0, 1, ui::LineBreakMode::Clip).width <= w) {
        message_->setNumberOfLines(1);
        message_->setFrame(ui::Rect(0, (h - 25) / 2, w, 25));
    } else {
        const double inner = w - 2 * kInsetX;
        const double textHeight =
            std::ceil(ui::TextLayout::measure(text, font, inner, 0, ui::LineBreakMode::WordWrap).height);
        h = std::max(h, textHeight + 2 * kInsetY);
        message_->setNumberOfLines(0);
        message_->setLineBreakMode(ui::LineBreakMode::WordWrap);
        message_->setFrame(ui::Rect(kInsetX, (h - textHeight) / 2, inner, textHeight));
    }
    // The bottom edge stays put and the box grows upwards: from a height of 35, a text 40 high
    // needs 50, so the top moves up by 15.
    setFrame(ui::Rect(f.x(), f.maxY() - h, w, h));
}

void MessageView::removeSelf() {
    setAlpha(0);
    removeFromSuperview();
    // The list is taken out and emptied first, so a callback that adds another does not alter the
    // list being run.
    auto done = std::move(whenRemoved_);
    whenRemoved_.clear();
    for (auto& f : done) f();
}

void MessageView::drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    ctx.setFillColor(ui::Color(0, 0, 0, 0.65));
    ctx.fillRoundedRect(bounds(), 5);
}
