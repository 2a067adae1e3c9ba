#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Snapshot.h"
#include "ui/TextLayout.h"
#include "ui/TextLayoutCache.h"
#include "ui/testing/Driver.h"
#include "testsupport/Paths.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

// Under LeakSanitizer: fontconfig, pango, glib (and, with a display, SDL
// and D-Bus) keep their caches for the life of the process; not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libcairo\nleak:libdbus\nleak:libSDL2\nleak:libX11\n";
}

namespace {

using namespace ui;

struct Ink {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    int pixels = 0;
    bool any() const { return maxX >= 0; }
};

// Pixels darker than the white background.
Ink inkOf(const Image& img) {
    Ink ink;
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x) {
            Color c = img.pixel(x, y);
            if (c.red() + c.green() + c.blue() > 2.4) continue;
            ++ink.pixels;
            ink.minX = std::min(ink.minX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxX = std::max(ink.maxX, x);
            ink.maxY = std::max(ink.maxY, y);
        }
    return ink;
}

TEST(UiTextTest, TheConfiguredFacesAreInstalled) {
    // Without them every picture of a screen depends on the machine's fonts.
    auto missing = Font::missingFaces();
    std::string names;
    for (const auto& m : missing) names += " \"" + m + "\"";
    EXPECT_TRUE(missing.empty()) << "font faces not installed:" << names << " (scripts/setup installs them)";
}

TEST(UiTextTest, LinesGetThePhonesLineHeightSoTwoListLinesFitARow) {
    // The list font: 14 pt in a 40-point row. One line box for every line,
    // whichever faces draw it.
    Font f = Font::fontWithName("Arial", 14);
    const char* cases[] = {"HJ20261212000001", "2026-12-12 08:30:00", "城东商业广场消防控制中心", "火警 HJ2026"};
    for (const char* text : cases) {
        Size one = TextLayout::measure(text, f, 0, 1, LineBreakMode::Clip);
        EXPECT_NEAR(one.height, 1.4 * 14, 0.05) << text;
        if (one.width <= 80) continue;
        // Wrapped into an 80-point column, two lines fit the row whole.
        Size wrapped = TextLayout::measure(text, f, 80, 0, LineBreakMode::WordWrap, 40);
        EXPECT_NEAR(wrapped.height, 2 * one.height, 0.05) << text;
        EXPECT_LE(wrapped.height, 40) << text;
    }
    // Glyphs of every face stay inside their line box.
    for (const char* text : {"Agjy", "消防设施", "\xF0\x9F\x94\xA5"}) {
        auto label = std::make_shared<Label>(Rect(0, 0, 200, 0));
        label->setFont(f);
        label->setText(text);
        label->setBackgroundColor(Color::whiteColor());
        label->sizeToFit();
        Ink ink = inkOf(*Snapshot::image(*label, 2.0));
        ASSERT_TRUE(ink.any()) << text;
        EXPECT_GT(ink.minY, 0) << text;
        EXPECT_LT(ink.maxY, label->frame().height() * 2 - 1) << text;
    }
}

TEST(UiTextTest, ChineseTextHasGlyphsInEveryFontName) {
    const std::string text = "消防设施详情：火警 123，故障已恢复";
    for (const char* name : {"Arial", "Helvetica", ".SystemFont", "Arial-BoldMT"})
        EXPECT_EQ(TextLayout::unknownGlyphs(text, Font(name, 14)), 0) << name;
    // The check itself sees a character no face has.
    EXPECT_GT(TextLayout::unknownGlyphs("\xEE\x80\x80", Font::systemFontOfSize(14)), 0);
}

TEST(UiTextTest, AChineseLabelDrawsWithinItsMeasuredSizeAtEveryScale) {
    auto label = std::make_shared<Label>(Rect(0, 0, 0, 0));
    label->setFont(Font::systemFontOfSize(17));
    label->setText("消防设施详情：火警 123");
    label->setBackgroundColor(Color::whiteColor());
    label->sizeToFit();
    Size measured = label->frame().size;
    ASSERT_GT(measured.width, 150);
    ASSERT_GT(measured.height, 17);

    for (double scale : {1.0, 2.0}) {
        auto img = Snapshot::image(*label, scale);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixelWidth(), static_cast<int>(std::lround(measured.width * scale)));
        Ink ink = inkOf(*img);
        ASSERT_TRUE(ink.any());
        // The drawing fills the measured box: it starts at its left, reaches
        // its right within a glyph's side bearing, and is not cut at any edge.
        EXPECT_LE(ink.minX, 2 * scale);
        EXPECT_GE(ink.maxX, (measured.width - 3) * scale);
        EXPECT_LT(ink.maxX, img->pixelWidth() - 0.5 * scale + 1);
        EXPECT_GT(ink.minY, 0);
        EXPECT_LT(ink.maxY, img->pixelHeight() - 1);
        // Real glyphs: fourteen characters of strokes, not hollow boxes.
        EXPECT_GT(ink.pixels, 300 * scale * scale);
    }
    // Centred in a wider frame, the same text keeps its drawn width.
    auto wide = std::make_shared<Label>(Rect(0, 0, measured.width + 100, 40));
    wide->setFont(label->font());
    wide->setText(label->text());
    wide->setTextAlignment(TextAlignment::Center);
    wide->setBackgroundColor(Color::whiteColor());
    Ink centred = inkOf(*Snapshot::image(*wide, 2.0));
    EXPECT_NEAR(centred.minX / 2.0, 50, 2.5);
    EXPECT_NEAR((centred.maxX - centred.minX) / 2.0, measured.width, 3.5);
    ASSERT_FALSE(ui::testing::writeShot(*wide, "ui_chinese_label", 2.0, testsupport::shotsDir()).empty());
}

