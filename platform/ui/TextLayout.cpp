#include "ui/TextLayout.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>

namespace ui {

namespace {

struct Measurer {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Measurer() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

cairo_t* measuringContext() {
    thread_local Measurer m;
    return m.cr;
}

struct LayoutPtr {
    PangoLayout* p;
    ~LayoutPtr() { g_object_unref(p); }
};

void configure(PangoLayout* layout) {
    PangoContext* ctx = pango_layout_get_context(layout);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(ctx, opts);
    cairo_font_options_destroy(opts);
    pango_cairo_context_set_resolution(ctx, 72);
    pango_context_set_language(ctx, pango_language_from_string("zh-cn"));
#if PANGO_VERSION_CHECK(1, 44, 0)
    pango_context_set_round_glyph_positions(ctx, FALSE);
#endif
    pango_layout_context_changed(layout);
}

// Builds a layout for the text in the given width (<= 0: unlimited).
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font, double width, int lines,
                        LineBreakMode mode, double maxHeight = 0) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    configure(layout);
    PangoFontDescription* d = font.newDescription();
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    bool truncating =
        mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail || mode == LineBreakMode::TruncateMiddle;
    bool single = lines == 1;
    if (width > 0 && !(single && mode == LineBreakMode::Clip) && !(single && !truncating)) {
        pango_layout_set_width(layout, static_cast<int>(std::lround(width * PANGO_SCALE)));
        pango_layout_set_wrap(layout, mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(layout, -1);
    }
    if (single) pango_layout_set_single_paragraph_mode(layout, TRUE);
    if (truncating && width > 0) {
        // The last line that fits (by count and by height) ends in an ellipsis.
        int fit = lines;
        if (maxHeight > 0) {
            int n = 0;
            PangoLayoutIter* it = pango_layout_get_iter(layout);
            do {
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(it, nullptr, &logical);
                if (n > 0 && (logical.y + logical.height) / double(PANGO_SCALE) > maxHeight + 1e-6) break;
                ++n;
            } while (pango_layout_iter_next_line(it));
            pango_layout_iter_free(it);
            if (n < pango_layout_get_line_count(layout) && (fit == 0 || n < fit)) fit = n;
        }
        if (fit > 0) {
            pango_layout_set_ellipsize(layout, mode == LineBreakMode::TruncateHead     ? PANGO_ELLIPSIZE_START
                                               : mode == LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                       : PANGO_ELLIPSIZE_END);
            pango_layout_set_height(layout, -fit);
        }
    }
    return layout;
}

// Logical size of the first `lines` lines (0: all) that fit into maxHeight.
Size layoutSize(PangoLayout* layout, int lines, double maxHeight) {
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    double w = 0, h = 0;
    int n = 0;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        double bottom = (logical.y + logical.height) / double(PANGO_SCALE);
        if (n > 0 && maxHeight > 0 && bottom > maxHeight + 1e-6) break;
        w = std::max(w, logical.width / double(PANGO_SCALE));
        h = bottom;
        ++n;
        if (lines > 0 && n >= lines) break;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return {w, h};
}

}  // namespace

Size TextLayout::measure(const std::string& text, const Font& font, double maxWidth, int numberOfLines,
                         LineBreakMode mode, double maxHeight) {
    if (text.empty()) return {0, 0};
    LayoutPtr l{makeLayout(measuringContext(), text, font, maxWidth, numberOfLines, mode, maxHeight)};
    Size s = layoutSize(l.p, numberOfLines, maxHeight);
    if (maxWidth > 0) s.width = std::min(s.width, maxWidth);
    return s;
}

void TextLayout::draw(cairo_t* cr, const std::string& text, const Font& font, const Rect& rect, const Color& color,
                      TextAlignment alignment, LineBreakMode mode, int numberOfLines) {
    if (text.empty() || color.isClear()) return;
    LayoutPtr l{makeLayout(cr, text, font, rect.width(), numberOfLines, mode, rect.height())};
    Size s = layoutSize(l.p, numberOfLines, rect.height() > 0 ? rect.height() : 0);
    cairo_save(cr);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), s.height > rect.height() ? s.height : rect.height());
    cairo_clip(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.x() - 2, rect.y(), rect.width() + 4, s.height);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    // Each line is placed by hand so alignment works wrapped or not.
    PangoLayoutIter* it = pango_layout_get_iter(l.p);
    int n = 0;
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        double top = logical.y / double(PANGO_SCALE);
        if (top >= s.height - 1e-6) break;
        double lw = logical.width / double(PANGO_SCALE);
        double x = rect.x();
        if (alignment == TextAlignment::Center) x += (rect.width() - lw) / 2;
        else if (alignment == TextAlignment::Right) x += rect.width() - lw;
        int baseline = pango_layout_iter_get_baseline(it);
        cairo_move_to(cr, x - logical.x / double(PANGO_SCALE), rect.y() + baseline / double(PANGO_SCALE));
        pango_cairo_show_layout_line(cr, line);
        ++n;
        if (numberOfLines > 0 && n >= numberOfLines) break;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    cairo_restore(cr);
}

int TextLayout::unknownGlyphs(const std::string& text, const Font& font) {
    LayoutPtr l{makeLayout(measuringContext(), text, font, 0, 0, LineBreakMode::WordWrap)};
    return pango_layout_get_unknown_glyphs_count(l.p);
}

}  // namespace ui
