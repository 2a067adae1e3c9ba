/*
 * Keeps a text and its editing state, and sizes the scrollable content to fit the text. Typing and
 * deleting both go through replace, which asks the delegate, edits text_, resizes the content and
 * then reports the change. Editing runs from becomeFirstResponder to resignFirstResponder, and the
 * Keyboard is told of each start and end once. Measuring and drawing use the same width, bounds
 * less kInset on both sides, so lines break alike in both.
 */
#include "ui/TextView.h"

#include "ui/GraphicsContext.h"
#include "ui/Keyboard.h"
#include "ui/Utf8.h"

namespace ui {

namespace {
constexpr double kInset = 8;
}

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
    setAlwaysBounceVertical(true);
}

void TextView::setDelegate(TextViewDelegate* d) {
    delegate_ = d;
    ScrollView::setDelegate(d);
}

void TextView::setText(const std::string& t) {
    text_ = t;
    updateContentSize();
}

void TextView::setFont(const Font& f) {
    font_ = f;
    updateContentSize();
}

void TextView::updateContentSize() {
    double w = std::max(0.0, bounds().width() - 2 * kInset);
    // An empty text is measured as "A", so the content stays one line high.
    Size s = TextLayout::measure(text_.empty() ? "A" : text_, font_, w, 0, LineBreakMode::WordWrap);
    setContentSize({bounds().width(), s.height + 2 * kInset});
}

void TextView::layoutSubviews() { updateContentSize(); }

bool TextView::becomeFirstResponder() {
    if (editing_ || isFirstResponder()) return true;
    if (!editable_) return false;
    if (delegate_ && !delegate_->textViewShouldBeginEditing(this)) return false;
    if (!ScrollView::becomeFirstResponder()) return false;
    // Set before the Keyboard and the delegate are told, so a call back into becomeFirstResponder
    // returns at once.
    editing_ = true;
    Keyboard::shared().editingBegan();
    if (delegate_) delegate_->textViewDidBeginEditing(this);
    return true;
}

bool TextView::resignFirstResponder() {
    if (!editing_) return ScrollView::resignFirstResponder();
    if (delegate_ && !delegate_->textViewShouldEndEditing(this)) return false;
    ScrollView::resignFirstResponder();
    editing_ = false;
    Keyboard::shared().editingEnded();
    if (delegate_) delegate_->textViewDidEndEditing(this);
    return true;
}

bool TextView::replace(Range range, const std::string& replacement) {
    if (delegate_ && !delegate_->textViewShouldChangeTextInRange(this, range, replacement)) return false;
    std::size_t from = Utf8::byteOffset(text_, range.location);
    // Both offsets are taken from the old text, so they must be computed before text_ is
    // reassigned.
    std::size_t to = Utf8::byteOffset(text_, range.location + range.length);
    text_ = text_.substr(0, from) + replacement + text_.substr(to);
    updateContentSize();
    if (delegate_) delegate_->textViewDidChange(this);
    return true;
}

void TextView::insertText(const std::string& text) {
    if (!editing_ || text.empty()) return;
    replace(Range{Utf8::utf16Length(text_), 0}, text);
}

void TextView::deleteBackward() {
    if (!editing_ || text_.empty()) return;
    // Removes a whole code point: a four-byte character gives last = 2, so no half of a surrogate
    // pair stays behind.
    auto cps = Utf8::codePoints(text_);
    std::size_t last = Utf8::utf16Length(cps.back());
    replace(Range{Utf8::utf16Length(text_) - last, last}, "");
}

void TextView::tapped(Point) {
    if (editable_) becomeFirstResponder();
}

void TextView::drawRect(GraphicsContext& ctx, const Rect&) {
    double w = std::max(0.0, bounds().width() - 2 * kInset);
    Size s = TextLayout::measure(text_, font_, w, 0, LineBreakMode::WordWrap);
    ctx.setFillColor(textColor_);
    ctx.drawText(text_, Rect(kInset, kInset, w, s.height), font_, alignment_, LineBreakMode::WordWrap, 0);
}

}  // namespace ui
