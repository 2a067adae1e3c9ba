/*
 * Keeps a stack of child screens and shows the top one beneath a navigation bar. The push, pop and
 * replace calls first finish a running transition, then change the stack and hand the old and new
 * top to one shared routine. That routine refreshes the bars, places the views and stores the
 * closing work in pendingFinish_, which runs at once or when the slide ends. Each transition it
 * stores gets a new generation_ number, so a late animation callback cannot close a newer one.
 */
#include "ui/NavigationController.h"

#include "ui/Screen.h"
#include "ui/TabBarController.h"
#include "ui/View.h"

namespace ui {

NavigationController::NavigationController() = default;

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        addChildViewController(root);
        stack_.push_back(std::move(root));
    }
}

// The container view is set first, so the frame worked out for the top screen comes from its real
// bounds. prepareLoad must precede top->view(), which loads the screen. Index 0 puts that screen
// under the bar added earlier.
void NavigationController::loadView() {
    auto v = std::make_shared<View>(loadFrame());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    v->setBackgroundColor(Color::whiteColor());
    v->setClipsToBounds(true);
    setView(v);
    bar_ = std::make_shared<NavigationBar>(Rect(0, 0, v->bounds().width(), NavigationBar::kHeight));
    v->addSubview(bar_);
    bar_->setHidden(barHidden_);
    prepareLoad(topViewController());
    if (auto* top = topViewController()) v->insertSubview(top->view(), 0);
    layoutContent();
    updateBar();
}

NavigationBar& NavigationController::navigationBar() {
    // Asking for the view loads it when needed, and loadView creates bar_; without this the
    // dereference could meet a null pointer.
    view();
    return *bar_;
}

ViewController* NavigationController::visibleViewController() const {
    ViewController* v = topViewController();
    while (v && v->presentedViewController()) v = v->presentedViewController();
    return v;
}

std::vector<ViewController*> NavigationController::appearanceChildren() const {
    if (auto* top = topViewController()) return {top};
    return {};
}

// The area left under the bar and the inset. With the bar hidden, an inset of 30 and a 320 by 480
// view, it is y 30 and height 450. Before loading, the load frame stands in for the bounds, so
// asking does not force a load.
Rect NavigationController::contentFrame() const {
    Rect b = isViewLoaded() ? const_cast<NavigationController*>(this)->view()->bounds() : loadFrame();
    double top = (barHidden_ ? 0 : NavigationBar::kHeight) + topInset_;
    return {0, top, b.width(), b.height() - top};
}

Rect NavigationController::contentFrameFor(const ViewController& vc) const {
    Rect b = isViewLoaded() ? const_cast<NavigationController*>(this)->view()->bounds() : loadFrame();
    double top = (vc.prefersNavigationBarHidden() ? 0 : NavigationBar::kHeight) + topInset_;
    return {0, top, b.width(), b.height() - top};
}

void NavigationController::prepareLoad(ViewController* vc) const {
    // Only the size is passed on, with a zero origin, since the position is set when the view is
    // placed in the container. A loaded screen keeps its frame.
    if (vc && !vc->isViewLoaded()) vc->setLoadFrame(Rect(Point{}, contentFrameFor(*vc).size));
}

void NavigationController::layoutContent() {
    // Setters may call this before the view exists; they only record their value then, and
    // loadView applies it.
    if (!isViewLoaded()) return;
    Rect b = view()->bounds();
    bar_->setFrame(Rect(0, 0, b.width(), NavigationBar::kHeight));
    bar_->setHidden(barHidden_);
    if (auto* top = topViewController()) top->view()->setFrame(contentFrame());
}

void NavigationController::setContentTopInset(double inset) {
    if (inset == topInset_) return;
    topInset_ = inset;
    layoutContent();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    layoutContent();
}

void NavigationController::updateBar() {
    // There is no bar until loadView, which calls this again once it has made one.
    if (!bar_) return;
    NavigationItem* top = stack_.empty() ? nullptr : &stack_.back()->navigationItem();
    NavigationItem* back = stack_.size() < 2 ? nullptr : &stack_[stack_.size() - 2]->navigationItem();
    // The back action holds the controller weakly: the controller owns the bar, so a strong
    // pointer kept there would form a cycle.
    std::weak_ptr<ViewController> self = weak_from_this().lock();
    bar_->setItems(top, back, [self] {
        if (auto s = self.lock()) static_cast<NavigationController*>(s.get())->popViewController(true);
    });
}

void NavigationController::updateBottomBar() {
    auto* tab = tabBarController();
    if (!tab) return;
    bool hide = false;
    // The root's own flag is skipped, as it was not pushed. One flagged screen anywhere above it
    // is enough: if B in A, B, C asks for hiding, the tab bar stays hidden under C too.
    for (std::size_t i = 1; i < stack_.size(); ++i) hide = hide || stack_[i]->hidesBottomBarWhenPushed();
    tab->setTabBarHidden(hide);
}

void NavigationController::finishTransition() {
    // The closing work is moved out and the member cleared before the call, so it runs once even
    // if it leads back here, and isTransitioning() is already false meanwhile.
    if (auto f = std::move(pendingFinish_)) {
        pendingFinish_ = nullptr;
        f();
    }
}