TEST(UiTextTest, TextThatIsNotUtf8IsShownWithReplacementCharacters) {
    const std::string damaged = "火警\xff\xfe\xc3";
    Size s = TextLayout::measure(damaged, Font::systemFontOfSize(14), 0, 1);
    EXPECT_GT(s.width, TextLayout::measure("火警", Font::systemFontOfSize(14), 0, 1).width);
    Label l(Rect(0, 0, 100, 20));
    l.setText(damaged);
    EXPECT_TRUE(Snapshot::image(l, 1));
}

TEST(UiTextTest, WrappedTextMeasuresWholeLinesAndTruncatesToTheLineCount) {
    Font f = Font::fontWithName("Arial", 14);
    std::string text = "当前网络不可用，是否离线登录？当前网络不可用，是否离线登录？";
    Size one = TextLayout::measure(text, f, 0, 1, LineBreakMode::Clip);
    Size wrapped = TextLayout::measure(text, f, 100, 0);
    EXPECT_LE(wrapped.width, 100);
    int lines = static_cast<int>(std::lround(wrapped.height / one.height));
    EXPECT_GE(lines, static_cast<int>(one.width / 100));
    Size two = TextLayout::measure(text, f, 100, 2, LineBreakMode::TruncateTail);
    EXPECT_NEAR(two.height, 2 * one.height, 1.0);
    Size boxed = TextLayout::measure(text, f, 100, 0, LineBreakMode::WordWrap, 3.5 * one.height);
    EXPECT_NEAR(boxed.height, 3 * one.height, 1.0);
}

}  // namespace

