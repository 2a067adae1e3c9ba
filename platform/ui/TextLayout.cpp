#include "ui/TextLayout.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <tuple>
#include <vector>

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

void configure(PangoContext* ctx) {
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
}

// The line box the phone gives a line of text: its system font's line
// height, about 1.2 em for a Latin line and 1.4 em for a line that holds
// Chinese, split into ascent and descent as the face's own metrics split it.
// So two lines of a 14-point list font fit a 40-point row.
constexpr double kLatinLineHeight = 1.2;
constexpr double kCjkLineHeight = 1.4;

struct LineMetrics {
    double ascent = 0, descent = 0;
};

struct FaceMetrics {
    LineMetrics latin, cjk;
    std::string latinFamily;  // the face Latin text is drawn with
};

FaceMetrics faceMetrics(const Font& font) {
    thread_local std::map<std::pair<double, bool>, FaceMetrics> cache;
    auto key = std::make_pair(font.pointSize(), font.bold());
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    FaceMetrics m;
    auto measureSample = [&](const char* sample, double em, LineMetrics& out, std::string* family) {
        PangoLayout* l = pango_cairo_create_layout(measuringContext());
        configure(pango_layout_get_context(l));
        pango_layout_context_changed(l);
        PangoFontDescription* d = font.newDescription();
        pango_layout_set_font_description(l, d);
        pango_font_description_free(d);
        pango_layout_set_text(l, sample, -1);
        PangoLayoutLine* line = pango_layout_get_line_readonly(l, 0);
        PangoRectangle logical;
        pango_layout_line_get_extents(line, nullptr, &logical);
        double ascent = -logical.y / double(PANGO_SCALE);
        double descent = (logical.y + logical.height) / double(PANGO_SCALE);
        double height = em * font.pointSize();
        double total = ascent + descent;
        out.ascent = total > 0 ? height * ascent / total : height * 0.8;
        out.descent = height - out.ascent;
        if (family && line->runs) {
            auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
            PangoFontDescription* used = pango_font_describe(run->item->analysis.font);
            if (const char* f = pango_font_description_get_family(used)) *family = f;
            pango_font_description_free(used);
        }
        g_object_unref(l);
    };
    measureSample("A", kLatinLineHeight, m.latin, &m.latinFamily);
    measureSample("\xe4\xb8\xad", kCjkLineHeight, m.cjk, nullptr);
    cache[key] = m;
    return m;
}

// Whether a line draws any glyph from a face other than the Latin one.
bool holdsOtherFace(PangoLayoutLine* line, const std::string& latinFamily) {
    for (GSList* r = line->runs; r; r = r->next) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        PangoFontDescription* used = pango_font_describe(run->item->analysis.font);
        const char* f = pango_font_description_get_family(used);
        bool other = !f || latinFamily != f;
        pango_font_description_free(used);
        if (other) return true;
    }
    return false;
}

struct LineBox {
    PangoLayoutLine* line;
    double top, baseline, bottom;
    double x, width;  // logical, relative to the layout's left
};

// The lines (at most `lines`, 0: all) whose boxes end within maxHeight (<= 0: no limit); at least one.
std::vector<LineBox> lineBoxes(PangoLayout* layout, const Font& font, int lines, double maxHeight) {
    FaceMetrics faces = faceMetrics(font);
    std::vector<LineBox> out;
    double top = 0;
    int count = pango_layout_get_line_count(layout);
    for (int i = 0; i < count; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        PangoRectangle logical;
        pango_layout_line_get_extents(line, nullptr, &logical);
        const LineMetrics& m = holdsOtherFace(line, faces.latinFamily) ? faces.cjk : faces.latin;
        double ascent = m.ascent, descent = m.descent;
        double bottom = top + ascent + descent;
        if (!out.empty() && maxHeight > 0 && bottom > maxHeight + 1e-6) break;
        out.push_back({line, top, top + ascent, bottom, logical.x / double(PANGO_SCALE), logical.width / double(PANGO_SCALE)});
        top = bottom;
        if (lines > 0 && static_cast<int>(out.size()) >= lines) break;
    }
    return out;
}

bool isTruncating(LineBreakMode mode) {
    return mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
           mode == LineBreakMode::TruncateMiddle;
}