// Expects stack_ to hold its new contents already, since the bars and the content frame are worked
// out from it. `removed` lists screens that leave besides `from`, whose view goes in the closing
// work.
void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      bool push, bool animated, std::vector<std::shared_ptr<ViewController>> removed) {
    updateBar();
    updateBottomBar();
    prepareLoad(to.get());
    // With no view loaded, or the same screen on top before and after, nothing slides and no
    // appearance calls are made; only the views of removed screens are taken out and the top one
    // is put in place.
    if (!isViewLoaded() || from == to) {
        for (auto& r : removed)
            if (r->isViewLoaded() && r->view()->superview()) r->view()->removeFromSuperview();
        if (isViewLoaded() && to) {
            view()->insertSubviewBelow(to->view(), bar_.get());
            to->view()->setFrame(contentFrame());
        }
        return;
    }
    bool visible = isVisible() && view()->window();
    animated = animated && visible;
    Rect cf = contentFrame();
    auto toView = to ? to->view() : nullptr;
    auto fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    if (visible) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    // A pushed view goes directly under the bar, over the old one. A popped-to view goes under the
    // leaving one, which uncovers it as it slides away.
    if (toView) {
        if (push || !fromView) view()->insertSubviewBelow(toView, bar_.get());
        else view()->insertSubviewBelow(toView, fromView.get());
    }
    unsigned gen = ++generation_;
    std::weak_ptr<ViewController> weakSelf = weak_from_this().lock();
    // The captured pointers keep both screens and their views alive until the end, even after a
    // pop has dropped them from the stack. `this` is used only after the weak pointer shows the
    // controller still exists.
    pendingFinish_ = [this, weakSelf, gen, from, to, fromView, toView, visible, removed, cf] {
        if (weakSelf.expired() || gen != generation_) return;
        if (toView) toView->setFrame(cf);
        if (fromView && fromView.get() != toView.get()) fromView->removeFromSuperview();
        for (auto& r : removed)
            if (r->isViewLoaded() && r->view()->superview() == view().get()) r->view()->removeFromSuperview();
        // `visible` is the value from the start, so the end calls match the begin calls even if
        // the controller has left the window since.
        if (visible) {
            if (from) from->endAppearanceTransition();
            if (to) to->endAppearanceTransition();
        }
    };
    if (animated) {
        double w = cf.width();
        // At a width of 300 a push brings the new view from x 300 to 0 while the old one moves to
        // -100; a pop starts the new view at -100 and sends the old one to 300.
        if (toView) toView->setFrame(cf.offsetBy(push ? w : -w / 3, 0));
        View::animate(kTransitionDuration, [&] {
            if (toView) toView->setFrame(cf);
            if (fromView) fromView->setFrame(cf.offsetBy(push ? -w / 3 : w, 0));
        }, [weakSelf, gen](bool) {
            auto s = weakSelf.lock();
            if (!s) return;
            auto* nav = static_cast<NavigationController*>(s.get());
            // If the transition was finished early and no other followed, the numbers still match,
            // but pendingFinish_ is empty and the call does nothing.
            if (gen == nav->generation_) nav->finishTransition();
        });
    } else {
        finishTransition();
    }
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
    if (!vc) return;
    // A screen can be in the stack only once; pushing one already there changes nothing.
    for (auto& c : stack_)
        if (c == vc) return;
    finishTransition();
    auto from = stack_.empty() ? nullptr : stack_.back();
    addChildViewController(vc);
    stack_.push_back(vc);
    transition(from, vc, true, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // The root is never popped, so a stack of one or none gives nullptr.
    if (stack_.size() < 2) return nullptr;
    finishTransition();
    auto from = stack_.back();
    stack_.pop_back();
    auto to = stack_.back();
    // Appearance calls made during the transition may drop the last outside owner; this holds the
    // controller until the method returns.
    auto keep = weak_from_this().lock();
    transition(from, to, false, animated, {});
    from->removeFromParentViewController();
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* target,
                                                                                        bool animated) {
    std::vector<std::shared_ptr<ViewController>> popped;
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& c) { return c.get() == target; });
    // A target that is absent or already on top leaves the stack and any running transition alone.
    if (it == stack_.end() || it + 1 == stack_.end()) return popped;
    finishTransition();
    popped.assign(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    auto from = popped.back();
    // With A, B, C, D and target B, C and D are popped: D is the screen that slides away, and C
    // goes in `middle` to have its view taken out.
    std::vector<std::shared_ptr<ViewController>> middle(popped.begin(), popped.end() - 1);
    auto keep = weak_from_this().lock();
    transition(from, stack_.back(), false, animated, middle);
    for (auto& p : popped) p->removeFromParentViewController();
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

// Replaces the whole stack, skipping null entries, and moves to the new top as a push. Going from
// A, B, C to A, D, `removed` starts as B and C; C is the old top, so it is erased there and
// detached separately at the end.
void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    finishTransition();
    auto from = stack_.empty() ? nullptr : stack_.back();
    std::vector<std::shared_ptr<ViewController>> removed;
    for (auto& c : stack_)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) removed.push_back(c);
    stack_.clear();
    for (auto& c : controllers) {
        if (!c) continue;
        addChildViewController(c);
        stack_.push_back(c);
    }
    auto to = stack_.empty() ? nullptr : stack_.back();
    std::erase(removed, from);
    transition(from, to, true, animated, removed);
    for (auto& r : removed) r->removeFromParentViewController();
    // The old top may still be in the new stack lower down, and then it keeps its parent.
    if (from && std::find(stack_.begin(), stack_.end(), from) == stack_.end()) from->removeFromParentViewController();
}

}  // namespace ui
