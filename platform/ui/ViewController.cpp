/*
 * Makes a screen's view on first use, links screens as parent and child or presenter and
 * presented, and walks each one through its appearance states. Owners hold shared pointers
 * downwards, while the pointers back up are raw and are cleared by the code here when a link ends.
 * Every transition is a begin call and a later end call, and presenting or dismissing runs such a
 * pair on both the covered root and the modal screen.
 */
#include "ui/ViewController.h"

#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/TabBarController.h"
#include "ui/View.h"
#include "ui/Window.h"

#include <algorithm>

namespace ui {

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // The view is shared and may outlive its controller, so its back pointer is cleared, but only
    // while it still names this one: another controller may have taken the view over.
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    // While loadView runs, a nested call to view() returns the still empty pointer instead of
    // recursing. viewDidLoad comes after the flag is cleared and the view is set, so it can use
    // view() freely.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        // Covers an override of loadView that sets no view.
        if (!view_) setView(std::make_shared<View>(loadFrame()));
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(this);
}

Rect ViewController::loadFrame() const { return hasLoadFrame_ ? loadFrame_ : Screen::mainBounds(); }

void ViewController::loadView() {
    auto v = std::make_shared<View>(loadFrame());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    setView(std::move(v));
}

void ViewController::setTitle(std::string title) {
    title_ = title;
    navigationItem_.setTitle(std::move(title));
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this) return;
    if (child->parent_ == this) return;
    // The by-value argument keeps the child alive while its old parent lets go of it.
    child->removeFromParentViewController();
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    if (!parent_) return;
    // The parent may hold the last reference; without this one the erase could destroy the object
    // before parent_ is written below.
    auto keep = weak_from_this().lock();
    auto& v = parent_->children_;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& c) { return c.get() == this; }), v.end());
    parent_ = nullptr;
}

NavigationController* ViewController::navigationController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* tab = dynamic_cast<TabBarController*>(p)) return tab;
    return nullptr;
}

Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    return parent_;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto keep = weak_from_this().lock();
    if (appearing) {
        // Only a repeat in the same direction is dropped, children included; a screen that is
        // still disappearing can turn back to appearing.
        if (state_ == State::Appeared || state_ == State::Appearing) return;
        // Loading first puts viewDidLoad ahead of viewWillAppear.
        view();
        state_ = State::Appearing;
        viewWillAppear(animated);
    } else {
        if (state_ == State::Disappeared || state_ == State::Disappearing) return;
        state_ = State::Disappearing;
        viewWillDisappear(animated);
    }
    // Kept for endAppearanceTransition, which takes no such argument.
    animatedTransition_ = animated;
    for (auto* c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    if (state_ == State::Appearing) {
        state_ = State::Appeared;
        viewDidAppear(animatedTransition_);
    } else if (state_ == State::Disappearing) {
        state_ = State::Disappeared;
        viewDidDisappear(animatedTransition_);
    } else {
        // An end without a begin does nothing and does not reach the children.
        return;
    }
    for (auto* c : appearanceChildren()) c->endAppearanceTransition();
}

namespace {
ViewController* rootOf(ViewController* vc) {
    while (vc->parentViewController()) vc = vc->parentViewController();
    return vc;
}
}  // namespace

void ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
    if (!vc || presented_) return;
    // A modal screen covers the whole container, so the outermost parent makes the transition, not
    // just the presenter.
    ViewController* covered = rootOf(this);
    Window* window = covered->isViewLoaded() ? covered->view()->window() : nullptr;
    if (!window) window = Window::keyWindow();
    // Nothing has been changed up to here, so giving up leaves no half-made link; completion is
    // not called.
    if (!window) return;
    presented_ = vc;
    vc->presenting_ = this;
    Rect b = window->bounds();
    // Must precede view(), which makes the view with this frame.
    if (!vc->isViewLoaded()) vc->setLoadFrame(b);
    auto pv = vc->view();
    covered->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    auto finish = [covered, vc, completion = std::move(completion)](bool) {
        covered->endAppearanceTransition();
        vc->endAppearanceTransition();
        if (completion) completion();
    };
    // Above the covered screen, below overlays added to the window later.
    View* coveredView = covered->isViewLoaded() ? covered->view().get() : nullptr;
    if (coveredView && coveredView->superview() == window) window->insertSubviewAbove(pv, coveredView);
    else window->addSubview(pv);
    if (animated) {
        // Starts one window height down: in a window 480 high the view slides from y 480 to 0.
        pv->setFrame(b.offsetBy(0, b.height()));
        View::animate(kTransitionDuration, [&] { pv->setFrame(b); }, finish);
    } else {
        pv->setFrame(b);
        finish(true);
    }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    // Lets a presented screen dismiss itself by passing the call to its presenter.
    if (!presented_) {
        if (presenting_) presenting_->dismissViewController(animated, std::move(completion));
        return;
    }
    auto vc = presented_;
    // Screens stacked on top go first and without animation, so their finish has run before this
    // one starts to leave.
    if (vc->presented_) vc->dismissViewController(false);
    auto self = weak_from_this().lock();
    ViewController* covered = rootOf(this);
    vc->beginAppearanceTransition(false, animated);
    covered->beginAppearanceTransition(true, animated);
    auto finish = [self, covered, vc, completion = std::move(completion)](bool) {
        if (vc->isViewLoaded()) vc->view()->removeFromSuperview();
        vc->endAppearanceTransition();
        covered->endAppearanceTransition();
        // The links are cleared before completion runs, so completion can present another screen
        // from here.
        if (self->presented_ == vc) self->presented_.reset();
        vc->presenting_ = nullptr;
        if (completion) completion();
    };
    if (animated && vc->isViewLoaded()) {
        auto pv = vc->view();
        Rect f = pv->frame();
        View::animate(kTransitionDuration, [&] { pv->setFrame(f.offsetBy(0, f.height())); }, finish);
    } else {
        finish(true);
    }
}

}  // namespace ui
