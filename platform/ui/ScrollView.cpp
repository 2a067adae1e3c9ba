/*
 * Scrolls content by moving the origin of the view's bounds. Finger touches and wheel notches
 * share one path: both open a drag, turn the travel since offsetStart_ into an offset through
 * draggedOffset, and finish in endDrag, which springs back to the ends or to a page. Offsets are
 * applied by setContentOffset, which tells the delegate first and then the observers. A wheel has
 * no lift, so a timer restarted by each notch ends its drag.
 */
#include "ui/ScrollView.h"

#include "os/RunLoop.h"

#include <cmath>

namespace ui {

namespace {
constexpr double kDragThreshold = 3;
constexpr double kSpringBack = 0.3;
}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentSize(Size s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    setNeedsLayout();
    notify(ScrollEvent::ContentSizeChanged);
}

void ScrollView::setContentInset(EdgeInsets e) {
    inset_ = e;
    setNeedsLayout();
}

Point ScrollView::minimumContentOffset() const { return {-inset_.left, -inset_.top}; }

// Content 1000 high with a bottom inset of 64 in a view of 480 ends at 584. Content that fits
// would give less than the minimum, so the minimum is used and the two ends meet.
Point ScrollView::maximumContentOffset() const {
    Point min = minimumContentOffset();
    return {std::max(min.x, contentSize_.width + inset_.right - bounds().width()),
            std::max(min.y, contentSize_.height + inset_.bottom - bounds().height())};
}

void ScrollView::setContentOffset(Point p, bool animated) {
    // An unchanged offset reports no scroll, so observers that set the same offset again do not
    // loop.
    if (p == contentOffset()) return;
    Rect b(p, bounds().size);
    if (animated) {
        std::weak_ptr<View> weak = weak_from_this();
        // The first block refers to the local b, so it has to run before this function returns;
        // the completion can come later and holds the view weakly.
        View::animate(kSpringBack, [&] { setBounds(b); }, [weak](bool) {
            if (auto s = weak.lock()) {
                auto* sv = static_cast<ScrollView*>(s.get());
                if (sv->delegate_) sv->delegate_->scrollViewDidEndScrollingAnimation(sv);
            }
        });
    } else {
        setBounds(b);
    }
    setNeedsLayout();
    // Reported once here, for an animated move too.
    didScroll();
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    Rect b = bounds();
    Point o = b.origin;
    // Moves no further than needed. A rect wider than the view shows its left edge, because
    // r.maxX() - b.width() would then lie beyond r.x().
    if (r.x() < b.x()) o.x = r.x();
    else if (r.maxX() > b.maxX()) o.x = std::min(r.x(), r.maxX() - b.width());
    if (r.y() < b.y()) o.y = r.y();
    else if (r.maxY() > b.maxY()) o.y = std::min(r.y(), r.maxY() - b.height());
    Point min = minimumContentOffset(), max = maximumContentOffset();
    setContentOffset({std::clamp(o.x, min.x, max.x), std::clamp(o.y, min.y, max.y)}, animated);
}

void ScrollView::didScroll() {
    if (delegate_) delegate_->scrollViewDidScroll(this);
    notify(ScrollEvent::DidScroll);
}

void ScrollView::notify(ScrollEvent e) {
    // Callbacks may add or remove observers, which would break a loop over the list itself.
    auto copy = observers_;
    for (auto& [owner, fn] : copy) fn(this, e);
}

void ScrollView::addScrollObserver(const void* owner, Observer observer) {
    observers_.emplace_back(owner, std::move(observer));
}

void ScrollView::removeScrollObserver(const void* owner) {
    std::erase_if(observers_, [&](const auto& o) { return o.first == owner; });
}

bool ScrollView::canScrollVertically() const {
    // With bouncing on, content that fits can be dragged as well.
    return scrollEnabled_ && (bounceV_ || contentSize_.height + inset_.top + inset_.bottom > bounds().height());
}

bool ScrollView::canScrollHorizontally() const {
    return scrollEnabled_ && (bounceH_ || contentSize_.width + inset_.left + inset_.right > bounds().width());
}

void ScrollView::setZoomScale(double scale, bool animated) {
    // The limits are put in order first, since std::clamp needs the lower one not to exceed the
    // upper.
    scale = std::clamp(scale, std::min(minZoom_, maxZoom_), std::max(minZoom_, maxZoom_));
    View* v = delegate_ ? delegate_->viewForZoomingInScrollView(this) : nullptr;
    zoom_ = scale;
    if (!v) return;
    // The unscaled size: 100 wide at scale 2 gives a centre at 100 and content 200 wide, whatever
    // the scale was before.
    Size s = v->bounds().size;
    auto apply = [&] {
        v->setTransform(AffineTransform::scale(scale, scale));
        v->setCenter({s.width * scale / 2, s.height * scale / 2});
    };
    if (animated) View::animate(kSpringBack, apply);
    else apply();
    contentSize_ = {s.width * scale, s.height * scale};
    Point max = maximumContentOffset(), min = minimumContentOffset();
    Point o = contentOffset();
    setContentOffset({std::clamp(o.x, min.x, max.x), std::clamp(o.y, min.y, max.y)});
    if (delegate_) delegate_->scrollViewDidZoom(this);
}

void ScrollView::touchesBegan(const TouchSet& touches, Event* event) {
    if (touches.empty()) return;
    endWheel();  // a finger takes over from the wheel
    // Cleared after endWheel, which sets it.
    wheelPast_ = {};
    tracking_ = true;
    dragging_ = false;
    // Start and later points are both taken with a null view, not this one, whose bounds origin
    // shifts as it scrolls.
    touchStart_ = touches[0]->locationInView(nullptr);
    offsetStart_ = contentOffset();
}

void ScrollView::touchesMoved(const TouchSet& touches, Event* event) {
    if (!tracking_ || touches.empty()) return;
    Point p = touches[0]->locationInView(nullptr);
    double dx = p.x - touchStart_.x, dy = p.y - touchStart_.y;
    bool h = canScrollHorizontally(), v = canScrollVertically();
    if (!dragging_) {
        // Travel counts only along an axis that can scroll, so a sideways move over a vertical
        // list starts no drag.
        if (!(h && std::fabs(dx) >= kDragThreshold) && !(v && std::fabs(dy) >= kDragThreshold)) return;
        dragging_ = true;
        // Keeps the timer of an earlier endDrag from reporting an end of deceleration during this
        // drag.
        decelerating_ = false;
        dragStarted();
        if (delegate_) delegate_->scrollViewWillBeginDragging(this);
        notify(ScrollEvent::WillBeginDragging);
    }
    // Uses the whole travel from the first touch, not the last step, so the stretch past an end is
    // worked out afresh each time.
    setContentOffset(draggedOffset({dx, dy}, false));
}

Point ScrollView::draggedOffset(Point travel, bool wheel) const {
    Point min = minimumContentOffset(), max = maximumContentOffset();
    auto axis = [&](double start, double delta, double lo, double hi, bool enabled, double extent) {
        if (!enabled) return start;
        double want = start - delta;
        // A finger stretches the content by half past an end; a wheel notch
        // moves it whole, within a third of the view.
        auto past = [&](double by) { return wheel ? std::min(by, extent / 3) : by / 2; };
        // Dragging 100 past the start, at 0, gives -50 for a finger. A wheel gives -100, and in a
        // view 480 high stops at -160. Without bouncing both stay at 0.
        if (want < lo) return bounces_ ? lo - past(lo - want) : lo;
        if (want > hi) return bounces_ ? hi + past(want - hi) : hi;
        return want;
    };
    return {axis(offsetStart_.x, travel.x, min.x, max.x, canScrollHorizontally(), bounds().width()),
            axis(offsetStart_.y, travel.y, min.y, max.y, canScrollVertically(), bounds().height())};
}

void ScrollView::scrollByWheel(Point delta) {
    // While a finger is down the wheel is ignored, since both use offsetStart_ and dragging_.
    if (tracking_ || (delta.x == 0 && delta.y == 0)) return;
    auto& loop = os::RunLoop::main();
    // No timer running means this is the first notch of a run, which opens the drag.
    if (!wheelTimer_) {
        dragging_ = true;
        decelerating_ = false;
        offsetStart_ = contentOffset();
        wheelTravel_ = {};
        // Resting at the end the last notches pulled past, turned on the same
        // way: the pull goes on from where they left it.
        Point min = minimumContentOffset(), max = maximumContentOffset();
        // After a pull of 20 past the lower end this gives -20, so the next notch continues from
        // 20 past it. Turning back or having moved off the end starts at 0.
        auto carried = [](double past, double d, double at, double lo, double hi) {
            bool on = (past > 0 && d > 0 && at >= hi - 0.5) || (past < 0 && d < 0 && at <= lo + 0.5);
            return on ? -past : 0.0;
        };
        wheelTravel_ = {carried(wheelPast_.x, delta.x, offsetStart_.x, min.x, max.x),
                        carried(wheelPast_.y, delta.y, offsetStart_.y, min.y, max.y)};
        if (delegate_) delegate_->scrollViewWillBeginDragging(this);
        notify(ScrollEvent::WillBeginDragging);
    } else {
        loop.cancel(wheelTimer_);
    }
    // The finger of an equal drag moves the other way.
    wheelTravel_ = {wheelTravel_.x - delta.x, wheelTravel_.y - delta.y};
    // Notches past an end add up no further than the stretch allows.
    Point o = draggedOffset(wheelTravel_, true);
    // Travel is recomputed from the limited offset: from 0, a travel of 200 held at -160 becomes
    // 160, so a notch the other way moves the content at once.
    wheelTravel_ = {canScrollHorizontally() ? offsetStart_.x - o.x : 0, canScrollVertically() ? offsetStart_.y - o.y : 0};
    setContentOffset(o);
    std::weak_ptr<View> weak = weak_from_this();
    wheelTimer_ = loop.after(kWheelSettle, [weak] {
        if (auto s = weak.lock()) static_cast<ScrollView*>(s.get())->endWheel();
    });
}

void ScrollView::endWheel() {
    if (!wheelTimer_) return;
    os::RunLoop::main().cancel(wheelTimer_);
    wheelTimer_ = 0;
    // Keeps the view alive through the callbacks of endDrag; null if no shared pointer owns it.
    auto keep = weak_from_this().lock();
    Point min = minimumContentOffset(), max = maximumContentOffset();
    Point o = contentOffset();
    // Measured before endDrag springs the offset back; 0 on an axis within its ends.
    Point past{o.x - std::clamp(o.x, min.x, max.x), o.y - std::clamp(o.y, min.y, max.y)};
    if (dragging_) endDrag();
    // A pull that started something (a refresh moved the ends) is spent.
    wheelPast_ = minimumContentOffset() == min && maximumContentOffset() == max ? past : Point{};
}

void ScrollView::endDrag() {
    dragging_ = false;
    Point min = minimumContentOffset(), max = maximumContentOffset();
    Point o = contentOffset();
    bool out = o.x < min.x || o.y < min.y || o.x > max.x || o.y > max.y;
    // The flag tells whether the offset lies outside the ends at the moment of release, before
    // observers or paging change where it rests.
    if (delegate_) delegate_->scrollViewDidEndDragging(this, out);
    notify(ScrollEvent::DidEndDragging);
    // Observers may have changed the insets (a refresh began).
    min = minimumContentOffset();
    max = maximumContentOffset();
    o = contentOffset();
    Point rest{std::clamp(o.x, min.x, max.x), std::clamp(o.y, min.y, max.y)};
    if (paging_) {
        // Whole pages: the page showing most, or the next one when dragged a third of the way.
        auto page = [](double offset, double start, double size, double lo, double hi) {
            if (size <= 0) return offset;
            // Pages count from where the drag began: with pages 320 wide, going from 320 to 440
            // moves 120, more than a third (about 107), so page 2 at 640 is next. However long,
            // one drag turns at most one page.
            double p = std::round(start / size);
            if (offset - start > size / 3) p += 1;
            else if (start - offset > size / 3) p -= 1;
            return std::clamp(p * size, lo, hi);
        };
        rest = {page(o.x, offsetStart_.x, bounds().width(), min.x, max.x),
                page(o.y, offsetStart_.y, bounds().height(), min.y, max.y)};
    }
    // Already at rest: the delegate hears of no deceleration.
    if (rest == o) return;
    decelerating_ = true;
    if (delegate_) delegate_->scrollViewWillBeginDecelerating(this);
    setContentOffset(rest, true);
    std::weak_ptr<View> weak = weak_from_this();
    // Waits as long as the animation lasts, so the end is reported when the content has settled.
    os::RunLoop::main().after(kSpringBack, [weak] {
        if (auto s = weak.lock()) {
            auto* sv = static_cast<ScrollView*>(s.get());
            // A new drag has cleared the flag, so the old move reports no end.
            if (!sv->decelerating_) return;
            sv->decelerating_ = false;
            if (sv->delegate_) sv->delegate_->scrollViewDidEndDecelerating(sv);
        }
    });
}

void ScrollView::touchesEnded(const TouchSet& touches, Event* event) {
    if (!tracking_) return;
    tracking_ = false;
    // Delegate or tap handlers may release the view.
    auto keep = weak_from_this().lock();
    if (dragging_) {
        endDrag();
    } else if (touches.size() == 1) {
        // One finger that did not drag; two (a pinch) never tap.
        tapped(touches[0]->locationInView(this));
    }
}

void ScrollView::touchesCancelled(const TouchSet& touches, Event* event) {
    if (!tracking_) return;
    tracking_ = false;
    // Ends a drag just as lifting the finger does, but a cancelled touch never taps.
    if (dragging_) endDrag();
}

}  // namespace ui
