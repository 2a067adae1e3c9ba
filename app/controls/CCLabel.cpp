/*
 * Gives a label text from server values, fits its frame and adds an optional link. Each way of
 * setting text ends in the string setText, which blanks "<null>", turns on wrapping and, unless
 * the style is 1, resizes the frame to the measured text; drawing then asks textRectForBounds for
 * the vertical place. The link is separate: it lives in a sublayer made by the first setLinkText,
 * which also turns touches on, and the touch methods light that layer and report to the delegate.
 */
#include "controls/CCLabel.h"

#include "controls/CCUITool.h"
#include "ui/Screen.h"
#include "ui/TextLayer.h"
#include "ui/TextLayout.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace {

std::string withoutNull(const std::string& text) { return text == "<null>" ? std::string() : text; }

}  // namespace

CCLabel::CCLabel(const ui::Rect& frame) : ui::Label(frame) {
    setFont(CCUITool::getDefaultFont(14));
    setBackgroundColor(ui::Color::clearColor());
    setTextColor(CCUITool::getDefaultTextColor());
}

// The style is stored after the shared set-up; a label made without one keeps the default 1, so
// its frame stays as given.
CCLabel::CCLabel(const ui::Rect& frame, int style) : CCLabel(frame) { _style = style; }

void CCLabel::setText(const std::string& value) {
    std::string text = withoutNull(value);
    setNumberOfLines(0);
    setLineBreakMode(ui::LineBreakMode::WordWrap);
    ui::Rect f = frame();
    ui::Rect screen = ui::Screen::mainBounds();
    // A zero side of the frame sets no limit of its own, so the screen's is taken: a 0 × 0 label
    // wraps at the screen width.
    double maxWidth = f.width() == 0 ? screen.width() : f.width();
    double maxHeight = f.height() == 0 ? screen.height() : f.height();
    if (_style != 1) {
        ui::Size s = ui::TextLayout::measure(text, font(), maxWidth, 0, ui::LineBreakMode::WordWrap, maxHeight);
        // Rounded up so that no fraction of the text is cut off: 40.2 × 16.1 becomes 41 × 17.
        setFrame(ui::Rect(f.origin, ui::Size{std::ceil(s.width), std::ceil(s.height)}));
    }
    ui::Label::setText(text);
}

// Catches a literal nullptr, which would otherwise be taken as a character pointer to build a
// std::string from.
void CCLabel::setText(std::nullptr_t) { setText(std::string()); }

// Strings are taken out before dump() is reached, because dump() would put quotes round them; the
// number 12 becomes "12" and true becomes "true".
void CCLabel::setTextValue(const nlohmann::json& value) {
    if (value.is_null() || value.is_structured())  // a list or an object is no text: shown empty
        setText(nullptr);
    else if (value.is_string())
        setText(value.get<std::string>());
    else
        setText(value.dump());
}

void CCLabel::setVerticalAlignment(int alignment) { _mVerticalAlignment = alignment; }

ui::Rect CCLabel::textRectForBounds(const ui::Rect& bounds, int numberOfLines) const {
    ui::Rect r = ui::Label::textRectForBounds(bounds, numberOfLines);
    // The base class gives x, width and height; only y is replaced. In bounds at y 0, 40 high, a
    // 16-point text lies at 0 for Top, 24 for Bottom and 12 for Middle or an unknown value.
    switch (_mVerticalAlignment) {
        case Top:
            r.origin.y = bounds.y();
            break;
        case Bottom:
            r.origin.y = bounds.y() + bounds.height() - r.height();
            break;
        default:
            r.origin.y = bounds.y() + (bounds.height() - r.height()) / 2;
            break;
    }
    return r;
}

void CCLabel::drawTextInRect(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    // The text rectangle is as wide as the text; drawing keeps the whole
    // width so that centred and right-aligned texts stay where they belong.
    ui::Rect r = textRectForBounds(rect, numberOfLines());
    ui::Label::drawTextInRect(ctx, ui::Rect(rect.x(), r.y(), rect.width(), r.height()));
}

void CCLabel::setLinkText(const std::string& text, unsigned fontSize) {
    mLinkText = withoutNull(text);
    ui::Rect screen = ui::Screen::mainBounds();
    ui::Size s = ui::TextLayout::measure(mLinkText, CCUITool::getDefaultFont(fontSize), screen.width(), 0,
                                         ui::LineBreakMode::WordWrap, screen.height());
    setFrame(ui::Rect(frame().origin, ui::Size{std::ceil(s.width), std::ceil(s.height)}));
    // The layer is made once; later calls only change its font, frame and string.
    if (!_linkTextLayer) {
        _linkTextLayer = std::make_shared<ui::TextLayer>();
        _linkTextLayer->setBackgroundColor(ui::Color::clearColor());
        _linkTextLayer->setForegroundColor(ui::Color::blueColor());
        _linkTextLayer->setContentsScale(2.0);
        _linkTextLayer->setWrapped(true);
        setUserInteractionEnabled(true);
        layer().addSublayer(_linkTextLayer);
    }
    _linkTextLayer->setFont(CCUITool::getDefaultFont(fontSize));
    // bounds() already has the new size here, since setFrame ran above.
    _linkTextLayer->setFrame(bounds());
    _linkTextLayer->setString(mLinkText);
}

void CCLabel::setHighlightOn(bool on) {
    if (_linkTextLayer) _linkTextLayer->setBackgroundColor(on ? kLinkHighlight : ui::Color::clearColor());
}

void CCLabel::touchesBegan(const ui::TouchSet& touches, ui::Event*) { setHighlightOn(true); }

void CCLabel::touchesMoved(const ui::TouchSet& touches, ui::Event*) {
    if (touches.empty()) return;
    ui::Point p = touches.front()->locationInView(this);
    ui::Size s = bounds().size;
    // Leaving the label only puts the light out: coming back does not relight it, and touchesEnded
    // judges the release by its own position.
    if (p.x < 0 || p.x > s.width || p.y < 0 || p.y > s.height) setHighlightOn(false);
}

void CCLabel::touchesEnded(const ui::TouchSet& touches, ui::Event*) {
    setHighlightOn(false);
    if (touches.empty()) return;
    ui::Point p = touches.front()->locationInView(this);
    ui::Size s = bounds().size;
    bool inside = p.x > 0 && p.x <= s.width && p.y > 0 && p.y <= s.height;
    if (inside && _delegate) _delegate->linkClickAction(this);
}

void CCLabel::touchesCancelled(const ui::TouchSet&, ui::Event*) { setHighlightOn(false); }
