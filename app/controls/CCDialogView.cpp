/*
 * Shows one view in a scroll view above a backdrop, both added to the key window. showWithSubview
 * fills the scroll view and fadeIn puts the pair on screen; hide, which a backdrop tap also runs,
 * starts fadeOut and drops the view. The dialog keeps owning the pair between shows, so the same
 * two objects are used again.
 */
#include "controls/CCDialogView.h"

#include "ui/Screen.h"
#include "ui/Window.h"

#include <algorithm>

namespace {
constexpr ui::Color kBackdrop{0.16, 0.17, 0.21, 0.1};
}

CCDialogView::CCDialogView(const ui::Rect& frame) : ui::View(frame) {
    _overlayView = std::make_shared<ui::Control>(ui::Screen::mainBounds());
    _overlayView->setBackgroundColor(kBackdrop);
    _overlayView->addTarget(this, [this](ui::Control*) { hide(); }, ui::ControlEvent::TouchUpInside);
    _scroolView = std::make_shared<ui::ScrollView>(frame);
}

CCDialogView::~CCDialogView() {
    // The window may outlive the dialog and still hold both views; the backdrop's action captures
    // this, so it has to be dropped here.
    _overlayView->removeTarget(this);
    _overlayView->removeFromSuperview();
    _scroolView->removeFromSuperview();
}

void CCDialogView::showWithSubview(std::shared_ptr<ui::View> view) {
    if (!view) return;
    if (_subView && _subView != view) _subView->removeFromSuperview();
    _subView = std::move(view);
    _scroolView->addSubview(_subView);
    // A view narrower than the frame must not shrink the content: 200 in a 300 frame gives 300,
    // while 400 gives 400 and scrolls sideways.
    double width = std::max(_scroolView->frame().width(), _subView->frame().width());
    _scroolView->setContentSize({width, _subView->frame().height()});
    fadeIn();
}

void CCDialogView::hide() {
    fadeOut();
    if (_subView) {
        _subView->removeFromSuperview();
        _subView.reset();
    }
}

void CCDialogView::fadeIn() {
    ui::Window* window = ui::Window::keyWindow();
    if (!window) return;
    _overlayView->setFrame(window->bounds());  // covers the window it shows in
    window->addSubview(_overlayView);
    window->addSubview(_scroolView);
    // The enlarged, transparent start is set outside the block, so that the block has something to
    // animate from.
    _scroolView->setTransform(ui::AffineTransform::scale(1.3, 1.3));
    _scroolView->setAlpha(0);
    auto scroll = _scroolView;
    ui::View::animate(0.35, [scroll] {
        scroll->setAlpha(1);
        scroll->setTransform(ui::AffineTransform::identity());
    });
}

void CCDialogView::fadeOut() {
    auto scroll = _scroolView;
    std::weak_ptr<ui::View> weakScroll = _scroolView, overlay = _overlayView;
    ui::View::animate(
        0.15,
        [scroll] {
            scroll->setTransform(ui::AffineTransform::scale(1.3, 1.3));
            scroll->setAlpha(0);
        },
        [weakScroll, overlay](bool) {
            if (auto s = weakScroll.lock()) {
                s->setTransform(ui::AffineTransform::identity());
                s->removeFromSuperview();
            }
            if (auto o = overlay.lock()) o->removeFromSuperview();
        });
}
