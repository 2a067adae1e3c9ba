/*
 * Shows one child page above a bar of buttons and swaps pages while keeping their appearance calls
 * paired. pages_ and selected_ hold the state; layoutPages puts the selected page's view into the
 * hierarchy, and rebuildBar makes the buttons from the pages. Both can be called before the view
 * is loaded, when they return early, and loadView calls them again once the bar exists.
 */
#include "ui/TabBarController.h"

#include "ui/Button.h"
#include "ui/Screen.h"
#include "ui/View.h"

namespace ui {

void TabBarController::loadView() {
    auto v = std::make_shared<View>(loadFrame());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    v->setBackgroundColor(Color::whiteColor());
    setView(v);
    bar_ = std::make_shared<View>();
    bar_->setBackgroundColor(Color(0.1, 0.1, 0.1, 1));
    v->addSubview(bar_);
    rebuildBar();
    layoutPages();
}

View& TabBarController::tabBar() {
    // Loads the view if needed, since loadView is what creates bar_.
    view();
    return *bar_;
}

void TabBarController::setTabBarHidden(bool hidden) {
    tabBarHidden_ = hidden;
    layoutPages();
}

ViewController* TabBarController::selectedViewController() const {
    return selected_ >= 0 && selected_ < static_cast<int>(pages_.size()) ? pages_[selected_].get() : nullptr;
}

std::vector<ViewController*> TabBarController::appearanceChildren() const {
    if (auto* s = selectedViewController()) return {s};
    return {};
}

Rect TabBarController::pageFrame() const {
    Rect b = isViewLoaded() ? const_cast<TabBarController*>(this)->view()->bounds() : loadFrame();
    // A 480-point-high view leaves 431 points for the page, or all 480 with the bar hidden.
    return {0, 0, b.width(), b.height() - (tabBarHidden_ ? 0 : kTabBarHeight)};
}

void TabBarController::layoutPages() {
    if (!isViewLoaded()) return;
    Rect b = view()->bounds();
    bar_->setFrame(Rect(0, b.height() - kTabBarHeight, b.width(), kTabBarHeight));
    bar_->setHidden(tabBarHidden_);
    if (auto* s = selectedViewController()) {
        // Set before view() is called, so that a page loading now starts out at its final size.
        if (!s->isViewLoaded()) s->setLoadFrame(pageFrame());
        auto pv = s->view();
        pv->setFrame(pageFrame());
        // Inserted below the bar, which therefore stays on top; a page already in place is not
        // inserted again.
        if (pv->superview() != view().get()) view()->insertSubviewBelow(pv, bar_.get());
    }
}

void TabBarController::rebuildBar() {
    if (!bar_) return;
    // Walks a copy, because removing a view changes the list being walked.
    for (auto& s : std::vector<std::shared_ptr<View>>(bar_->subviews())) s->removeFromSuperview();
    double w = Screen::mainBounds().width() / std::max<std::size_t>(1, pages_.size());
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        auto b = std::make_shared<Button>(Rect(w * i, 0, w, kTabBarHeight));
        b->setTag(static_cast<int>(i));
        b->setTitle(pages_[i]->title());
        b->setTitleColor(Color(0.8, 0.8, 0.8, 1));
        b->setTitleColor(Color::whiteColor(), ControlState::Selected);
        b->setSelected(static_cast<int>(i) == selected_);
        b->addTarget(this, [this](Control* c) {
            // The tag is the page's index. onSelect also runs when the page was already selected,
            // whereas a direct call to setSelectedIndex does not run it.
            setSelectedIndex(c->tag());
            if (onSelect) onSelect(this, selectedViewController());
        }, ControlEvent::TouchUpInside);
        bar_->addSubview(b);
    }
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> pages, bool) {
    bool visible = isVisible() && isViewLoaded() && view()->window();
    auto* old = selectedViewController();
    auto keepOld = old ? old->weak_from_this().lock() : nullptr;
    // The old page goes through its full disappearance before it loses its parent, and the new
    // first page appears after that. The transitions are sent just while this controller is on
    // screen.
    if (old && visible) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    if (old && visible) old->endAppearanceTransition();
    for (auto& p : pages_) p->removeFromParentViewController();
    pages_.clear();
    for (auto& p : pages)
        if (p) {
            addChildViewController(p);
            pages_.push_back(p);
        }
    // The selection does not carry over: it returns to the first page, or to -1 without pages.
    selected_ = pages_.empty() ? -1 : 0;
    rebuildBar();
    auto* now = selectedViewController();
    if (now && visible) now->beginAppearanceTransition(true, false);
    layoutPages();
    if (now && visible) now->endAppearanceTransition();
}

void TabBarController::setSelectedIndex(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size()) || index == selected_) return;
    bool visible = isVisible() && isViewLoaded() && view()->window();
    auto old = selectedViewController() ? selectedViewController()->weak_from_this().lock() : nullptr;
    auto next = pages_[index];
    if (!next->isViewLoaded()) next->setLoadFrame(pageFrame());
    // Loads the page's view before the appearance calls, so the page can use its view in them.
    next->view();
    if (visible) {
        if (old) old->beginAppearanceTransition(false, false);
        next->beginAppearanceTransition(true, false);
    }
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    // Must change before layoutPages, which attaches whichever page selected_ names.
    selected_ = index;
    layoutPages();
    if (bar_)
        for (auto& s : bar_->subviews())
            if (auto* b = dynamic_cast<Button*>(s.get())) b->setSelected(b->tag() == index);
    if (visible) {
        if (old) old->endAppearanceTransition();
        next->endAppearanceTransition();
    }
}

}  // namespace ui
