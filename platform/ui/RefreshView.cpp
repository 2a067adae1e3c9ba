/*
 * Drives a pull-to-refresh control from its scroll view's events. Dragging moves the state between
 * Normal and Pulling, and letting go while Pulling leads through beginRefreshing to start, which
 * adds kHeight to the inset and runs the begin callback. endRefreshing returns to Normal and
 * collapse gives the inset back, for a footer only after loaded has compared content heights on a
 * later turn. insetAdded_ keeps the height from being added or taken twice.
 */
#include "ui/RefreshView.h"

#include "os/RunLoop.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Label.h"

namespace ui {

RefreshView::RefreshView() : View(Rect(0, 0, 320, kHeight)) {
    label_ = std::make_shared<Label>();
    label_->setFont(Font::systemFontOfSize(13));
    label_->setTextColor(Color(0.45, 0.45, 0.45, 1));
    label_->setTextAlignment(TextAlignment::Center);
    addSubview(label_);
    spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::Gray);
    addSubview(spinner_);
    setUserInteractionEnabled(false);
}

RefreshView::~RefreshView() {
    if (collapseTimer_) os::RunLoop::main().cancel(collapseTimer_);
    // A scroll view being destroyed has already let go of its subviews.
    if (scrollView_ && superview() == scrollView_) scrollView_->removeScrollObserver(this);
}

void RefreshView::willMoveToSuperview(View* newSuperview) {
    // Leaving the scroll view drops the observer, whose callback holds a bare this, and the timer
    // of a collapse still due.
    if (scrollView_ && newSuperview != scrollView_) {
        scrollView_->removeScrollObserver(this);
        scrollView_ = nullptr;
        insetAdded_ = false;
        noMore_ = false;
        if (collapseTimer_) os::RunLoop::main().cancel(collapseTimer_);
        collapseTimer_ = 0;
    }
}

void RefreshView::setScrollView(ScrollView* sv) {
    if (sv == scrollView_ && superview() == sv) return;
    // Removal comes first so that willMoveToSuperview clears the old attachment before scrollView_
    // is set anew.
    if (superview()) removeFromSuperview();
    if (!sv) return;
    sv->addSubview(sharedFromThis());
    scrollView_ = sv;
    if (isHeader()) sv->setAlwaysBounceVertical(true);
    sv->addScrollObserver(this, [this](ScrollView*, ScrollView::ScrollEvent e) { observe(e); });
    place();
    setNeedsLayout();
}

// Positive once pulled past the end: a header whose minimum offset is 0 gives 70 at offset -70,
// more than kHeight (64), so a drag there shows Pulling.
double RefreshView::pulledDistance() const {
    if (!attached()) return 0;
    double y = attached()->contentOffset().y;
    if (isHeader()) return attached()->minimumContentOffset().y - y;
    return y - attached()->maximumContentOffset().y;
}

void RefreshView::place() {
    if (!attached()) return;
    double w = attached()->bounds().width();
    if (isHeader()) {
        setFrame(Rect(0, -kHeight, w, kHeight));
    } else {
        EdgeInsets in = attached()->contentInset();
        // The footer sits below the content, or at the visible bottom if the content is shorter:
        // content 100 high in a view of 480 without insets puts it at 480. While refreshing, its
        // own 64 is in the bottom inset and is added back, so it stays at 480.
        double bottom = std::max(attached()->contentSize().height,
                                 attached()->bounds().height() - in.top - in.bottom + (insetAdded_ ? kHeight : 0));
        setFrame(Rect(0, bottom, w, kHeight));
    }
}

void RefreshView::observe(ScrollView::ScrollEvent e) {
    switch (e) {
        case ScrollView::ScrollEvent::ContentSizeChanged: place(); break;
        case ScrollView::ScrollEvent::DidScroll:
            place();
            // Only dragging arms the control; an offset set by code does not.
            if (state_ != State::Refreshing && attached()->isDragging())
                setState(pulledDistance() > kHeight && !ended_ ? State::Pulling : State::Normal);
            break;
        case ScrollView::ScrollEvent::DidEndDragging:
            // The state is what the last drag step left, so moving back under kHeight before
            // letting go starts nothing.
            if (state_ == State::Pulling) beginRefreshing();
            break;
        case ScrollView::ScrollEvent::WillBeginDragging: break;
    }
}

std::string RefreshView::text() const { return noMore_ || ended_ ? kNoMoreText : textForState(state_); }

void RefreshView::setEnded(bool ended) {
    if (isHeader() || ended == ended_) return;
    ended_ = ended;
    // An armed pull is disarmed, so letting go starts no load; a load already running goes on.
    if (ended_ && state_ == State::Pulling) setState(State::Normal);
    label_->setText(text());
    setNeedsLayout();
}

void RefreshView::setState(State s) {
    if (s == state_) return;
    state_ = s;
    noMore_ = false;
    label_->setText(text());
    if (s == State::Refreshing) spinner_->startAnimating();
    else spinner_->stopAnimating();
    setNeedsLayout();
    // Called last, when state, text and spinner agree, since the callback may call back into this
    // view.
    if (refreshStateChangeCallback) refreshStateChangeCallback(this, s);
}