namespace {

using namespace ui;

// The same picture, pixel for pixel.
bool samePixels(const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
    return true;
}

std::shared_ptr<Label> listLabel(const std::string& text, const Font& font = Font::systemFontOfSize(14)) {
    auto l = std::make_shared<Label>(Rect(0, 0, 160, 40));
    l->setFont(font);
    l->setNumberOfLines(0);
    l->setLineBreakMode(LineBreakMode::WordWrap);
    l->setTextAlignment(TextAlignment::Center);
    l->setBackgroundColor(Color::whiteColor());
    l->setText(text);
    return l;
}

// Layouts are kept between draws: whatever a label changes shows in its next
// picture, exactly as a label made with the new settings draws.
TEST(UiTextCacheTest, ALabelChangedAfterADrawShowsItsNewSettings) {
    auto label = listLabel("火警");
    auto before = Snapshot::image(*label, 2.0);

    label->setText("故障报警 HJ2026");
    auto changed = Snapshot::image(*label, 2.0);
    EXPECT_FALSE(samePixels(*before, *changed));
    EXPECT_TRUE(samePixels(*changed, *Snapshot::image(*listLabel("故障报警 HJ2026"), 2.0)));

    label->setFont(Font::boldSystemFontOfSize(16));
    auto bold = Snapshot::image(*label, 2.0);
    EXPECT_FALSE(samePixels(*changed, *bold));
    EXPECT_TRUE(samePixels(*bold, *Snapshot::image(*listLabel("故障报警 HJ2026", Font::boldSystemFontOfSize(16)), 2.0)));

    // Narrower and taller: the text wraps onto two lines.
    Ink wide = inkOf(*bold);
    label->setFrame(Rect(0, 0, 80, 60));
    auto narrow = Snapshot::image(*label, 2.0);
    auto fresh = listLabel("故障报警 HJ2026", Font::boldSystemFontOfSize(16));
    fresh->setFrame(Rect(0, 0, 80, 60));
    EXPECT_TRUE(samePixels(*narrow, *Snapshot::image(*fresh, 2.0)));
    Ink two = inkOf(*narrow);
    EXPECT_GT(two.maxY - two.minY, wide.maxY - wide.minY + 2 * 16);

    // The colour is not part of a layout: a red label draws red.
    label->setTextColor(Color::redColor());
    auto red = Snapshot::image(*label, 2.0);
    int reddish = 0;
    for (int y = 0; y < red->pixelHeight(); ++y)
        for (int x = 0; x < red->pixelWidth(); ++x) {
            Color c = red->pixel(x, y);
            if (c.red() > 0.9 && c.green() < 0.5 && c.blue() < 0.5) ++reddish;
        }
    EXPECT_GT(reddish, 50);
}

// Each setting that shapes a layout gives its own size, whichever was measured first.
TEST(UiTextCacheTest, TheSameTextMeasuresByItsOwnFontWidthAndLines) {
    const std::string text = "城东商业广场消防控制中心 HJ20261212001";
    struct Case {
        const char* what;
        Font font;
        double width;
        int lines;
        LineBreakMode mode;
        double maxHeight;
    } cases[] = {
        {"one line", Font::systemFontOfSize(14), 0, 1, LineBreakMode::Clip, 0},
        {"larger", Font::systemFontOfSize(17), 0, 1, LineBreakMode::Clip, 0},
        {"bold", Font::boldSystemFontOfSize(14), 0, 1, LineBreakMode::Clip, 0},
        {"80 wide", Font::systemFontOfSize(14), 80, 0, LineBreakMode::WordWrap, 0},
        {"120 wide", Font::systemFontOfSize(14), 120, 0, LineBreakMode::WordWrap, 0},
        {"80 wide, 40 high", Font::systemFontOfSize(14), 80, 0, LineBreakMode::WordWrap, 40},
        {"80 wide, two lines, cut", Font::systemFontOfSize(14), 80, 2, LineBreakMode::TruncateTail, 0},
        {"80 wide, one line, cut", Font::systemFontOfSize(14), 80, 1, LineBreakMode::TruncateTail, 0},
    };
    // Measured first one by one with nothing kept, then all again in the
    // other order with every layout kept.
    std::vector<Size> fresh;
    for (const auto& c : cases) {
        TextLayoutCache::clear();
        fresh.push_back(TextLayout::measure(text, c.font, c.width, c.lines, c.mode, c.maxHeight));
    }
    for (int i = static_cast<int>(std::size(cases)) - 1; i >= 0; --i) {
        const auto& c = cases[i];
        Size s = TextLayout::measure(text, c.font, c.width, c.lines, c.mode, c.maxHeight);
        EXPECT_EQ(s.width, fresh[i].width) << c.what;
        EXPECT_EQ(s.height, fresh[i].height) << c.what;
    }
    // And they differ where they should.
    auto size = [&](const char* what) {
        for (std::size_t i = 0; i < std::size(cases); ++i)
            if (std::string(cases[i].what) == what) return fresh[i];
        return Size{};
    };
    EXPECT_GT(size("larger").width, size("one line").width);
    EXPECT_GT(size("bold").width, size("one line").width);
    EXPECT_GT(size("80 wide").height, size("120 wide").height);
    EXPECT_LT(size("80 wide, 40 high").height, size("80 wide").height);
    EXPECT_NEAR(size("80 wide, two lines, cut").height, 2 * size("one line").height, 0.01);
    EXPECT_NEAR(size("80 wide, one line, cut").height, size("one line").height, 0.01);
    EXPECT_LE(size("80 wide, one line, cut").width, 80);
}

TEST(UiTextCacheTest, KeepsWorkingPastItsCapacity) {
    TextLayoutCache::setCapacity(8);
    Font f = Font::systemFontOfSize(14);
    auto text = [](int i) { return "报警 " + std::to_string(1000 + i * 37); };
    std::vector<Size> first;
    for (int i = 0; i < 30; ++i) first.push_back(TextLayout::measure(text(i), f, 60, 0, LineBreakMode::WordWrap, 40));
    EXPECT_LE(TextLayoutCache::size(), 8u);
    // Texts whose layouts were dropped measure as before, and labels draw
    // as one drawn with every layout kept.
    for (int i = 0; i < 30; ++i) {
        Size s = TextLayout::measure(text(i), f, 60, 0, LineBreakMode::WordWrap, 40);
        EXPECT_EQ(s.width, first[i].width) << i;
        EXPECT_EQ(s.height, first[i].height) << i;
    }
    auto small = Snapshot::image(*listLabel(text(3)), 2.0);
    EXPECT_LE(TextLayoutCache::size(), 8u);
    TextLayoutCache::setCapacity(TextLayoutCache::kDefaultCapacity);
    EXPECT_TRUE(samePixels(*small, *Snapshot::image(*listLabel(text(3)), 2.0)));
}

// A line wider than its box is cut at the box, at every scale and offset.
TEST(UiTextCacheTest, ALineWiderThanItsBoxIsCutThere) {
    for (double scale : {1.0, 2.0}) {
        for (double x : {0.0, 10.25}) {
            auto host = std::make_shared<View>(Rect(0, 0, 200, 30));
            host->setBackgroundColor(Color::whiteColor());
            auto l = std::make_shared<Label>(Rect(x, 0, 50, 30));
            l->setLineBreakMode(LineBreakMode::Clip);
            l->setText("HJ20261212001 城东商业广场");
            host->addSubview(l);
            Ink ink = inkOf(*Snapshot::image(*host, scale));
            ASSERT_TRUE(ink.any());
            EXPECT_GE(ink.minX, std::floor(x * scale)) << scale << " " << x;
            EXPECT_LE(ink.maxX, std::ceil((x + 50) * scale)) << scale << " " << x;
            EXPECT_GE(ink.maxX, (x + 45) * scale) << scale << " " << x;
        }
    }
}

}  // namespace

