/*
 * Edits and draws a single line of text. A tap clears the text or starts editing; typed text then
 * arrives through insertText() and deleteBackward(), which both go through replace(), where the
 * delegate can refuse and listeners are told. The text is stored as UTF-8, while ranges count
 * UTF-16 units. The editing_ flag ties the parts together: it lets input in, and it affects the
 * text area, the scroll offset, the clear button and the caret.
 */
#include "ui/TextField.h"

#include "os/NotificationCenter.h"
#include "ui/GraphicsContext.h"
#include "ui/Keyboard.h"
#include "ui/Utf8.h"

#include <cairo.h>

#include <cmath>

namespace ui {

namespace {
constexpr double kClearSize = 19;
}

TextField::TextField(const Rect& frame) : Control(frame) {}

void TextField::setBorderStyle(BorderStyle b) {
    border_ = b;
    // White is filled in only over a clear background, so a colour chosen earlier stays.
    if (b == BorderStyle::RoundedRect && backgroundColor().isClear()) setBackgroundColor(Color::whiteColor());
}

void TextField::setLeftView(std::shared_ptr<View> v) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    if (leftView_) addSubview(leftView_);
    setNeedsLayout();
}

// Layout, tap handling and drawing all ask this, so the button takes room and taps exactly when it
// is drawn. An empty field never has one.
bool TextField::isClearButtonShown() const {
    if (text_.empty()) return false;
    switch (clearMode_) {
        case ViewMode::Never: return false;
        case ViewMode::Always: return true;
        case ViewMode::WhileEditing: return editing_;
        case ViewMode::UnlessEditing: return !editing_;
    }
    return false;
}

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
    // In a 200 by 30 field this is a 19 square at 175, 5.5.
    return {b.maxX() - kClearSize - 6, b.midY() - kClearSize / 2, kClearSize, kClearSize};
}

Rect TextField::textRectForBounds(const Rect& b) const {
    double left = border_ == BorderStyle::None ? 0 : 7;
    double right = border_ == BorderStyle::None ? 0 : 7;
    bool showLeft = leftView_ && (leftMode_ == ViewMode::Always || (leftMode_ == ViewMode::WhileEditing && editing_) ||
                                  (leftMode_ == ViewMode::UnlessEditing && !editing_));
    // A shown left view replaces the padding. Its right edge counts from the field's left side,
    // which relies on layoutSubviews() placing it at 0. With a view 30 wide and the clear button,
    // a 200 field keeps 200 - 30 - 29 = 141 for text.
    if (showLeft) left = leftView_->frame().maxX();
    if (isClearButtonShown()) right = kClearSize + 10;
    return {b.x() + left, b.y(), std::max(0.0, b.width() - left - right), b.height()};
}

Rect TextField::editingRectForBounds(const Rect& b) const { return textRectForBounds(b); }

namespace {
constexpr double kCaretRoom = 3;  // the caret's line past the last letter
}

// How far the text moves left so that its end and the caret stay in sight; 0 when it fits or when
// the field isn't being edited. With an area 100 wide the room is 97, so text 120 wide moves by
// 23.
double TextField::textScrollOffset() const {
    if (!editing_ || text_.empty()) return 0;
    double room = editingRectForBounds(bounds()).width() - kCaretRoom;
    double w = TextLayout::measure(displayText(), font_, 0, 1, LineBreakMode::Clip).width;
    return w > room ? w - std::max(0.0, room) : 0;
}

