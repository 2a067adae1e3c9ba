/*
 * Measures and draws a text within a rectangle. Drawing and textRectForBounds both settle the font
 * first and then the line rule, because the line rule depends on that font's line height.
 */
#include "ui/Label.h"

#include "ui/GraphicsContext.h"

#include <cmath>

namespace ui {

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(const std::string& text) { text_ = text; }

void Label::setFont(const Font& f) { font_ = f; }

void Label::setNumberOfLines(int n) { lines_ = n < 0 ? 0 : n; }

// Shrinks in half-point steps until the text fits on one line or the minimum is reached, where it
// may still be too wide. With no minimum set the floor is half the font size: 8.5 for 17 points.
Font Label::effectiveFont(double width) const {
    if (!adjusts_ || lines_ != 1 || width <= 0) return font_;
    Font f = font_;
    double minSize = minimumFontSize_ > 0 ? minimumFontSize_ : font_.pointSize() / 2;
    while (f.pointSize() > minSize && TextLayout::measure(text_, f, 0, 1, LineBreakMode::Clip).width > width)
        f = f.fontWithSize(std::max(minSize, f.pointSize() - 0.5));
    return f;
}

Label::Lines Label::linesForHeight(double height, const Font& font) const {
    bool wraps = lineBreak_ == LineBreakMode::WordWrap || lineBreak_ == LineBreakMode::CharWrap;
    if (lines_ == 1 || !wraps || height <= 0 || text_.find_first_of("\r\n") != std::string::npos ||
        height > 2 * TextLayout::lineHeight(font) - 0.5)
        return {lines_, lineBreak_};
    return {1, LineBreakMode::TruncateTail};
}

Rect Label::textRectForBounds(const Rect& b, int numberOfLines) const {
    Font f = effectiveFont(b.width());
    // The height rule applies only when the caller asks for the label's own line count.
    Lines l = numberOfLines == lines_ ? linesForHeight(b.height(), f) : Lines{numberOfLines, lineBreak_};
    Size s = TextLayout::measure(text_, f, b.width(), l.count, l.mode, b.height());
    return {b.origin, Size{std::min(s.width, b.width()), s.height}};
}

void Label::drawTextInRect(GraphicsContext& ctx, const Rect& rect) {
    Font f = effectiveFont(rect.width());
    Lines l = linesForHeight(rect.height(), f);
    Size s = TextLayout::measure(text_, f, rect.width(), l.count, l.mode, rect.height(), alignment_);
    Rect r(rect.x(), rect.y() + (rect.height() - s.height) / 2, rect.width(), s.height);
    Color c = highlighted_ ? highlightedColor_ : textColor_;
    if (!enabled_) c = c.withAlpha(c.alpha() * 0.45);
    ctx.setFillColor(c);
    ctx.drawText(text_, r, f, alignment_, l.mode, l.count);
}

Size Label::sizeThatFits(Size size) const {
    double width = (lines_ == 1 || size.width <= 0) ? 0 : size.width;
    // Uses the full font, not the shrunk one, so the result is the size at which no shrinking is
    // needed.
    Size s = TextLayout::measure(text_, font_, width, lines_, lineBreak_);
    return {std::ceil(s.width), std::ceil(s.height)};
}

void Label::drawRect(GraphicsContext& ctx, const Rect& rect) { drawTextInRect(ctx, bounds()); }

}  // namespace ui
