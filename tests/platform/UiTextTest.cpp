#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Snapshot.h"
#include "ui/TextLayout.h"
#include "ui/testing/Driver.h"

#include <gtest/gtest.h>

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
    // The list font: 14 pt in a 40-point row.
    Font f = Font::fontWithName("Arial", 14);
    struct Case {
        const char* text;
        double em;
    } cases[] = {{"HJ20261212000001", 1.2}, {"2026-12-12 08:30:00", 1.2}, {"城东商业广场消防控制中心", 1.4},
                 {"火警 HJ2026", 1.4}};
    for (const auto& c : cases) {
        Size one = TextLayout::measure(c.text, f, 0, 1, LineBreakMode::Clip);
        EXPECT_NEAR(one.height, c.em * 14, 0.05) << c.text;
        if (one.width <= 80) continue;
        // Wrapped into an 80-point column, two lines fit the row whole.
        Size wrapped = TextLayout::measure(c.text, f, 80, 0, LineBreakMode::WordWrap, 40);
        EXPECT_NEAR(wrapped.height, 2 * one.height, 0.05) << c.text;
        EXPECT_LE(wrapped.height, 40) << c.text;
    }
    // Glyphs of either face stay inside their line box.
    for (const char* text : {"Agjy", "消防设施"}) {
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
    ASSERT_FALSE(ui::testing::writeShot(*wide, "ui_chinese_label", 2.0, ZQ_SHOTS_DIR).empty());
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
