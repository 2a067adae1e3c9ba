/*
 * Measures the title in the constructor to size the button, but makes the image layer and the
 * label only at the first layout. A tap runs valueChanged, which sets the flag and tells the
 * delegate. applyState is where the flag becomes an image and a title colour; layout, drawing and
 * setCheck go through it.
 */
#include "controls/CCRadioButton.h"

#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "ui/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kImageSize = 25;
}

CCRadioButton::CCRadioButton(const ui::Rect& frame, const std::string& text, int aligment, bool isChecked)
    : ui::Control(frame), _aligment(aligment), _check(isChecked), _textColor(CCUITool::getDefaultTextColor()),
      _text(text) {
    setBackgroundColor(ui::Color::clearColor());
    // A frame 100 wide wraps the title at 75; the floor of 1 keeps the limit positive for narrow
    // frames.
    double maxWidth = std::max(1.0, frame.width() - kImageSize);
    ui::Size s = ui::TextLayout::measure(text, CCUITool::getDefaultFont(14), maxWidth, 0, ui::LineBreakMode::WordWrap,
                                         ui::Screen::mainBounds().height());
    _textSize = {std::ceil(s.width), std::ceil(s.height)};
    // The 30 is the image's 25 plus a gap of 5, so a 60 × 17 title makes a button of 90 × 25.
    setFrame(ui::Rect(frame.x(), frame.y(), _textSize.width + 30, std::max(_textSize.height, kImageSize)));
    addTarget(this, [this](ui::Control*) { valueChanged(); }, ui::ControlEvent::TouchUpInside);
}

void CCRadioButton::build() {
    double tw = _textSize.width, th = _textSize.height, H = frame().height();
    double imageY = th > kImageSize ? (th - kImageSize) / 2 : 0;
    _imageLayer = std::make_shared<ui::Layer>();
    _label = std::make_shared<CCLabel>(ui::Rect(), 0);
    if (_aligment != 0) {
        _imageLayer->setFrame(ui::Rect(0, imageY, kImageSize, kImageSize));
        _label->setFrame(ui::Rect(30, (H - th) / 2, tw, th));
    } else {
        _imageLayer->setFrame(ui::Rect(tw + 5, imageY, kImageSize, kImageSize));
        double y = th > kImageSize ? 0 : (kImageSize - th) / 2;
        _label->setFrame(ui::Rect(0, y, tw, std::max(th, kImageSize)));
    }
    _label->setUserInteractionEnabled(false);
    // Must follow setFrame: the label wraps at the width it has now and, having style 0, refits
    // its frame. A 17-point title placed at y 4 with height 25 ends 17 high, centred beside the
    // image.
    _label->setText(_text);
    layer().addSublayer(_imageLayer);
    addSubview(_label);
}

void CCRadioButton::applyState() {
    _image = ui::Image::imageNamed(_check ? "radiobutton_checked" : "radiobutton_normal");
    _textColor = _check ? ui::Color::redColor() : CCUITool::getDefaultTextColor();
    // setCheck may come before the first layout, when neither layer nor label exists;
    // layoutSubviews applies the flag later.
    if (_imageLayer) _imageLayer->setContents(_image);
    if (_label) _label->setTextColor(_textColor);
}

void CCRadioButton::layoutSubviews() {
    if (!_label) build();
    applyState();
}

void CCRadioButton::drawRect(ui::GraphicsContext&, const ui::Rect&) { applyState(); }

void CCRadioButton::setCheck(bool check) {
    _check = check;
    applyState();
}

void CCRadioButton::valueChanged() {
    // A tap on a checked button neither unchecks it nor reports again.
    if (_check) return;
    _check = true;
    if (_delegate) _delegate->onCheckedChanged(this);
}