// Starts editing only if the field, the delegate and the base class all agree. A field that is
// already editing answers true without asking the delegate again.
bool TextField::becomeFirstResponder() {
    if (editing_ || isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    // The delegate or an action may let go of the last owner of this field; the local pointer
    // keeps it alive until the method returns.
    auto keep = weak_from_this().lock();
    // Set before the callbacks, so that they find the field editing and a nested call returns at
    // once.
    editing_ = true;
    Keyboard::shared().editingBegan();
    if (delegate_) delegate_->textFieldDidBeginEditing(this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    return true;
}

// The delegate may refuse, and then nothing changes. Since editing_ is checked on entry and
// cleared before the callbacks, the keyboard and listeners hear of one end for each start.
bool TextField::resignFirstResponder() {
    if (!editing_) return Control::resignFirstResponder();
    if (delegate_ && !delegate_->textFieldShouldEndEditing(this)) return false;
    auto keep = weak_from_this().lock();
    Control::resignFirstResponder();
    editing_ = false;
    Keyboard::shared().editingEnded();
    if (delegate_) delegate_->textFieldDidEndEditing(this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    return true;
}

bool TextField::replace(Range range, const std::string& replacement) {
    if (delegate_ && !delegate_->textFieldShouldChangeCharactersInRange(this, range, replacement)) return false;
    // Ranges count UTF-16 units but the string is cut by bytes. Removing the digit from "é1" is
    // range 1, 1, which becomes bytes 2 to 3, as the accented letter takes two bytes.
    std::size_t from = Utf8::byteOffset(text_, range.location);
    std::size_t to = Utf8::byteOffset(text_, range.location + range.length);
    text_ = text_.substr(0, from) + replacement + text_.substr(to);
    // Sent after the change, so listeners read the new text.
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    os::NotificationCenter::defaultCenter().postNotification(TextDidChangeNotification, nullptr, this);
    return true;
}

void TextField::insertText(const std::string& text) {
    if (!editing_ || text.empty()) return;
    // Only a lone line break counts as the return key.
    if (text == "\n") {
        returnKey();
        return;
    }
    // There is no movable cursor: an empty range at the end makes this an append.
    replace(Range{Utf8::utf16Length(text_), 0}, text);
}

void TextField::deleteBackward() {
    if (!editing_ || text_.empty()) return;
    auto cps = Utf8::codePoints(text_);
    // Removes a whole code point. One outside the basic plane takes two UTF-16 units, so after a
    // single letter the range is 1, 2; a length of 1 would split it.
    std::size_t last = Utf8::utf16Length(cps.back());
    std::size_t len = Utf8::utf16Length(text_);
    replace(Range{len - last, last}, "");
}

void TextField::returnKey() {
    if (!editing_) return;
    auto keep = weak_from_this().lock();
    // A refusal stops the event. Otherwise the event goes out and editing continues unless a
    // handler ends it.
    if (delegate_ && !delegate_->textFieldShouldReturn(this)) return;
    sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
}

// Works without editing and bypasses replace(), so the delegate is asked textFieldShouldClear()
// instead of being shown a range.
void TextField::clear() {
    if (delegate_ && !delegate_->textFieldShouldClear(this)) return;
    text_.clear();
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    os::NotificationCenter::defaultCenter().postNotification(TextDidChangeNotification, nullptr, this);
}

void TextField::touchTapped(Point local) {
    // The target grows by 6 on each side, from 19 to 31, for easier tapping. It is tested first so
    // that clearing doesn't also start editing.
    if (isClearButtonShown() && clearButtonRectForBounds(bounds()).insetBy(-6, -6).contains(local)) {
        clear();
        return;
    }
    becomeFirstResponder();
}

void TextField::layoutSubviews() {
    if (leftView_) {
        Rect f = leftView_->frame();
        leftView_->setFrame(Rect(0, (bounds().height() - f.height()) / 2, f.width(), f.height()));
        bool show = leftMode_ == ViewMode::Always || (leftMode_ == ViewMode::WhileEditing && editing_) ||
                    (leftMode_ == ViewMode::UnlessEditing && !editing_);
        leftView_->setHidden(!show);
    }
}

std::string TextField::displayText() const {
    if (!secure_) return text_;
    std::string dots;
    // Counts code points, not bytes, so a two-byte letter shows as one mark.
    for (std::size_t i = 0, n = Utf8::codePoints(text_).size(); i < n; ++i) dots += "\xE2\x97\x8F";
    return dots;
}

void TextField::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    // A background image takes the place of the border.
    if (background_) {
        ctx.drawImage(*background_, b);
    } else if (border_ == BorderStyle::RoundedRect) {
        ctx.setStrokeColor(Color(0.75, 0.75, 0.75, 1));
        ctx.setLineWidth(1);
        ctx.strokeRoundedRect(b, 6);
    } else if (border_ == BorderStyle::Line || border_ == BorderStyle::Bezel) {
        ctx.setStrokeColor(Color(0.3, 0.3, 0.3, 1));
        ctx.setLineWidth(1);
        ctx.strokeRect(b);
    }
    Rect r = editing_ ? editingRectForBounds(b) : (text_.empty() ? placeholderRectForBounds(b) : textRectForBounds(b));
    std::string shown = text_.empty() ? placeholder_ : displayText();
    // An empty field still needs a line height for its caret, so a sample letter is measured.
    Size s = TextLayout::measure(shown.empty() ? "A" : shown, font_, 0, 1, LineBreakMode::Clip);
    double y = r.y();
    if (vAlign_ == VerticalAlignment::Center || vAlign_ == VerticalAlignment::Fill) y = r.midY() - s.height / 2;
    else if (vAlign_ == VerticalAlignment::Bottom) y = r.maxY() - s.height;
    Rect line(r.x(), y, r.width(), s.height);
    // A text wider than the field while editing: moved left so that its end
    // and the caret show (and back as letters are deleted).
    const double scroll = textScrollOffset();
    if (!shown.empty()) {
        ctx.setFillColor(text_.empty() ? Color(0.7, 0.7, 0.72, 1) : textColor_);
        if (scroll > 0) {
            ctx.save();
            ctx.clipToRect(Rect(r.x(), r.y(), r.width(), r.height()));
            // The box starts further left and is wider by the same amount, so its right edge stays
            // put; the clip hides what sticks out on the left.
            ctx.drawText(shown, Rect(r.x() - scroll, y, r.width() + scroll, s.height), font_, TextAlignment::Left,
                         LineBreakMode::Clip, 1);
            ctx.restore();
        } else {
            // Not editing, a text wider than the field ends in an ellipsis
            // rather than a glyph cut at its edge.
            ctx.drawText(shown, line, font_, alignment_, editing_ ? LineBreakMode::Clip : LineBreakMode::TruncateTail, 1);
        }
    }
    if (editing_) {
        // Caret after the text.
        double w = text_.empty() ? 0 : TextLayout::measure(displayText(), font_, 0, 1, LineBreakMode::Clip).width - scroll;
        // Scrolled text is drawn from the left whatever the alignment, so its caret is placed from
        // the left too: 120 wide and moved by 23 puts it at 97. Otherwise centred text ends half
        // its width past the middle, and right-aligned text ends at the edge.
        double x = scroll > 0                               ? r.x() + w
                   : alignment_ == TextAlignment::Center ? r.midX() + w / 2
                   : alignment_ == TextAlignment::Right  ? r.maxX()
                                                         : r.x() + w;
        if (text_.empty() && alignment_ == TextAlignment::Center) x = r.midX();
        ctx.setStrokeColor(Color(0, 0.48, 1, 1));
        ctx.setLineWidth(2);
        ctx.strokeLine({x + 1, y}, {x + 1, y + s.height});
    }
    if (isClearButtonShown()) {
        Rect c = clearButtonRectForBounds(b);
        ctx.setFillColor(Color(0.7, 0.7, 0.72, 1));
        ctx.fillEllipse(c);
        ctx.setStrokeColor(Color::whiteColor());
        ctx.setLineWidth(1.5);
        // Each arm reaches 5.32 from the centre both ways, which keeps the cross inside the circle
        // of radius 9.5.
        double k = c.width() * 0.28;
        ctx.strokeLine({c.midX() - k, c.midY() - k}, {c.midX() + k, c.midY() + k});
        ctx.strokeLine({c.midX() - k, c.midY() + k}, {c.midX() + k, c.midY() - k});
    }
}

}  // namespace ui