namespace {

using namespace ui;

// A one-line label whose text fits its width draws as the same text never
// cut; one that does not fit ends in an ellipsis within the width.
TEST(UiTextCacheTest, AOneLineLabelIsCutOnlyWhenItsTextDoesNotFit) {
    struct Case {
        const char* text;
        double width;
        TextAlignment alignment;
        bool fits;
    } cases[] = {
        {"火警监控", 120, TextAlignment::Center, true},
        {"HJ20261212001", 120, TextAlignment::Left, true},
        {"报警类型", 80, TextAlignment::Right, true},
        {"城东商业广场消防控制中心 HJ20261212001", 80, TextAlignment::Left, false},
        {"HJ20261212001HJ20261212001", 60, TextAlignment::Center, false},
    };
    auto label = [](const Case& c, LineBreakMode mode) {
        auto l = std::make_shared<Label>(Rect(0, 0, c.width, 30));
        l->setFont(Font::systemFontOfSize(14));
        l->setTextAlignment(c.alignment);
        l->setLineBreakMode(mode);
        l->setBackgroundColor(Color::whiteColor());
        l->setText(c.text);
        return l;
    };
    for (const auto& c : cases) {
        TextLayoutCache::clear();
        auto cut = Snapshot::image(*label(c, LineBreakMode::TruncateTail), 2.0);
        TextLayoutCache::clear();
        auto whole = Snapshot::image(*label(c, LineBreakMode::Clip), 2.0);
        EXPECT_EQ(samePixels(*cut, *whole), c.fits) << c.text;
        Size s = TextLayout::measure(c.text, Font::systemFontOfSize(14), c.width, 1, LineBreakMode::TruncateTail);
        EXPECT_LE(s.width, c.width) << c.text;
        if (c.fits) {
            EXPECT_EQ(s.width, TextLayout::measure(c.text, Font::systemFontOfSize(14), 0, 1, LineBreakMode::Clip).width)
                << c.text;
        }
    }
}

}  // namespace

