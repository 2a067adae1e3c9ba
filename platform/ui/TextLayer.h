/*
 * Keeps what one text needs to be drawn: string, font, colour, alignment and wrapping. The setters
 * only store, and drawInContext reads the values when the layer is drawn.
 */
#pragma once
#include <string>

#include "ui/Font.h"
#include "ui/Layer.h"
#include "ui/TextLayout.h"

namespace ui {

// A layer that draws one text.
class TextLayer : public Layer {
public:
    const std::string& string() const { return string_; }
    void setString(std::string s) { string_ = std::move(s); }
    double fontSize() const { return font_.pointSize(); }
    // Resizes the current font, so order matters: setFontSize(20) followed by setFont with a
    // 14-point font leaves 14.
    void setFontSize(double s) { font_ = font_.fontWithSize(s); }
    void setFont(const Font& f) { font_ = f; }
    const Font& font() const { return font_; }
    Color foregroundColor() const { return foreground_; }
    void setForegroundColor(const Color& c) { foreground_ = c; }
    TextAlignment alignmentMode() const { return alignment_; }
    void setAlignmentMode(TextAlignment a) { alignment_ = a; }
    bool isWrapped() const { return wrapped_; }
    void setWrapped(bool w) { wrapped_ = w; }

protected:
    void drawInContext(GraphicsContext& ctx) const override;

private:
    std::string string_;
    Font font_ = Font::systemFontOfSize(36);
    Color foreground_ = Color::whiteColor();
    TextAlignment alignment_ = TextAlignment::Left;
    // False draws one clipped line; true wraps at words with no limit on the line count.
    bool wrapped_ = false;
};

}  // namespace ui
