#include "ui/NotificationBanner.h"

#include "os/RunLoop.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/Window.h"

#include <algorithm>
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
    moreLabel_ = std::make_shared<Label>();
    moreLabel_->setFont(Font::systemFontOfSize(12));
    moreLabel_->setTextColor(Color(1, 1, 1, 0.75));
    moreLabel_->setTextAlignment(TextAlignment::Right);
    moreLabel_->setHidden(true);
    addSubview(moreLabel_);
}

namespace {
double gTouchGuard = NotificationBanner::kTouchGuardSeconds;
}  // namespace

void NotificationBanner::setTouchGuardSeconds(double seconds) {
    gTouchGuard = seconds < 0 ? kTouchGuardSeconds : seconds;
}

double NotificationBanner::touchGuardSeconds() { return gTouchGuard; }

View* NotificationBanner::hitTest(Point p, Event* event) {
    if (os::RunLoop::main().now() - since_ < gTouchGuard) return nullptr;
    return View::hitTest(p, event);
}

std::string NotificationBanner::moreText(std::size_t more) {
    return more ? "另有" + std::to_string(more) + "条消息" : std::string();
}

std::string NotificationBanner::moreLine() const { return moreText(more_); }

void NotificationBanner::setMore(std::size_t more) {
    more_ = more;
    moreLabel_->setText(moreText(more));
    moreLabel_->setHidden(more == 0);
    labelsLaidOut_ = false;
    setNeedsLayout();
}

std::shared_ptr<NotificationBanner> NotificationBanner::show(Window& window, const std::string& title,
                                                             const std::string& text, std::function<void()> action) {
    Rect b = window.bounds();
    auto banner = std::shared_ptr<NotificationBanner>(
        new NotificationBanner(Rect(8, topIn(window), b.width() - 16, kHeight)));
    banner->title_->setText(title);
    banner->text_->setText(text);
    banner->action_ = std::move(action);
    banner->since_ = os::RunLoop::main().now();
    if (auto* shown = shownIn(window)) {
        banner->since_ = shown->since_;  // the place was taken already
        // The one shown and those waiting behind it: of this title they
        // collapse into the new one (and are gone); the others wait behind it.
        auto keep = std::static_pointer_cast<NotificationBanner>(shown->sharedFromThis());
        std::deque<std::shared_ptr<NotificationBanner>> covered = std::move(keep->queue_);
        keep->queue_.clear();
        covered.push_front(keep);
        keep->leave();
        std::size_t more = 0;
        for (auto& b : covered) {
            b->waitingBehind_.reset();
            if (b->title() == title) {
                more += b->more_ + 1;
                b->action_ = nullptr;
            } else {
                b->waitingBehind_ = banner->weak_from_this();
                banner->queue_.push_back(b);
            }
        }
        banner->setMore(more);
    }
    banner->appear(window);
    return banner;
}

void NotificationBanner::leave() {
    if (timer_) os::RunLoop::main().cancel(timer_);
    timer_ = 0;
    removeFromSuperview();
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

namespace {

// The lowest bottom edge, in the window, of the navigation bars shown at its
// top under `view` (banners left out); `bottom` when there is none.
double barsBottom(const View& view, double bottom) {
    for (const auto& s : view.subviews()) {
        if (s->isHidden() || s->alpha() < 0.01 || dynamic_cast<NotificationBanner*>(s.get())) continue;
        if (dynamic_cast<NavigationBar*>(s.get())) {
            Rect r = s->convertRectToView(s->bounds(), nullptr);
            if (r.y() < NavigationBar::kHeight && r.maxY() > bottom) bottom = r.maxY();
            continue;
        }
        bottom = barsBottom(*s, bottom);
    }
    return bottom;
}

}  // namespace

double NotificationBanner::topIn(const Window& window) { return barsBottom(window, 0) + kMargin; }

std::string NotificationBanner::title() const { return title_->text(); }
std::string NotificationBanner::text() const { return text_->text(); }

void NotificationBanner::dismiss() {
    action_ = nullptr;
    if (auto shown = waitingBehind_.lock()) {
        waitingBehind_.reset();
        std::erase_if(static_cast<NotificationBanner&>(*shown).queue_, [this](const auto& b) { return b.get() == this; });
        return;
    }
    auto keep = sharedFromThis();
    auto* window = dynamic_cast<Window*>(superview());
    auto waiting = std::move(queue_);
    queue_.clear();
    leave();
    if (!window || waiting.empty()) return;
    // The next one shows, the others wait behind it.
    auto next = waiting.front();
    waiting.pop_front();
    next->waitingBehind_.reset();
    for (auto& b : waiting) b->waitingBehind_ = next->weak_from_this();
    next->queue_ = std::move(waiting);
    next->since_ = os::RunLoop::main().now();  // the place was left: it comes anew
    next->appear(*window);
}

void NotificationBanner::layoutSubviews() {
    if (auto* window = dynamic_cast<Window*>(superview())) {
        double top = topIn(*window);
        if (frame().y() != top) setFrame(Rect(frame().x(), top, frame().width(), frame().height()));
        setNeedsLayout();  // again at the window's next pass
    }
    Rect b = bounds();
    if (labelsLaidOut_ && b.size == labelsSize_) return;
    labelsLaidOut_ = true;
    labelsSize_ = b.size;
    // The count at the right end of the title line, the title before it.
    double moreWidth = 0;
    if (more_) {
        moreWidth = std::min(std::ceil(moreLabel_->sizeThatFits(Size(b.width(), 16)).width), (b.width() - 24) / 2);
        moreLabel_->setFrame(Rect(b.width() - 12 - moreWidth, 6, moreWidth, 16));
        moreWidth += 8;
    }
    title_->setFrame(Rect(12, 6, b.width() - 24 - moreWidth, 16));
    text_->setFrame(Rect(12, 23, b.width() - 24, b.height() - 28));
}

void NotificationBanner::touchesBegan(const TouchSet& touches, Event*) {
    if (!touches.empty()) down_ = touches[0]->locationInView(nullptr);
}

void NotificationBanner::touchesEnded(const TouchSet& touches, Event*) {
    if (touches.empty()) return;
    auto keep = sharedFromThis();
    Point up = touches[0]->locationInView(nullptr);
    // Taken out of the window while the finger was on it (a newer banner
    // came in its place, or covered it): the banner standing now takes the
    // touch, as it is the one under the finger.
    NotificationBanner* target = this;
    if (!superview()) {
        Window* window = touches[0]->window();
        target = window ? shownIn(*window) : nullptr;
    }
    if (target) target->lifted(down_, up);
}

void NotificationBanner::lifted(Point down, Point up) {
    auto keep = sharedFromThis();
    auto action = action_;
    dismiss();
    // A swipe puts it away; a tap also opens what it announces.
    if (std::hypot(up.x - down.x, up.y - down.y) <= 10 && action) action();
}

}  // namespace ui
