#pragma once
// The texts a screen draws, taken through the text drawer's observer, and
// the reference that draws them with pango alone: as a pango program
// written for speed does, with one context (the screen's text settings) and
// one layout reused for every text, each text laid out and drawn again in
// every frame, without views.

#include "ui/Font.h"
#include "ui/GraphicsContext.h"
#include "ui/TextLayout.h"
#include "ui/Window.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

// One text as the screen draws it.
struct DrawnText {
    std::string text;
    ui::Font font;
    ui::Rect rect;  // in the screen's points
    ui::TextAlignment alignment;
    int lines;
};

// The texts one frame of the window draws at 2×.
inline std::vector<DrawnText> drawnTexts(ui::Window& window) {
    std::vector<DrawnText> out;
    auto frame = ui::GraphicsContext::createBitmap(window.bounds().size, 2.0, true);
    ui::TextLayout::setDrawObserver([&](cairo_t* cr, const std::string& text, const ui::Font& font,
                                        const ui::Rect& rect, ui::TextAlignment alignment, int lines) {
        double x = rect.origin.x, y = rect.origin.y;
        cairo_user_to_device(cr, &x, &y);
        out.push_back({text, font, ui::Rect(x / 2, y / 2, rect.size.width, rect.size.height), alignment, lines});
    });
    window.render(*frame);
    ui::TextLayout::setDrawObserver(nullptr);
    return out;
}

// Lays out and draws the texts with pango alone into a 2× frame of width × height points, each iteration.
inline void drawWithPangoAlone(benchmark::State& state, const std::vector<DrawnText>& texts, int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2 * width, 2 * height);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, 2, 2);
    PangoContext* context = pango_cairo_create_context(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 72);
    pango_context_set_language(context, pango_language_from_string("zh-cn"));
    pango_context_set_round_glyph_positions(context, FALSE);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // The font descriptions, made once.
    std::vector<PangoFontDescription*> fonts;
    for (const DrawnText& t : texts) fonts.push_back(t.font.newDescription());
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const DrawnText& t = texts[i];
            pango_layout_set_font_description(layout, fonts[i]);
            pango_layout_set_text(layout, t.text.c_str(), static_cast<int>(t.text.size()));
            pango_layout_set_width(layout, static_cast<int>(t.rect.size.width * PANGO_SCALE));
            pango_layout_set_height(layout, t.lines > 0 ? -t.lines : -1);
            pango_layout_set_ellipsize(layout, t.lines > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
            pango_layout_set_alignment(layout, t.alignment == ui::TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                               : t.alignment == ui::TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                                         : PANGO_ALIGN_LEFT);
            int w = 0, h = 0;
            pango_layout_get_size(layout, &w, &h);  // laid out, as a label measures itself
            cairo_move_to(cr, t.rect.origin.x, t.rect.origin.y);
            pango_cairo_show_layout(cr, layout);
        }
        cairo_surface_flush(s);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    }
    state.counters["texts"] = static_cast<double>(texts.size());
    for (PangoFontDescription* d : fonts) pango_font_description_free(d);
    g_object_unref(layout);
    g_object_unref(context);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