namespace {

using namespace ui;

// A text draws in its own colour and leaves the context's source as it was,
// whether it is cut at its box or not and whatever the source was.
TEST(UiTextCacheTest, DrawingATextLeavesTheSourceAsItFoundIt) {
    const std::string text = "HJ20261212001 火警";
    const Font font = Font::systemFontOfSize(14);
    const Color red(1, 0, 0, 1);
    struct Case {
        const char* name;
        double width;                                   // 40: the line is cut at the box
        std::function<cairo_pattern_t*()> makeSource;   // the source set before the text
    } cases[] = {
        {"other colour", 200, [] { return cairo_pattern_create_rgba(0, 0, 1, 1); }},
        {"other colour, cut", 40, [] { return cairo_pattern_create_rgba(0, 0, 1, 1); }},
        {"the text's colour", 200, [] { return cairo_pattern_create_rgba(1, 0, 0, 1); }},
        {"the text's colour, cut", 40, [] { return cairo_pattern_create_rgba(1, 0, 0, 1); }},
        {"gradient", 200, [] { return cairo_pattern_create_linear(0, 0, 10, 0); }},
        {"gradient, cut", 40, [] { return cairo_pattern_create_linear(0, 0, 10, 0); }},
    };
    for (const Case& c : cases) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 60);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, 2, 2);
        cairo_pattern_t* before = c.makeSource();
        cairo_set_source(cr, before);
        TextLayout::draw(cr, text, font, Rect(5, 5, c.width, 20), red, TextAlignment::Left, LineBreakMode::Clip, 1);
        EXPECT_EQ(cairo_get_source(cr), before) << c.name;
        // Every inked pixel is red: the text took its own colour, not the source's.
        cairo_surface_flush(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s), inked = 0, other = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 400; ++x) {
                std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x) & 0xFFFFFF;
                if (p == 0xFFFFFF) continue;
                ++inked;
                if ((p >> 16) != 0xFF || (p & 0xFF) != (p >> 8 & 0xFF)) ++other;  // red, faded to white
                EXPECT_LE(x, static_cast<int>(2 * (5 + c.width)) + 1) << c.name;
            }
        EXPECT_GT(inked, 0) << c.name;
        EXPECT_EQ(other, 0) << c.name;
        cairo_pattern_destroy(before);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
}

}  // namespace
