/*
 * Creates the Button behind a bar item on first request and keeps it in step afterwards. Title and
 * enabled changes are stored first and forwarded only once the button exists, so earlier ones are
 * picked up at creation.
 */
#include "ui/BarButtonItem.h"

#include "ui/Button.h"

namespace ui {

BarButtonItem::BarButtonItem(std::string title, Style style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<Image> image, Style style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : custom_(std::move(customView)) {}

void BarButtonItem::setTitle(std::string t) {
    title_ = std::move(t);
    if (button_) button_->setTitle(title_);
}

void BarButtonItem::setEnabled(bool e) {
    enabled_ = e;
    if (button_) button_->setEnabled(e);
}

void BarButtonItem::trigger() {
    if (enabled_ && action_) action_(this);
}

std::shared_ptr<View> BarButtonItem::view() {
    if (custom_) return custom_;
    if (!button_) {
        button_ = std::make_shared<Button>(Rect{}, Button::Type::Custom);
        button_->setTitle(title_);
        button_->setTitleColor(Color::whiteColor());
        button_->titleLabel().setFont(style_ == Style::Done ? Font::boldSystemFontOfSize(15) : Font::systemFontOfSize(15));
        if (image_) button_->setImage(image_);
        button_->setContentEdgeInsets({0, 8, 0, 8});
        button_->setEnabled(enabled_);
        // The callback holds the raw item pointer, so the item must stay alive and in place as
        // long as its button can be tapped.
        button_->addTarget(this, [this](Control*) { trigger(); }, ControlEvent::TouchUpInside);
        // Measured after title, font, image and insets are set, since all of them enter the size.
        // A measured width of 30 becomes 44.
        Size s = button_->sizeThatFits({});
        button_->setFrame(Rect(0, 0, std::max(44.0, s.width), 30));
    }
    return button_;
}

}  // namespace ui
