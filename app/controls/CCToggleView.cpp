/*
 * Stacks a toggle button over a content view and switches the panel between bar height and full
 * height. The constructor and every tap go through setCCHidden, which applies the state held in
 * _hidden; a tap then also informs the delegate.
 */
#include "controls/CCToggleView.h"

#include "controls/CCUITool.h"
#include "controls/UIButtonCCButton.h"
#include "ui/Image.h"

// A null subView is replaced by an empty view, so the other methods use _subView without a check.
CCToggleView::CCToggleView(const ui::Rect& frame, std::shared_ptr<ui::View> subView, bool subViewVisiable)
    : ui::View(frame), _subView(subView ? std::move(subView) : std::make_shared<ui::View>()) {
    setBackgroundColor(ui::Color::clearColor());
    _toggleButton = UIButtonCCButton::createWithNormalImageAndSlected(
        ui::Image::imageNamed("toggle_normal"), ui::Image::imageNamed("toggle_selected"),
        ui::Rect(0, 0, frame.width(), frame.height()));
    _toggleButton->titleLabel().setFont(CCUITool::getDefaultFont(14));
    _toggleButton->addTarget(this, [this](ui::Control* sender) { clickAction(sender); },
                             ui::ControlEvent::TouchUpInside);
    _toggleButton->setSelected(subViewVisiable);
    addSubview(_toggleButton);
    ui::Rect s = _subView->frame();
    _subView->setFrame(ui::Rect(0, frame.height(), s.width(), s.height()));
    _subView->setHidden(!subViewVisiable);
    insertSubviewBelow(_subView, _toggleButton.get());
    _hidden = !subViewVisiable;
    setCCHidden();
}

// _hidden holds the state to apply now, not the one on show, and is flipped at the end for the
// next call. Starting from false with a bar of 40 and content of 120, the content appears, the
// panel becomes 160 high and _hidden turns true; the next call hides the content and returns to
// 40.
void CCToggleView::setCCHidden() {
    _subView->setHidden(_hidden);
    _toggleButton->setSelected(!_hidden);
    ui::Rect f = frame();
    // Taken from the button, because the panel's own height changes with each toggle.
    double bar = _toggleButton->frame().height();
    setFrame(ui::Rect(f.x(), f.y(), f.width(), _hidden ? bar : bar + _subView->frame().height()));
    _hidden = !_hidden;
}

void CCToggleView::clickAction(ui::View*) {
    setCCHidden();
    // Sent after the resize, so the delegate reads the panel's new frame.
    if (_delegate) _delegate->toggleAction(this);
}

void CCToggleView::setToggleImage(std::shared_ptr<ui::Image> image, unsigned state) {
    _toggleButton->setImage(std::move(image), state);
}

void CCToggleView::setToggleBackgroundImage(std::shared_ptr<ui::Image> image, unsigned state) {
    _toggleButton->setBackgroundImage(std::move(image), state);
}

void CCToggleView::setToggleTitle(const std::string& title, unsigned state) { _toggleButton->setTitle(title, state); }

void CCToggleView::setToggleTitleColor(const ui::Color& color, unsigned state) {
    _toggleButton->setTitleColor(color, state);
}

void CCToggleView::setSubViewBackgroundColor(const ui::Color& color) { _subView->setBackgroundColor(color); }