// Builds a layout for the text in the given width (<= 0: unlimited); with a
// truncating mode the last line that fits (by count and height) ends in an ellipsis.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font, double width, int lines,
                        LineBreakMode mode, double maxHeight) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    configure(pango_layout_get_context(layout));
    pango_layout_context_changed(layout);
    PangoFontDescription* d = font.newDescription();
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    } else {
        // Bytes that are not UTF-8 (a damaged server text) show as U+FFFD.
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
    }
    bool truncating = isTruncating(mode);
    bool single = lines == 1;
    if (single) pango_layout_set_single_paragraph_mode(layout, TRUE);
    if (width > 0 && !single) {
        pango_layout_set_width(layout, static_cast<int>(std::lround(width * PANGO_SCALE)));
        pango_layout_set_wrap(layout, mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    } else if (width > 0 && single && truncating) {
        pango_layout_set_width(layout, static_cast<int>(std::lround(width * PANGO_SCALE)));
    } else {
        pango_layout_set_width(layout, -1);
    }
    if (truncating && width > 0) {
        int total = pango_layout_get_line_count(layout);
        int fit = static_cast<int>(lineBoxes(layout, font, lines, maxHeight).size());
        if (fit < total || single) {
            pango_layout_set_ellipsize(layout, mode == LineBreakMode::TruncateHead     ? PANGO_ELLIPSIZE_START
                                               : mode == LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                       : PANGO_ELLIPSIZE_END);
            pango_layout_set_height(layout, -std::max(1, fit));
        }
    }
    return layout;
}

Size sizeOf(const std::vector<LineBox>& boxes) {
    double w = 0;
    for (const auto& b : boxes) w = std::max(w, b.width);
    return {w, boxes.empty() ? 0 : boxes.back().bottom};
}

}  // namespace

Size TextLayout::measure(const std::string& text, const Font& font, double maxWidth, int numberOfLines,
                         LineBreakMode mode, double maxHeight) {
    if (text.empty()) return {0, 0};
    LayoutPtr l{makeLayout(measuringContext(), text, font, maxWidth, numberOfLines, mode, maxHeight)};
    Size s = sizeOf(lineBoxes(l.p, font, numberOfLines, maxHeight));
    if (maxWidth > 0) s.width = std::min(s.width, maxWidth);
    return s;
}

namespace {
TextLayout::DrawObserver& drawObserver() {
    static TextLayout::DrawObserver observer;
    return observer;
}
}  // namespace

void TextLayout::setDrawObserver(DrawObserver observer) { drawObserver() = std::move(observer); }

void TextLayout::draw(cairo_t* cr, const std::string& text, const Font& font, const Rect& rect, const Color& color,
                      TextAlignment alignment, LineBreakMode mode, int numberOfLines) {
    if (text.empty() || color.isClear()) return;
    if (const DrawObserver& observer = drawObserver()) observer(cr, text, font, rect, alignment, numberOfLines);
    double maxHeight = rect.height() > 0 ? rect.height() : 0;
    LayoutPtr l{makeLayout(cr, text, font, rect.width(), numberOfLines, mode, maxHeight)};
    auto boxes = lineBoxes(l.p, font, numberOfLines, maxHeight);
    if (boxes.empty()) return;
    cairo_save(cr);
    // Clipped to the width (a line wider than it is cut there), not the height:
    // one line always shows.
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), std::max(rect.height(), boxes.back().bottom));
    cairo_clip(cr);
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    for (const auto& b : boxes) {
        double x = rect.x();
        if (alignment == TextAlignment::Center) x += (rect.width() - b.width) / 2;
        else if (alignment == TextAlignment::Right) x += rect.width() - b.width;
        cairo_move_to(cr, x - b.x, rect.y() + b.baseline);
        pango_cairo_show_layout_line(cr, b.line);
    }
    cairo_restore(cr);
}

int TextLayout::unknownGlyphs(const std::string& text, const Font& font) {
    LayoutPtr l{makeLayout(measuringContext(), text, font, 0, 0, LineBreakMode::WordWrap, 0)};
    return pango_layout_get_unknown_glyphs_count(l.p);
}

}  // namespace ui
