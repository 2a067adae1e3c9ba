// Lays out and draws a 320 × 480 screen (navigation bar, a table of 10 rows
// by 4 columns of Chinese texts) at 2×, and the same texts with pango alone,
// so the share of a frame spent on text is known.
#include "PangoTexts.h"
#include "RatioReporter.h"

#include "os/RunLoop.h"
#include "ui/GraphicsContext.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TextLayout.h"
#include "ui/Window.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

const double kWidths[4] = {70, 90, 80, 77};
const char* const kColumns[4][5] = {
    {"广州天河", "深圳南山", "东莞松山湖", "佛山禅城", "珠海香洲"},
    {"火灾报警控制器", "感烟探测器", "手动报警按钮", "消火栓按钮", "声光报警器"},
    {"2026-12-12 10:05", "2026-12-11 08:30", "2026-12-10 17:45", "2026-12-09 22:10", "2026-12-08 06:55"},
    {"未处理", "已确认", "误报", "已恢复", "处理中"},
};

std::string cellText(int row, int col) { return kColumns[col][(row + col) % 5]; }

class Screen : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    std::shared_ptr<TableView> table;
    void loadView() override {
        auto v = std::make_shared<View>(Rect(0, 0, 320, 436));
        v->setBackgroundColor(Color::whiteColor());
        setView(v);
        table = std::make_shared<TableView>(v->bounds());
        table->setRowHeight(40);
        table->setDataSource(this);
        table->setDelegate(this);
        v->addSubview(table);
    }
    int numberOfRowsInSection(TableView*, int) override { return 10; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView* tv, const IndexPath& ip) override {
        auto cell = tv->dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "row");
            double x = 0;
            for (int c = 0; c < 4; ++c) {
                auto l = std::make_shared<Label>(Rect(x, 0, kWidths[c], 40));
                l->setFont(Font::systemFontOfSize(14));
                l->setNumberOfLines(0);
                l->setTextAlignment(TextAlignment::Center);
                cell->contentView().addSubview(l);
                x += kWidths[c] + 1;
            }
        }
        for (int c = 0; c < 4; ++c)
            static_cast<Label*>(cell->contentView().subviews()[c].get())->setText(cellText(ip.row, c));
        return cell;
    }
};

struct Fixture {
    std::shared_ptr<Window> window;
    std::shared_ptr<Screen> screen;
    Fixture() {
        os::RunLoop::main().resetManual();
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        window->setBackgroundColor(Color::whiteColor());
        screen = std::make_shared<Screen>();
        screen->setTitle("火警监控");
        window->setRootViewController(std::make_shared<NavigationController>(screen));
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
};

void BM_LayoutAndDrawScreen(benchmark::State& state) {
    Fixture f;
    auto frame = GraphicsContext::createBitmap({320, 480}, 2.0, true);
    for (auto _ : state) {
        f.screen->table->reloadData();  // rows laid out again, cells refilled
        f.window->render(*frame);
        cairo_surface_flush(cairo_get_target(frame->cairo()));
        benchmark::DoNotOptimize(cairo_image_surface_get_data(cairo_get_target(frame->cairo())));
    }
}
BENCHMARK(BM_LayoutAndDrawScreen)->Unit(benchmark::kMillisecond);

// The same texts in the same boxes and fonts, laid out and drawn by pango
// alone onto a 2× surface, without views.
void BM_PangoTextAlone(benchmark::State& state) {
    static const std::vector<DrawnText> texts = [] {
        Fixture f;
        return drawnTexts(*f.window);
    }();
    drawWithPangoAlone(state, texts, 320, 480);
}
BENCHMARK(BM_PangoTextAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    reporter.run(argc, argv);
    // A 10 x 4 table screen drawn at 2x, against its texts through pango alone.
    reporter.print("ui_draw_table_screen_vs_pango_text", "BM_LayoutAndDrawScreen", "BM_PangoTextAlone", "<=", 1.3);
    // The frame itself, to look at: only when asked for.
    if (const char* dir = std::getenv("ZQ_SHOTS_DIR"); dir && *dir) {
        Fixture f;
        f.window->writePng(std::string(dir) + "/ui_draw.png", 2.0);
    }
    return reporter.finish();
}
