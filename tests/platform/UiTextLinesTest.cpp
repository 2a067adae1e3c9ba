// Where the lines of a text sit: one baseline whatever face draws a run,
// each wrapped line in the label's alignment, emoji in colour.
#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Snapshot.h"
#include "ui/TextLayout.h"
#include "ui/TextLayoutCache.h"
#include "ui/View.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

constexpr double kScale = 2.0;

bool inked(const Image& img, int x, int y) {
    Color c = img.pixel(x, y);
    return c.red() + c.green() + c.blue() < 1.5;
}

// The lowest inked pixel row between two columns (pixels), -1 when none.
int inkBottom(const Image& img, int fromX, int toX) {
    for (int y = img.pixelHeight() - 1; y >= 0; --y)
        for (int x = std::max(0, fromX); x < std::min(toX, img.pixelWidth()); ++x)
            if (inked(img, x, y)) return y;
    return -1;
}

std::shared_ptr<Label> label(const std::string& text, const Rect& frame) {
    auto l = std::make_shared<Label>(frame);
    l->setFont(Font::systemFontOfSize(14));
    l->setBackgroundColor(Color::clearColor());
    l->setText(text);
    return l;
}

// A caption of Chinese text between two H's beside a value of Latin text and
// digits starting with "H" (the unit record's "单位标签：" and
// "ZQ-UNIT-0001"): the bottoms of the H's are the baselines, within the line
// with Chinese text and across the two lines.
TEST(UiTextLinesTest, LatinTextAndDigitsSitOnTheBaselineOfChineseTextBesideThem) {
    const Font font = Font::systemFontOfSize(14);
    const std::string caption = "H单位标签：H", value = "H-0001";
    const double hWidth = TextLayout::measure("H", font, 0, 1, LineBreakMode::Clip).width;
    const double captionLead = TextLayout::measure("H单位标签：", font, 0, 1, LineBreakMode::Clip).width;
    struct Case {
        const char* layout;
        bool sizedToFit;  // labels sized to their texts at one top, else one frame each, text centred
        double height;
    } cases[] = {{"one frame each", false, 40}, {"one frame each, short", false, 20}, {"sized to fit", true, 0}};
    for (const auto& c : cases) {
        auto host = std::make_shared<View>(Rect(0, 0, 300, 50));
        host->setBackgroundColor(Color::whiteColor());
        auto left = label(caption, Rect(0, 5, 150, c.height));
        auto right = label(value, Rect(150, 5, 150, c.height));
        if (c.sizedToFit) {
            left->sizeToFit();
            right->sizeToFit();
            EXPECT_DOUBLE_EQ(left->frame().height(), right->frame().height()) << c.layout;
        }
        host->addSubview(left);
        host->addSubview(right);
        auto img = Snapshot::image(*host, kScale);
        auto px = [](double pt) { return static_cast<int>(std::lround(pt * kScale)); };
        int leadH = inkBottom(*img, 0, px(hWidth) - 1);
        int captionH = inkBottom(*img, px(captionLead) + 1, px(captionLead + hWidth) - 1);
        int valueH = inkBottom(*img, px(150), px(150 + hWidth) - 1);
        ASSERT_GT(leadH, 0) << c.layout;
        ASSERT_GT(captionH, 0) << c.layout;
        ASSERT_GT(valueH, 0) << c.layout;
        EXPECT_EQ(leadH, captionH) << c.layout << ": Latin text after Chinese text sits " << (leadH - captionH) / kScale
                                   << " pt above the line's baseline";
        EXPECT_EQ(captionH, valueH) << c.layout << ": the Latin line sits " << (captionH - valueH) / kScale
                                    << " pt above the line with Chinese text";
    }
}

// The rows of a picture that hold ink, grouped into text lines, with each
// line's leftmost and rightmost inked column.
struct InkLine {
    int top, bottom, left, right;
};

std::vector<InkLine> inkLines(const Image& img) {
    std::vector<InkLine> lines;
    bool open = false;
    for (int y = 0; y < img.pixelHeight(); ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < img.pixelWidth(); ++x)
            if (inked(img, x, y)) {
                if (left < 0) left = x;
                right = x;
            }
        if (left < 0) {
            open = false;
            continue;
        }
        if (!open) lines.push_back({y, y, left, right});
        open = true;
        auto& l = lines.back();
        l.bottom = y;
        l.left = std::min(l.left, left);
        l.right = std::max(l.right, right);
    }
    return lines;
}

