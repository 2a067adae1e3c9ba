#include "ui/NotificationBanner.h"

#include "os/RunLoop.h"
#include "ui/Label.h"
#include "ui/Window.h"

#include <cmath>

namespace ui {

NotificationBanner::NotificationBanner(const Rect& frame) : View(frame) {
    setBackgroundColor(Color(0.12, 0.12, 0.14, 0.94));
    layer().setCornerRadius(10);
    setAccessibilityIdentifier(kIdentifier);
    title_ = std::make_shared<Label>();
    title_->setFont(Font::boldSystemFontOfSize(13));
    title_->setTextColor(Color(1, 1, 1, 0.75));
    addSubview(title_);
    text_ = std::make_shared<Label>();
    text_->setFont(Font::systemFontOfSize(14));
    text_->setTextColor(Color::whiteColor());
    text_->setNumberOfLines(2);
    text_->setLineBreakMode(LineBreakMode::TruncateTail);
    addSubview(text_);
}

std::shared_ptr<NotificationBanner> NotificationBanner::show(Window& window, const std::string& title,
                                                             const std::string& text, std::function<void()> action) {
    Rect b = window.bounds();
    auto banner = std::shared_ptr<NotificationBanner>(new NotificationBanner(Rect(8, 6, b.width() - 16, kHeight)));
    banner->title_->setText(title);
    banner->text_->setText(text);
    banner->action_ = std::move(action);
    if (auto* shown = shownIn(window)) {
        banner->waitingBehind_ = shown->weak_from_this();
        shown->queue_.push_back(banner);
    } else {
        banner->appear(window);
    }
    return banner;
}

void NotificationBanner::appear(Window& window) {
    window.addSubview(sharedFromThis());
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = os::RunLoop::main().after(kShowSeconds, [weak] {
        if (auto s = weak.lock()) static_cast<NotificationBanner&>(*s).dismiss();
    });
}

NotificationBanner* NotificationBanner::shownIn(const Window& window) {
    for (auto it = window.subviews().rbegin(); it != window.subviews().rend(); ++it)
        if (auto* b = dynamic_cast<NotificationBanner*>(it->get())) return b;
    return nullptr;
}

std::string NotificationBanner::title() const { return title_->text(); }
std::string NotificationBanner::text() const { return text_->text(); }

void NotificationBanner::dismiss() {
    action_ = nullptr;
    if (auto shown = waitingBehind_.lock()) {
        waitingBehind_.reset();
        std::erase_if(static_cast<NotificationBanner&>(*shown).queue_, [this](const auto& b) { return b.get() == this; });
        return;
    }
    if (timer_) os::RunLoop::main().cancel(timer_);
    timer_ = 0;
    auto keep = sharedFromThis();
    auto* window = dynamic_cast<Window*>(superview());
    auto waiting = std::move(queue_);
    queue_.clear();
    removeFromSuperview();
    if (!window || waiting.empty()) return;
    // The next one shows, the others wait behind it.
    auto next = waiting.front();
    waiting.pop_front();
    next->waitingBehind_.reset();
    for (auto& b : waiting) b->waitingBehind_ = next->weak_from_this();
    next->queue_ = std::move(waiting);
    next->appear(*window);
}

void NotificationBanner::layoutSubviews() {
    Rect b = bounds();
    title_->setFrame(Rect(12, 6, b.width() - 24, 16));
    text_->setFrame(Rect(12, 23, b.width() - 24, b.height() - 28));
}

void NotificationBanner::touchesBegan(const TouchSet& touches, Event*) {
    if (!touches.empty()) down_ = touches[0]->locationInView(nullptr);
}

void NotificationBanner::touchesEnded(const TouchSet& touches, Event*) {
    if (touches.empty()) return;
    auto keep = sharedFromThis();
    Point up = touches[0]->locationInView(nullptr);
    auto action = action_;
    dismiss();
    // A swipe puts it away; a tap also opens what it announces.
    if (std::hypot(up.x - down_.x, up.y - down_.y) <= 10 && action) action();
}

}  // namespace ui
