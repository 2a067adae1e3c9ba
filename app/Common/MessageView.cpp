#include "Common/MessageView.h"

#include "ui/GraphicsContext.h"
#include "ui/Label.h"

MessageView::MessageView(const ui::Rect& frame) : ui::View(frame) {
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
    auto& loop = os::RunLoop::main();
    if (timer_) loop.cancel(timer_);
    std::weak_ptr<ui::View> self = weak_from_this();
    timer_ = loop.after(kShowSeconds, [self] {
        if (auto v = std::static_pointer_cast<MessageView>(self.lock())) {
            v->timer_ = 0;
            v->removeSelf();
        }
    });
}

void MessageView::removeSelf() {
    setAlpha(0);
    removeFromSuperview();
}

void MessageView::drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    ctx.setFillColor(ui::Color(0, 0, 0, 0.65));
    ctx.fillRoundedRect(bounds(), 5);
}
