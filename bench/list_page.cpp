// What the user waits for on the fire-alarm list: a 40-row page reply (the
// server's shape, Chinese texts) read, its rows put into the list's data
// source and the screen drawn at 2× into a 320 × 480 frame; against pango
// laying out and drawing the same texts alone (each text the screen draws,
// in its box, font and alignment, one layout each, no views).
#include "RatioReporter.h"

#include "kit/FilterListView.h"
#include "monitoring/FireMonitorViewController.h"
#include "os/RunLoop.h"
#include "ui/GraphicsContext.h"
#include "ui/NavigationController.h"
#include "ui/TextLayout.h"
#include "ui/Window.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <nlohmann/json.hpp>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

// A page as the platform answers GetFireData: returnCode, returnMsg and the
// rows under returnStatus, with the demo data's units and alarm kinds.
std::string fireAlarmReply(int rows) {
    const char* units[] = {"滨江大厦", "锦城广场", "天府软件园", "春熙商城", "金融城双子塔", "高新区孵化园"};
    const char* kinds[] = {"火警", "故障报警", "手动报警", "监管报警"};
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < rows; ++i) {
        char id[32], time[32];
        std::snprintf(id, sizeof id, "HJ202612%02d%03d", 12 - i / 8, i + 1);
        std::snprintf(time, sizeof time, "2026-12-%02d %02d:%02d:00", 12 - i / 8, 8 + i % 12, (i * 7) % 60);
        list.push_back({{"eventid", id},
                        {"statedesc", kinds[i % 4]},
                        {"orgname", units[i % 6]},
                        {"doccurtime", time},
                        {"fLatitude", "30.6526"},
                        {"fLongitude", "104.0839"}});
    }
    return nlohmann::json{{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", list}}.dump();
}

struct Fixture {
    std::shared_ptr<Window> window;
    std::shared_ptr<FireMonitorViewController> screen;
    FilterListView* list = nullptr;
    Fixture() {
        // The run loop is never run: the list's own first requests stay
        // where they are, and the page comes from the benchmark.
        os::RunLoop::main().resetManual();
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->setBackgroundColor(Color::whiteColor());
        screen = std::make_shared<FireMonitorViewController>();
        screen->setTitle("火警监控");
        window->setRootViewController(std::make_shared<NavigationController>(screen));
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        list = screen->page(0);
    }
};

const std::string& reply() {
    static const std::string text = fireAlarmReply(40);
    return text;
}

void BM_ListPage(benchmark::State& state) {
    Fixture f;
    if (!f.list) {
        state.SkipWithError("no list");
        return;
    }
    auto frame = GraphicsContext::createBitmap({320, 480}, 2.0, true);
    for (auto _ : state) {
        f.list->pages().pageArrived(true, reply(), true, "");
        f.window->layoutIfNeeded();
        f.window->render(*frame);
        cairo_surface_flush(cairo_get_target(frame->cairo()));
        benchmark::DoNotOptimize(cairo_image_surface_get_data(cairo_get_target(frame->cairo())));
    }
    state.counters["rows"] = static_cast<double>(f.list->rows().size());
}
BENCHMARK(BM_ListPage)->Unit(benchmark::kMillisecond);

// One text as the screen draws it.
struct DrawnText {
    std::string text;
    Font font;
    Rect rect;
    TextAlignment alignment;
    int lines;
};

// The texts one frame of the screen draws, in its coordinates (taken once,
// through the text drawer's observer).
const std::vector<DrawnText>& drawnTexts() {
    static const std::vector<DrawnText> texts = [] {
        std::vector<DrawnText> out;
        Fixture f;
        f.list->pages().pageArrived(true, reply(), true, "");
        f.window->layoutIfNeeded();
        auto frame = GraphicsContext::createBitmap({320, 480}, 2.0, true);
        TextLayout::setDrawObserver([&](cairo_t* cr, const std::string& text, const Font& font, const Rect& rect,
                                        TextAlignment alignment, int lines) {
            double x = rect.origin.x, y = rect.origin.y;
            cairo_user_to_device(cr, &x, &y);
            out.push_back({text, font, Rect(x / 2, y / 2, rect.size.width, rect.size.height), alignment, lines});
        });
        f.window->render(*frame);
        TextLayout::setDrawObserver(nullptr);
        return out;
    }();
    return texts;
}

// As a pango program written for speed draws them: one context with the
// screen's text settings and one layout, reused for every text; each text
// still laid out and drawn in every frame.
void BM_PangoTextAlone(benchmark::State& state) {
    const std::vector<DrawnText>& texts = drawnTexts();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 960);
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
            pango_layout_set_alignment(layout, t.alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                               : t.alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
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
BENCHMARK(BM_PangoTextAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("list_page_40_rows_vs_pango_text", "BM_ListPage", "BM_PangoTextAlone", "<=", 1.3);
    if (const char* dir = std::getenv("ZQ_SHOTS_DIR"); dir && *dir) {
        Fixture f;
        f.list->pages().pageArrived(true, reply(), true, "");
        f.window->writePng(std::string(dir) + "/list_page.png", 2.0);
    }
    return reporter.finish();
}
