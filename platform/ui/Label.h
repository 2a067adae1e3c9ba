#pragma once
#include <string>

#include "ui/Font.h"
#include "ui/TextLayout.h"
#include "ui/View.h"

namespace ui {

// Text on the screen. Measures with the engine that draws it, so a label
// sized to fit is exactly as large as its drawing.
class Label : public View {
public:
    explicit Label(const Rect& frame = {});

    const std::string& text() const { return text_; }
    virtual void setText(const std::string& text);
    const Font& font() const { return font_; }
    void setFont(const Font& f);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    Color highlightedTextColor() const { return highlightedColor_; }
    void setHighlightedTextColor(const Color& c) { highlightedColor_ = c; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    // 0: as many lines as the text needs.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m) { lineBreak_ = m; }
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool a) { adjusts_ = a; }
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double s) { minimumFontSize_ = s; }

    // A label no higher than one line of its font shows its text on that
    // one line, cut at the end with an ellipsis where it is too wide: wrapped,
    // the rest would lie below its bottom, out of sight. Texts of several
    // paragraphs keep their first line.
    struct Lines {
        int count;
        LineBreakMode mode;
    };
    Lines linesForHeight(double height, const Font& font) const;

    // Where the text is drawn within bounds (origin at the bounds' origin).
    virtual Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;
    // Draws the text vertically centred in rect.
    virtual void drawTextInRect(GraphicsContext& ctx, const Rect& rect);

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

protected:
    // The font the text is drawn with (shrunk when it must fit the width).
    Font effectiveFont(double width) const;

private:
    std::string text_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::blackColor();
    Color highlightedColor_ = Color::whiteColor();
    bool highlighted_ = false;
    bool enabled_ = true;
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
    bool adjusts_ = false;
    double minimumFontSize_ = 0;
};

}  // namespace ui