void RefreshView::beginRefreshing() {
    if (state_ == State::Refreshing || ended_) return;
    // Kept for layoutSubviews, which calls start once the control is attached and in a window.
    if (!attached() || !window()) {
        pending_ = true;
        return;
    }
    start();
}

void RefreshView::start() {
    pending_ = false;
    // Keeps the control alive if a callback drops the last other reference.
    auto keep = sharedFromThis();
    // A collapse still due from an earlier load is dropped. Its inset is then still in place, and
    // insetAdded_ stops it from being added again.
    if (collapseTimer_) os::RunLoop::main().cancel(collapseTimer_);
    collapseTimer_ = 0;
    setState(State::Refreshing);
    EdgeInsets in = attached()->contentInset();
    if (isHeader()) {
        if (!insetAdded_) in.top += kHeight;
        insetAdded_ = true;
        attached()->setContentInset(in);
        // A drag in progress keeps its offset. Otherwise a top inset that went from 0 to 64
        // scrolls the view to -64, which shows the whole header.
        if (!attached()->isDragging())
            attached()->setContentOffset({attached()->contentOffset().x, -in.top}, true);
    } else {
        // Taken before the begin callback can bring rows; loaded compares with it.
        contentAtStart_ = attached()->contentSize().height;
        if (!insetAdded_) in.bottom += kHeight;
        insetAdded_ = true;
        attached()->setContentInset(in);
        place();
        if (!attached()->isDragging())
            attached()->setContentOffset({attached()->contentOffset().x, attached()->maximumContentOffset().y}, true);
    }
    if (beginRefreshingCallback) beginRefreshingCallback(this);
}

void RefreshView::endRefreshing() {
    pending_ = false;
    if (state_ != State::Refreshing) return;
    auto keep = sharedFromThis();
    // Must come before collapse, which does nothing while Refreshing.
    setState(State::Normal);
    if (isHeader() || !attached()) {
        collapse();
    } else {
        // The rows of the load arrive after this call (the list reloads
        // after ending the refresh): look on the next turn.
        std::weak_ptr<View> weak = weak_from_this();
        collapseTimer_ = os::RunLoop::main().after(0, [weak] {
            if (auto s = weak.lock()) static_cast<RefreshView&>(*s).loaded();
        });
    }
    if (endStateChangeCallback) endStateChangeCallback(this);
}

void RefreshView::loaded() {
    collapseTimer_ = 0;
    // Only growth counts as new rows: content 900 high before and after shows kNoMoreText, with
    // the inset held until the timer collapses it.
    if (state_ != State::Normal || !attached() || attached()->contentSize().height > contentAtStart_) {
        collapse();
        return;
    }
    noMore_ = true;
    label_->setText(text());
    setNeedsLayout();
    std::weak_ptr<View> weak = weak_from_this();
    collapseTimer_ = os::RunLoop::main().after(kNoMoreSeconds, [weak] {
        if (auto s = weak.lock()) {
            auto& r = static_cast<RefreshView&>(*s);
            r.collapseTimer_ = 0;
            r.collapse();
        }
    });
}

void RefreshView::collapse() {
    if (state_ == State::Refreshing) return;
    if (attached() && insetAdded_) {
        EdgeInsets in = attached()->contentInset();
        // Stops at 0 in case the inset was set lower during the load.
        if (isHeader()) in.top = std::max(0.0, in.top - kHeight);
        else in.bottom = std::max(0.0, in.bottom - kHeight);
        attached()->setContentInset(in);
        if (!attached()->isDragging()) {
            // Giving the inset back moves the ends, so an offset now outside them is animated
            // back; one within them stays where the user scrolled to.
            Point o = attached()->contentOffset();
            Point min = attached()->minimumContentOffset(), max = attached()->maximumContentOffset();
            Point rest{std::clamp(o.x, min.x, max.x), std::clamp(o.y, min.y, max.y)};
            if (rest != o) attached()->setContentOffset(rest, true);
        }
    }
    insetAdded_ = false;
    if (noMore_) {
        noMore_ = false;
        label_->setText(text());
    }
    place();
}

void RefreshView::didMoveToWindow() {
    if (!pending_ || !window()) return;
    // Laid out on the next turn of the run loop, as a view newly on screen is.
    std::weak_ptr<View> weak = weak_from_this();
    os::RunLoop::main().post([weak] {
        if (auto s = weak.lock()) s->layoutIfNeeded();
    });
    setNeedsLayout();
}

void RefreshView::layoutSubviews() {
    // Sets the frame first, as the rest is laid out from its bounds.
    place();
    Rect b = bounds();
    label_->setText(text());
    label_->setFrame(Rect(0, (b.height() - 20) / 2, b.width(), 20));
    Size ls = label_->sizeThatFits({});
    // The spinner ends 10 before the centred text: in a width of 320, text 80 wide starts at 120
    // and the spinner covers 90 to 110.
    spinner_->setFrame(Rect(b.width() / 2 - ls.width / 2 - 30, (b.height() - 20) / 2, 20, 20));
    // start clears pending_, so a begin that waited runs once.
    if (pending_ && attached() && window()) start();
}

}  // namespace ui
