/*
 * Checks CCLabel from outside: how null-like input becomes text, how style and height decide the
 * frame and the wrapping, where vertical alignment puts the text, and how a link label reacts to
 * touches. Geometry checks compare the label's frame or text rect with an independent TextLayout
 * measurement. Drawing checks render the label into a bitmap and look for opaque pixels or compare
 * whole pictures. Link tests send touches through a test window and read the reports from a
 * recording delegate. One test changes the shared main screen bounds and must put them back,
 * because width-0 labels measure against them.
 */
#include "controls/CCLabel.h"
#include "controls/CCLabelDelegate.h"
#include "testsupport/Paths.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "ui/TextLayer.h"
#include "ui/TextLayout.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

// Under LeakSanitizer: fontconfig, pango and glib keep their caches for the
// life of the process; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its unmangled name, hence the C linkage. Each line
    // of the returned string is one pattern, matched against the frames of a leak's allocation
    // stack.
    return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libcairo\n";
}

namespace {

using ui::Rect;
namespace t = ui::testing;

// Mixes Chinese and Latin text so that wrapping is tried on both. It needs more than three lines
// at width 100, and two copies in a row are wider than the 600-point screen used below.
const std::string kLong =
    "网络连接错误 the quick brown fox jumps over the lazy dog again and again until the line has to wrap";

// Keeps the labels in the order of their taps, so a test can check both how many reports came and
// which label sent them. The pointers do not own the labels.
struct LinkLog : CCLabelDelegate {
    std::vector<CCLabel*> taps;
    void linkClickAction(CCLabel* label) override { taps.push_back(label); }
};

// Rows [first, last] of a label's drawing that hold dark (text) pixels.
std::pair<int, int> inkRows(ui::View& view) {
    // At scale 1.0 one pixel is one point, so the returned rows can be compared directly with
    // label coordinates.
    auto ctx = ui::GraphicsContext::createBitmap(view.bounds().size, 1.0);
    // Brings the view's origin to the bitmap's corner. The labels measured in these tests sit at
    // 0,0, where the shift is zero.
    ctx->translate(-view.frame().x(), -view.frame().y());
    view.drawHierarchy(*ctx);
    auto image = ctx->makeImage();
    // Both stay -1 when nothing was drawn. Callers check that first is not negative before they
    // trust the range.
    int first = -1, last = -1;
    // Rows are scanned from the top, so first is set once and last keeps moving down. One pixel
    // with alpha above 0.5 is enough to count a row; colour plays no part, which works because the
    // label's background is clear.
    for (int y = 0; y < image->pixelHeight(); ++y)
        for (int x = 0; x < image->pixelWidth(); ++x)
            if (image->pixel(x, y).alpha() > 0.5) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

// The same scan turned on its side: the outer loop walks the columns, so the result is the
// leftmost and rightmost column with ink, or {-1, -1} for an empty drawing.
std::pair<int, int> inkColumns(ui::View& view) {
    auto ctx = ui::GraphicsContext::createBitmap(view.bounds().size, 1.0);
    ctx->translate(-view.frame().x(), -view.frame().y());
    view.drawHierarchy(*ctx);
    auto image = ctx->makeImage();
    int first = -1, last = -1;
    for (int x = 0; x < image->pixelWidth(); ++x)
        for (int y = 0; y < image->pixelHeight(); ++y)
            if (image->pixel(x, y).alpha() > 0.5) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST(CCLabelTest, ServerNullsShowAsEmptyTextAndEverythingElseUnchanged) {
    struct Case {
        const char* name;
        // A function rather than a value, because the cases go through two different setters,
        // setText and setTextValue.
        std::function<void(CCLabel&)> set;
        std::string shown;
    };
    // Only a null and the exact string "<null>" turn into empty text. The match is case-sensitive
    // and needs the brackets, so "<NULL>" and "null" stay as they are. A JSON number is shown as
    // its digits: 12 becomes "12".
    const std::vector<Case> cases = {
        {"null object", [](CCLabel& l) { l.setText(nullptr); }, ""},
        {"<null>", [](CCLabel& l) { l.setText("<null>"); }, ""},
        {"empty", [](CCLabel& l) { l.setText(""); }, ""},
        {"null word", [](CCLabel& l) { l.setText("null"); }, "null"},
        {"<NULL> is a text", [](CCLabel& l) { l.setText("<NULL>"); }, "<NULL>"},
        {"json null", [](CCLabel& l) { l.setTextValue(nullptr); }, ""},
        {"json <null>", [](CCLabel& l) { l.setTextValue("<null>"); }, ""},
        {"json text", [](CCLabel& l) { l.setTextValue("单位"); }, "单位"},
        {"json number", [](CCLabel& l) { l.setTextValue(12); }, "12"},
    };
    for (const auto& c : cases) {
        CCLabel label(Rect(0, 0, 100, 25));
        // Starts from a non-empty text, so an empty result proves that the setter cleared the
        // label and did not just leave it untouched.
        label.setText("before");
        c.set(label);
        EXPECT_EQ(label.text(), c.shown) << c.name;
        EXPECT_EQ(label.frame(), Rect(0, 0, 100, 25)) << c.name;
        EXPECT_EQ(label.numberOfLines(), 0) << c.name;
    }
}

TEST(CCLabelTest, DefaultsAreArial14BlackOnClearMiddleAlignedStyleOne) {
    CCLabel label(Rect(1, 2, 3, 4));
    EXPECT_EQ(label.font(), ui::Font("Arial", 14));
    EXPECT_EQ(label.textColor(), ui::Color::blackColor());
    EXPECT_TRUE(label.backgroundColor().isClear());
    EXPECT_EQ(label.verticalAlignment(), 1);
    EXPECT_EQ(label.style(), 1);
    // The second constructor argument is the style; left out, it is 1.
    EXPECT_EQ(CCLabel(Rect(), 0).style(), 0);
    EXPECT_FALSE(label.isUserInteractionEnabled());
}

TEST(CCLabelTest, StyleDecidesWhetherTheFrameFollowsTheText) {
    t::TestWindow w;
    ui::Font font("Arial", 14);

    // Style 1 keeps the frame it was given, even for text that does not fit in it.
    CCLabel fixed(Rect(10, 20, 100, 25), 1);
    fixed.setText(kLong);
    EXPECT_EQ(fixed.frame(), Rect(10, 20, 100, 25));

    // Height 0: grows to the wrapped text, no wider than the frame.
    CCLabel grows(Rect(10, 20, 100, 0), 0);
    grows.setText(kLong);
    ui::Size wrapped = ui::TextLayout::measure(kLong, font, 100, 0);
    EXPECT_EQ(grows.frame().origin, (ui::Point{10, 20}));
    EXPECT_LE(grows.frame().width(), 100);
    EXPECT_GT(grows.frame().width(), 50);
    // At least, not exactly, the measured height: the label may round its size up.
    EXPECT_GE(grows.frame().height(), wrapped.height);
    EXPECT_GT(grows.frame().height(), 3 * font.lineHeight());

    // A non-zero height is the most it takes: whole lines within it.
    CCLabel capped(Rect(0, 0, 100, 40), 0);
    capped.setText(kLong);
    EXPECT_LE(capped.frame().height(), 40);
    EXPECT_GT(capped.frame().height(), 0);

    // Width 0: measured against the screen's width, on one line here.
    CCLabel zeroWidth(Rect(0, 0, 0, 0), 0);
    zeroWidth.setText("短文本 short");
    ui::Size one = ui::TextLayout::measure("短文本 short", font, 0, 1);
    // One point of tolerance leaves room for rounding to whole points.
    EXPECT_NEAR(zeroWidth.frame().width(), one.width, 1.0);
    EXPECT_NEAR(zeroWidth.frame().height(), one.height, 1.0);
    CCLabel zeroWidthLong(Rect(0, 0, 0, 0), 0);
    // Two copies cannot fit on one 320-point line, so the text wraps. A width above 250 shows that
    // the limit really was the screen and not something narrower.
    zeroWidthLong.setText(kLong + kLong);
    EXPECT_LE(zeroWidthLong.frame().width(), 320);
    EXPECT_GT(zeroWidthLong.frame().width(), 250);

    // The screen bounds are read while the text is being set, so they must be changed before
    // setText. They are restored right after it: the label's frame is already fixed by then, and
    // later tests rely on 320 by 480.
    ui::Screen::setMainBounds(Rect(0, 0, 600, 800));
    CCLabel wide(Rect(0, 0, 0, 0), 0);
    wide.setText(kLong + kLong);
    ui::Screen::setMainBounds(Rect(0, 0, 320, 480));
    EXPECT_GT(wide.frame().width(), 320);
    EXPECT_LE(wide.frame().width(), 600);

    // Empty text: nothing to measure, nothing to show.
    CCLabel empty(Rect(5, 5, 100, 0), 0);
    empty.setText(nullptr);
    EXPECT_EQ(empty.frame().origin, (ui::Point{5, 5}));
    EXPECT_LE(empty.frame().width(), 1);
}

TEST(CCLabelTest, VerticalAlignmentMovesTheTextRectAndTheDrawing) {
    t::TestWindow w;
    struct Case {
        int alignment;
        double expectedY;  // of a 100-high label with one line of height h: top, middle, bottom
    };
    CCLabel probe(Rect(0, 0, 200, 100));
    probe.setText("Ag 消防");
    // The qualified call skips CCLabel's own override and gives the base label's text height,
    // which the expected positions are built from.
    double h = probe.ui::Label::textRectForBounds(probe.bounds(), 0).height();
    ASSERT_GT(h, 10);
    // With h = 16 the middle would be at (100 - 16) / 2 = 42 and the bottom at 100 - 16 = 84.
    // Values other than 0, 1 and 2 are laid out as middle.
    const Case cases[] = {{0, 0}, {1, (100 - h) / 2}, {2, 100 - h}, {5, (100 - h) / 2}, {-1, (100 - h) / 2}};
    for (const auto& c : cases) {
        CCLabel label(Rect(0, 0, 200, 100));
        label.setText("Ag 消防");
        label.setVerticalAlignment(c.alignment);
        // The getter returns the value as it was set, even 5 or -1; the fallback to middle happens
        // only in the layout.
        EXPECT_EQ(label.verticalAlignment(), c.alignment);
        // The bounds start at y = 10 to show that the offset is added to their origin instead of
        // replacing it.
        Rect r = label.textRectForBounds(Rect(0, 10, 200, 100), 0);
        EXPECT_NEAR(r.y(), 10 + c.expectedY, 1e-9) << c.alignment;
        EXPECT_NEAR(r.height(), h, 1e-9);
        EXPECT_EQ(r.x(), 0);
    }

    // What is drawn: at the top, in the middle, at the bottom.
    std::vector<std::pair<int, int>> rows;
    // The position in this list is the index into rows below: rows[3] belongs to alignment 5,
    // which must draw exactly like rows[1], the middle.
    for (int a : {0, 1, 2, 5}) {
        CCLabel label(Rect(0, 0, 200, 100));
        label.setText("Ag 消防");
        label.setVerticalAlignment(a);
        rows.push_back(inkRows(label));
        ASSERT_GE(rows.back().first, 0) << a;
    }
    EXPECT_LT(rows[0].first, 10);
    EXPECT_GT(rows[2].second, 88);
    // Margins of 20 rows are far larger than differences between glyph shapes, so the order top,
    // middle, bottom does not depend on the font in use.
    EXPECT_GT(rows[1].first, rows[0].first + 20);
    EXPECT_LT(rows[1].second, rows[2].second - 20);
    EXPECT_EQ(rows[3], rows[1]);
}

TEST(CCLabelTest, CentredTextStaysCentredWhateverTheVerticalAlignment) {
    t::TestWindow w;
    for (int a : {0, 1, 2}) {
        CCLabel label(Rect(0, 0, 200, 60));
        label.setTextAlignment(ui::TextAlignment::Center);
        label.setVerticalAlignment(a);
        label.setText("消防");
        auto [first, last] = inkColumns(label);
        ASSERT_GE(first, 0);
        // The middle of the ink should be the middle of the 200-point label. Glyphs have uneven
        // space at their sides, hence the 3 points of tolerance.
        EXPECT_NEAR((first + last) / 2.0, 100, 3) << a;
    }
}

// A label no higher than one line shows its text on that line: wrapped, the
// rest of it (a phone number after its caption) would lie below the label's
// bottom and never show. It draws as a one-line label cut at its tail does;
// a label two lines high still wraps.
TEST(CCLabelTest, AOneLineLabelShowsItsTextOnThatLineCutWithAnEllipsis) {
    struct Case {
        const char* text;
        double width, height;
        bool oneLine;  // drawn as a one-line label
    } cases[] = {
        {"作业员编号：13800000000", 160, 20, true},        // wraps before the number
        {"任务说明：按维保合同检查维护消防设施和喷淋系统", 160, 20, true},  // cut with an ellipsis
        {"作业员：张伟", 160, 20, true},                   // fits as it is
        {"作业员编号：13800000000", 160, 40, false},       // two lines high: wraps
    };
    // Renders at two pixels per point, so that small differences between the two labels also show.
    auto picture = [](ui::Label& l) {
        auto ctx = ui::GraphicsContext::createBitmap(l.bounds().size, 2.0);
        l.drawHierarchy(*ctx);
        return ctx->makeImage();
    };
    // Exact comparison, pixel by pixel. The sizes are compared first, which also keeps the
    // coordinates valid for both images.
    auto same = [](const ui::Image& a, const ui::Image& b) {
        if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
        for (int y = 0; y < a.pixelHeight(); ++y)
            for (int x = 0; x < a.pixelWidth(); ++x)
                if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
        return true;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CCLabel label(Rect(0, 0, c.width, c.height));
        label.setText(c.text);
        // The reference is a plain label with the same font, colour and size, limited to one line
        // with tail truncation. Any difference between the pictures then comes from the layout.
        ui::Label line(Rect(0, 0, c.width, c.height));
        line.setFont(label.font());
        line.setTextColor(label.textColor());
        line.setNumberOfLines(1);
        line.setLineBreakMode(ui::LineBreakMode::TruncateTail);
        line.setText(c.text);
        // The 40-high case must differ from the reference: there the number goes on to a second
        // line.
        EXPECT_EQ(same(*picture(label), *picture(line)), c.oneLine);
        // The text rect the label aligns by is the one line's.
        if (c.oneLine) {
            EXPECT_LT(label.textRectForBounds(label.bounds(), 0).height(), label.font().lineHeight() + 0.5);
        }
    }
    // The phone number shows: the ink reaches past the caption's width.
    CCLabel number(Rect(0, 0, 160, 20));
    number.setText("作业员编号：13800000000");
    // Measured on one line without a width limit, this is where the caption ends and the digits
    // begin.
    const double caption = ui::TextLayout::measure("作业员编号：", number.font(), 0, 1, ui::LineBreakMode::Clip).width;
    // Ink 40 points past the caption can only come from the digits. If the text wrapped before the
    // number, the first line would end at the caption.
    EXPECT_GT(inkColumns(number).second, caption + 40);
    auto rows = inkRows(number);
    EXPECT_GE(rows.first, 0);
    EXPECT_LT(rows.second, 20);
}

TEST(CCLabelTest, LinkTextSizesTheLabelAndReusesItsLayer) {
    t::TestWindow w;
    auto label = std::make_shared<CCLabel>(Rect(30, 40, 10, 10));
    // The text layer does not exist until the first link text is set.
    EXPECT_EQ(label->linkTextLayer(), nullptr);
    label->setLinkText("请选择");
    ui::TextLayer* layer = label->linkTextLayer();
    ASSERT_NE(layer, nullptr);
    // The label starts at 10 by 10, so matching this size shows that setLinkText resizes it to the
    // text, measured against the screen's width of 320.
    ui::Size s = ui::TextLayout::measure("请选择", ui::Font("Arial", 14), 320, 0);
    EXPECT_EQ(label->frame().origin, (ui::Point{30, 40}));
    EXPECT_NEAR(label->frame().width(), s.width, 1.0);
    EXPECT_NEAR(label->frame().height(), s.height, 1.0);
    EXPECT_EQ(layer->string(), "请选择");
    EXPECT_EQ(layer->foregroundColor(), ui::Color::blueColor());
    EXPECT_EQ(layer->fontSize(), 14);
    EXPECT_EQ(layer->contentsScale(), 2.0);
    EXPECT_EQ(layer->frame(), label->bounds());
    // Setting a link text also turns on touches, which are off in a new label.
    EXPECT_TRUE(label->isUserInteractionEnabled());
    EXPECT_EQ(label->getLinkText(), "请选择");

    label->setLinkText("一个更长的链接文字 with more words");
    // The same pointer and a single sublayer prove that a second text updates the existing layer.
    // Adding another one would leave the old text drawn underneath.
    EXPECT_EQ(label->linkTextLayer(), layer);
    EXPECT_EQ(label->layer().sublayers().size(), 1u);
    EXPECT_GT(label->frame().width(), s.width);
    EXPECT_EQ(layer->frame(), label->bounds());

    label->setLinkText("<null>");
    // Link text goes through the same rule for "<null>" as plain text. The layer stays and only
    // its string is emptied.
    EXPECT_EQ(label->getLinkText(), "");
    EXPECT_EQ(layer->string(), "");
}

TEST(CCLabelTest, LinkTapsReportOnlyWhenReleasedInside) {
    t::TestWindow w;
    auto label = std::make_shared<CCLabel>(Rect(50, 100, 10, 10));
    label->setTag(4);
    // Must come before the centre is taken below, since it changes the label's size.
    label->setLinkText("选择单位");
    w->addSubview(label);
    LinkLog log;
    label->setDelegate(&log);

    EXPECT_TRUE(t::tap(label.get()));
    ASSERT_EQ(log.taps.size(), 1u);
    EXPECT_EQ(log.taps[0], label.get());
    EXPECT_EQ(log.taps[0]->tag(), 4);
    EXPECT_TRUE(label->linkTextLayer()->backgroundColor().isClear());

    // Pressed: highlighted; leaving the label takes the highlight away; released outside: nothing.
    ui::Point c = label->center();
    w->touchBegan(c);
    EXPECT_EQ(label->linkTextLayer()->backgroundColor(), CCLabel::kLinkHighlight);
    // Three points down is still inside the label, so the highlight stays.
    w->touchMoved({c.x, c.y + 3});
    EXPECT_EQ(label->linkTextLayer()->backgroundColor(), CCLabel::kLinkHighlight);
    w->touchMoved({c.x + 200, c.y + 150});
    EXPECT_TRUE(label->linkTextLayer()->backgroundColor().isClear());
    w->touchEnded({c.x + 200, c.y + 150});
    // Still the one report from the tap above; releasing outside adds none.
    EXPECT_EQ(log.taps.size(), 1u);
    EXPECT_TRUE(label->linkTextLayer()->backgroundColor().isClear());

    t::touchAndLeave(label.get());
    EXPECT_EQ(log.taps.size(), 1u);

    // A cancelled touch leaves no highlight either.
    w->touchBegan(c);
    w->touchCancelled();
    EXPECT_TRUE(label->linkTextLayer()->backgroundColor().isClear());
    EXPECT_EQ(log.taps.size(), 1u);

    // Without a delegate it still highlights and reports nothing.
    label->setDelegate(nullptr);
    w->touchBegan(c);
    EXPECT_EQ(label->linkTextLayer()->backgroundColor(), CCLabel::kLinkHighlight);
    w->touchEnded(c);
    EXPECT_TRUE(label->linkTextLayer()->backgroundColor().isClear());

    // The delegate's default operation does nothing.
    CCLabelDelegate plain;
    label->setDelegate(&plain);
    EXPECT_TRUE(t::tap(label.get()));
    t::writeShot(*label, "cclabel-link", 2.0, testsupport::shotsDir());
}

TEST(CCLabelTest, PlainLabelWithoutLinkTakesNoTouches) {
    t::TestWindow w;
    auto label = std::make_shared<CCLabel>(Rect(0, 0, 100, 30));
    label->setText("text");
    w->addSubview(label);
    // No link text was set, so user interaction is still off and the tap finds no taker.
    EXPECT_FALSE(t::tap(label.get()));
}

}  // namespace