TEST(UiTextLinesTest, EachWrappedLineTakesTheLabelsAlignment) {
    struct Case {
        const char* text;
        TextAlignment alignment;
        double width;
    } cases[] = {
        {"关于开展冬季消防安全大检查的通知", TextAlignment::Center, 160},  // the sent list's title column
        {"关于开展冬季消防安全大检查的通知", TextAlignment::Center, 100},
        {"关于 2026 年冬季消防安全大检查的通知", TextAlignment::Center, 100},
        {"滨江大厦部件维护", TextAlignment::Center, 80},
        {"2026-12-12 08:00:00", TextAlignment::Center, 80},  // the fire list's time column
        {"关于开展冬季消防安全大检查的通知", TextAlignment::Right, 100},
        {"关于开展冬季消防安全大检查的通知", TextAlignment::Left, 100},
    };
    for (const auto& c : cases) {
        const double width = c.width;
        auto l = std::make_shared<Label>(Rect(0, 0, width, 80));
        l->setFont(Font::systemFontOfSize(14));
        l->setNumberOfLines(0);
        l->setLineBreakMode(LineBreakMode::WordWrap);
        l->setTextAlignment(c.alignment);
        l->setBackgroundColor(Color::whiteColor());
        l->setText(c.text);
        auto lines = inkLines(*Snapshot::image(*l, kScale));
        ASSERT_GE(lines.size(), 2u) << c.text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            double left = lines[i].left / kScale, right = (lines[i].right + 1) / kScale;
            switch (c.alignment) {
                case TextAlignment::Center: EXPECT_NEAR((left + right) / 2, width / 2, 2.0) << c.text << " line " << i; break;
                case TextAlignment::Right: EXPECT_NEAR(right, width, 2.5) << c.text << " line " << i; break;
                case TextAlignment::Left: EXPECT_NEAR(left, 0, 2.5) << c.text << " line " << i; break;
            }
        }
        if (c.alignment != TextAlignment::Center) continue;
        // Even lines never cost a word: the time breaks at its space only.
        if (std::string(c.text) == "2026-12-12 08:00:00") {
            EXPECT_EQ(lines.size(), 2u);
            const double date = TextLayout::measure("2026-12-12", l->font(), 0, 1).width;
            EXPECT_NEAR((lines[0].right - lines[0].left) / kScale, date, 2.0);
            continue;
        }
        // Centred, the lines come out even (no full first line over a short
        // last one), so the block shows centred: no line is more than two
        // characters shorter than another, and the widest leaves a margin.
        int widest = 0, narrowest = 1 << 30;
        for (const auto& l : lines) {
            widest = std::max(widest, l.right - l.left);
            narrowest = std::min(narrowest, l.right - l.left);
        }
        EXPECT_LE(widest - narrowest, (2 * 14 + 3) * kScale) << c.text;
        EXPECT_LE(widest, (width - 10) * kScale) << c.text;
    }
}

// Evening a centred text's lines lays it out once: a text on one line, one
// whose even lines are the ones it already has (the time at its space), and
// one whose even lines break a word elsewhere (drawn from the glyphs of its
// one layout). Drawn as before: each line centred, two lines even.
TEST(UiTextLinesTest, CentredLinesAreEvenedFromTheirOneLayout) {
    struct Case {
        const char* text;
        std::size_t lines;
    } cases[] = {{"滨江大厦", 1}, {"2026-12-12 08:00:00", 2}, {"HJ20261212008", 2}, {"高新区孵化园", 2}};
    for (const auto& c : cases) {
        auto l = std::make_shared<Label>(Rect(0, 0, 80, 40));
        l->setFont(Font::systemFontOfSize(14));
        l->setNumberOfLines(2);
        l->setLineBreakMode(LineBreakMode::WordWrap);
        l->setTextAlignment(TextAlignment::Center);
        l->setBackgroundColor(Color::whiteColor());
        l->setText(c.text);
        TextLayoutCache::clear();
        auto lines = inkLines(*Snapshot::image(*l, kScale));
        EXPECT_EQ(TextLayoutCache::size(), 1u) << c.text;
        ASSERT_EQ(lines.size(), c.lines) << c.text;
        for (const auto& line : lines)
            EXPECT_NEAR((line.left + line.right + 1) / kScale / 2, 40, 2.0) << c.text;
        if (lines.size() == 2) {
            // Even: the two lines within two characters of each other.
            EXPECT_LE(std::abs((lines[0].right - lines[0].left) - (lines[1].right - lines[1].left)), 2 * 9 * kScale)
                << c.text;
        }
    }
}

