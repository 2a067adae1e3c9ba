// What the user waits for on the fire-alarm list: a 40-row page reply (the
// server's shape, Chinese texts) read, its rows put into the list's data
// source and the screen drawn at 2× into a 320 × 480 frame; against pango
// laying out and drawing the same texts alone (each text the screen draws,
// in its box, font and alignment, no views).
#include "PangoTexts.h"
#include "RatioReporter.h"

#include "kit/FilterListView.h"
#include "monitoring/FireMonitorViewController.h"
#include "os/RunLoop.h"
#include "ui/GraphicsContext.h"
#include "ui/NavigationController.h"
#include "ui/TextLayout.h"
#include "ui/TextLayoutCache.h"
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
// The same with no text laid out before: a page whose texts the screen has
// not drawn yet (each text still laid out once for measuring and drawing).
void BM_ListPageFresh(benchmark::State& state) {
    Fixture f;
    auto frame = GraphicsContext::createBitmap({320, 480}, 2.0, true);
    for (auto _ : state) {
        TextLayoutCache::clear();
        f.list->pages().pageArrived(true, reply(), true, "");
        f.window->layoutIfNeeded();
        f.window->render(*frame);
        cairo_surface_flush(cairo_get_target(frame->cairo()));
        benchmark::DoNotOptimize(cairo_image_surface_get_data(cairo_get_target(frame->cairo())));
    }
}
BENCHMARK(BM_ListPageFresh)->Unit(benchmark::kMillisecond);

// The texts one frame of the screen draws, in its coordinates (taken once).
const std::vector<DrawnText>& texts() {
    static const std::vector<DrawnText> texts = [] {
        Fixture f;
        f.list->pages().pageArrived(true, reply(), true, "");
        f.window->layoutIfNeeded();
        return drawnTexts(*f.window);
    }();
    return texts;
}

void BM_PangoTextAlone(benchmark::State& state) { drawWithPangoAlone(state, texts(), 320, 480); }
BENCHMARK(BM_PangoTextAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("list_page_40_rows_vs_pango_text", "BM_ListPage", "BM_PangoTextAlone", "<=", 1.3);
    reporter.print("list_page_fresh_texts_vs_pango_text", "BM_ListPageFresh", "BM_PangoTextAlone", "<=", 1.3);
    if (const char* dir = std::getenv("ZQ_SHOTS_DIR"); dir && *dir) {
        Fixture f;
        f.list->pages().pageArrived(true, reply(), true, "");
        f.window->writePng(std::string(dir) + "/list_page.png", 2.0);
    }
    return reporter.finish();
}
