#pragma once
#include <functional>
#include <string>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"

typedef struct _cairo cairo_t;

namespace ui {

enum class TextAlignment { Left, Center, Right };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// Text measuring and drawing with pango. Measuring and drawing share the same
// settings (no hinting, 72 dpi: one pango unit of size is one point), so a
// text is exactly as large drawn at any scale as it was measured.
class TextLayout {
public:
    // Size of the text: wrapped at maxWidth (<= 0: no limit), at most
    // numberOfLines lines (0: no limit) and whole lines within maxHeight (<= 0: no limit);
    // centred, as draw lays out a centred text (its lines evened).
    static Size measure(const std::string& text, const Font& font, double maxWidth, int numberOfLines,
                        LineBreakMode mode = LineBreakMode::WordWrap, double maxHeight = 0,
                        TextAlignment alignment = TextAlignment::Left);
    // The height of one line of the font (every line of a text gets it).
    static double lineHeight(const Font& font);
    // Draws the text from the top of rect, aligned inside its width, clipped to it.
    static void draw(cairo_t* cr, const std::string& text, const Font& font, const Rect& rect, const Color& color,
                     TextAlignment alignment, LineBreakMode mode, int numberOfLines);
    // Called with every text draw is about to draw (null: none); for
    // measuring tools that redraw a screen's texts by other means.
    using DrawObserver = std::function<void(cairo_t* cr, const std::string& text, const Font& font, const Rect& rect,
                                            TextAlignment alignment, int numberOfLines)>;
    static void setDrawObserver(DrawObserver observer);
    // Whether the context's source is already this colour, solid.
    static bool isSource(cairo_t* cr, const Color& color);
    // How many characters of the text no face has a glyph for (drawn as boxes).
    static int unknownGlyphs(const std::string& text, const Font& font);
};

}  // namespace ui