// Even lines cut from a text's glyphs draw pixel for pixel as those lines
// laid out alone, each centred on its own line; measured centred, the text
// takes the height of its two lines.
TEST(UiTextLinesTest, EvenLinesCutFromGlyphsDrawAsTheLinesLaidOutAlone) {
    const Font font = Font::systemFontOfSize(14);
    struct Case {
        const char* text;
        const char* first;
        const char* second;
    } cases[] = {{"HJ20261212008", "HJ2026", "1212008"},
                 {"高新区孵化园", "高新区", "孵化园"},
                 {"2026-12-12 08:00:00", "2026-12-12", "08:00:00"}};  // the space at the cut takes no room
    const double line = TextLayout::measure("中", font, 0, 1).height;
    auto pixels = [](GraphicsContext& g) {
        cairo_surface_t* s = cairo_get_target(g.cairo());
        cairo_surface_flush(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        return std::vector<unsigned char>(data, data + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s));
    };
    for (const auto& c : cases) {
        auto whole = GraphicsContext::createBitmap({80, 2 * line}, kScale, true);
        auto apart = GraphicsContext::createBitmap({80, 2 * line}, kScale, true);
        for (auto* g : {whole.get(), apart.get()}) {
            cairo_set_source_rgb(g->cairo(), 1, 1, 1);
            cairo_paint(g->cairo());
        }
        TextLayout::draw(whole->cairo(), c.text, font, Rect(0, 0, 80, 2 * line), Color::blackColor(),
                         TextAlignment::Center, LineBreakMode::WordWrap, 2);
        TextLayout::draw(apart->cairo(), c.first, font, Rect(0, 0, 80, line), Color::blackColor(),
                         TextAlignment::Center, LineBreakMode::WordWrap, 1);
        TextLayout::draw(apart->cairo(), c.second, font, Rect(0, line, 80, line), Color::blackColor(),
                         TextAlignment::Center, LineBreakMode::WordWrap, 1);
        EXPECT_DOUBLE_EQ(TextLayout::measure(c.text, font, 80, 2, LineBreakMode::WordWrap, 2 * line,
                                             TextAlignment::Center)
                             .height,
                         2 * line)
            << c.text;
        auto a = pixels(*whole), b = pixels(*apart);
        EXPECT_TRUE(a == b) << c.text;
        EXPECT_NE(std::count(a.begin(), a.end(), 0xff), static_cast<long>(a.size())) << c.text << ": nothing drawn";
    }
}

// A centred text drawn in turn in two boxes (its even lines reckoned again
// for each) draws the same in each box every time.
TEST(UiTextLinesTest, EvenLinesReckonedAgainForAnotherBoxDrawTheSame) {
    const Font font = Font::systemFontOfSize(14);
    TextLayoutCache::clear();
    std::vector<unsigned char> first[2];
    for (int round = 0; round < 6; ++round) {
        const int box = round % 2;
        auto g = GraphicsContext::createBitmap({80, 60}, kScale, true);
        cairo_set_source_rgb(g->cairo(), 1, 1, 1);
        cairo_paint(g->cairo());
        TextLayout::draw(g->cairo(), "HJ20261212008 2026-12-12", font, Rect(0, 0, 80, box ? 60 : 40),
                         Color::blackColor(), TextAlignment::Center, LineBreakMode::WordWrap, 0);
        cairo_surface_t* s = cairo_get_target(g->cairo());
        cairo_surface_flush(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        std::vector<unsigned char> pixels(data, data + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s));
        if (round < 2) first[box] = pixels;
        else EXPECT_TRUE(pixels == first[box]) << "round " << round;
    }
    EXPECT_FALSE(first[0] == first[1]);  // three lines in the taller box, two in the shorter
}

TEST(UiTextLinesTest, EmojiDrawInColourOnTheLineOfTheTextAroundThem) {
    const std::string text = "火警\xF0\x9F\x94\xA5HJ";
    EXPECT_EQ(TextLayout::unknownGlyphs(text, Font::systemFontOfSize(14)), 0);
    auto l = label(text, Rect(0, 0, 120, 30));
    l->setBackgroundColor(Color::whiteColor());
    auto img = Snapshot::image(*l, kScale);
    int coloured = 0;
    for (int y = 0; y < img->pixelHeight(); ++y)
        for (int x = 0; x < img->pixelWidth(); ++x) {
            Color c = img->pixel(x, y);
            if (c.red() > 0.8 && c.red() - c.blue() > 0.4) ++coloured;  // the flame's red and orange
        }
    // Black text, yet a flame's worth of colour: the emoji face drew it.
    EXPECT_GT(coloured, 40);
    // And the line keeps the box of any other line.
    EXPECT_NEAR(TextLayout::measure(text, Font::systemFontOfSize(14), 0, 1).height,
                TextLayout::measure("火警HJ", Font::systemFontOfSize(14), 0, 1).height, 0.01);
}

}  // namespace
