/*
 * Drives the interface controls as a person would and checks what they show and report. Each test
 * makes its own test window, adds controls to it, acts on them with the driver's taps, drags and
 * typed text, then compares their state with the expected values. Delegates and actions write to a
 * log or a counter, so the order and number of reports are checked as well as the outcome.
 * Deferred work, such as a spring-back's end, a page load or a decoded picture, is reached by
 * advancing time or pumping before the check. The photo picker tests also set static source
 * directories and hold the shared decoder, which must be released before decoded pictures can
 * arrive.
 */
#include "os/RunLoop.h"
#include "ui/ActionSheet.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/DatePicker.h"
#include "ui/GraphicsContext.h"
#include "ui/ImageDecoder.h"
#include "ui/ImagePickerController.h"
#include "ui/Screen.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/PickerView.h"
#include "ui/ScrollView.h"
#include "ui/Snapshot.h"
#include "ui/SegmentedControl.h"
#include "ui/Switch.h"
#include "ui/TextField.h"
#include "ui/TextLayout.h"
#include "ui/TextView.h"
#include "ui/WebView.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"
#include "testsupport/Paths.h"
#include "testsupport/PictureFiles.h"
#include "ui/AlertView.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;
namespace t = ui::testing;
using Log = std::vector<std::string>;

// Writes scroll view callbacks down as text so a test can compare a whole sequence at once. It
// also owns the view to zoom, which the scroll view gets only as a raw pointer; while zoomed is
// unset, that pointer is null.
struct ScrollLog : ScrollViewDelegate {
    Log log;
    std::shared_ptr<View> zoomed;
    void scrollViewWillBeginDragging(ScrollView*) override { log.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging(ScrollView*, bool decelerate) override {
        log.push_back(decelerate ? "didEndDragging+decelerate" : "didEndDragging");
    }
    void scrollViewDidEndDecelerating(ScrollView*) override { log.push_back("didEndDecelerating"); }
    void scrollViewDidScroll(ScrollView*) override {
        // One movement may report any number of scroll steps, so a run of them is kept as one
        // entry. A scroll after some other entry is logged again, which is how the spring-back
        // after a drag shows up as a second didScroll.
        if (log.empty() || log.back() != "didScroll") log.push_back("didScroll");
    }
    View* viewForZoomingInScrollView(ScrollView*) override { return zoomed.get(); }
    void scrollViewDidZoom(ScrollView*) override { log.push_back("didZoom"); }
};

TEST(UiControlsTest, ScrollViewDragsBouncesAndReportsToItsDelegate) {
    t::TestWindow w;
    auto sv = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    sv->setContentSize({320, 1000});
    ScrollLog d;
    sv->setDelegate(&d);
    w->addSubview(sv);

    t::scrollBy(sv.get(), 100);
    // The content is 1000 high in a view of 400, so the offset can rest anywhere from 0 to 600. A
    // slow drag within that range ends where it was let go, without a decelerate phase.
    EXPECT_EQ(sv->contentOffset().y, 100);
    EXPECT_EQ(d.log, (Log{"willBeginDragging", "didScroll", "didEndDragging"}));

    // Past the end it moves half as far and springs back when let go.
    d.log.clear();
    t::scrollBy(sv.get(), 600);  // 500 to the end, 100 beyond
    EXPECT_EQ(d.log, (Log{"willBeginDragging", "didScroll", "didEndDragging+decelerate", "didScroll"}));
    // The offset is back at 600 before any time passes, while didEndDecelerating is not yet in the
    // log compared above. It comes only once the clock is advanced, so a delegate that waits for
    // rest must wait for that call.
    EXPECT_EQ(sv->contentOffset().y, 600);
    t::advance(0.3);
    EXPECT_EQ(d.log.back(), "didEndDecelerating");

    // Without bouncing, the drag stops at the edge: 600 - 1000 would be -400, and the offset is
    // held at 0.
    sv->setBounces(false);
    t::scrollBy(sv.get(), -1000);
    EXPECT_EQ(sv->contentOffset().y, 0);

    // Content narrower than the view does not scroll sideways.
    t::drag(sv.get(), {200, 200}, {50, 200});
    EXPECT_EQ(sv->contentOffset().x, 0);
}

TEST(UiControlsTest, APagingScrollViewRestsOnWholePages) {
    t::TestWindow w;
    auto sv = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    sv->setContentSize({320 * 4, 400});
    sv->setPagingEnabled(true);
    w->addSubview(sv);
    t::drag(sv.get(), {300, 200}, {100, 200});  // 200 of 320: next page
    t::advance(0.3);
    // Letting go at offset 200 is 0.625 of a page, so the view goes on to page 1 at 320. The next
    // drag leaves it at 320 - 50 = 270, about 0.84 of a page, so it returns to 320. Time is
    // advanced before each check to let the movement finish.
    EXPECT_EQ(sv->contentOffset().x, 320);
    t::drag(sv.get(), {100, 200}, {150, 200});  // a little back: stays
    t::advance(0.3);
    EXPECT_EQ(sv->contentOffset().x, 320);
    // A scroll asked for by code moves just far enough to show the rectangle and is not rounded to
    // a page. The rectangle ends at x = 1100, so its right edge meets the view's right edge at
    // offset 780, between pages 2 and 3.
    sv->scrollRectToVisible(Rect(1000, 0, 100, 100), false);
    EXPECT_EQ(sv->contentOffset().x, 1100 - 320);
}

TEST(UiControlsTest, ScrollViewZoomsItsViewWithinTheLimits) {
    t::TestWindow w;
    auto sv = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    ScrollLog d;
    d.zoomed = std::make_shared<ImageView>(Rect(0, 0, 320, 400));
    sv->addSubview(d.zoomed);
    // The delegate names the view to zoom, so both the delegate and its view are in place before
    // the scale is set.
    sv->setDelegate(&d);
    sv->setMinimumZoomScale(1);
    sv->setMaximumZoomScale(3);
    w->addSubview(sv);
    sv->setZoomScale(2);
    EXPECT_EQ(sv->zoomScale(), 2);
    EXPECT_EQ(sv->contentSize(), (Size{640, 800}));
    // The zoomed view's bounds are converted to the scroll view's coordinates, which shows the
    // size it takes up there: 320 x 400 at scale 2 gives 640 x 800, the same as the content size.
    EXPECT_EQ(d.zoomed->convertRectToView(d.zoomed->bounds(), sv.get()), Rect(0, 0, 640, 800));
    EXPECT_EQ(d.log.back(), "didZoom");
    // A scale beyond the maximum is cut to it, so 10 becomes 3. The content is then far taller
    // than the view, which leaves room for the scroll by 300 that follows.
    sv->setZoomScale(10);
    EXPECT_EQ(sv->zoomScale(), 3);
    t::scrollBy(sv.get(), 300);
    EXPECT_EQ(sv->contentOffset().y, 300);
}

TEST(UiControlsTest, TextFieldClearButtonSecureEntryAndEditingEvents) {
    t::TestWindow w;
    auto f = std::make_shared<TextField>(Rect(10, 10, 200, 30));
    f->setClearButtonMode(TextField::ViewMode::WhileEditing);
    f->setSecureTextEntry(true);
    f->setReturnKeyType(TextField::ReturnKeyType::Done);
    w->addSubview(f);
    Log events;
    f->addTarget(nullptr, [&](Control*) { events.push_back("begin"); }, ControlEvent::EditingDidBegin);
    f->addTarget(nullptr, [&](Control*) { events.push_back("changed"); }, ControlEvent::EditingChanged);
    // Return does not end editing by itself in this test; the handler gives up first responder.
    // Because it logs before it resigns, "exit" stands ahead of the "end" that resigning causes.
    f->addTarget(nullptr, [&](Control* c) {
        events.push_back("exit");
        c->resignFirstResponder();
    }, ControlEvent::EditingDidEndOnExit);
    f->addTarget(nullptr, [&](Control*) { events.push_back("end"); }, ControlEvent::EditingDidEnd);
    t::typeText(f.get(), "pw");
    EXPECT_TRUE(f->isClearButtonShown());
    // Secure entry affects only what is drawn: the driver still reads the real letters.
    EXPECT_EQ(t::textOf(f.get()), "pw");
    // The clear button's rectangle is in the field's own coordinates, the same ones the tap uses,
    // so its middle can be passed on as it is.
    Rect clear = f->clearButtonRectForBounds(f->bounds());
    t::tap(f.get(), {clear.midX(), clear.midY()});
    EXPECT_EQ(f->text(), "");
    t::pressReturn();
    // Three changes are expected: one for each typed letter and one for the clear button. Clearing
    // sends no "end", so the field is still being edited when Return is pressed.
    EXPECT_EQ(events, (Log{"begin", "changed", "changed", "changed", "exit", "end"}));
    // A second field taking the keyboard ends the first one's editing.
    auto g = std::make_shared<TextField>(Rect(10, 50, 200, 30));
    w->addSubview(g);
    t::tap(f.get());
    t::tap(g.get());
    EXPECT_FALSE(f->isEditing());
    EXPECT_TRUE(g->isEditing());
    // Leaving the window ends editing too.
    g->removeFromSuperview();
    // The local pointer keeps the field alive after it leaves the window, so it can still be
    // asked. First responder must be null afterwards, or later key presses would go to a field
    // that is no longer shown.
    EXPECT_FALSE(g->isEditing());
    EXPECT_EQ(Responder::firstResponder(), nullptr);
}

TEST(UiControlsTest, TextViewAsksItsDelegateAndTakesNewLines) {
    t::TestWindow w;
    struct D : TextViewDelegate {
        Log log;
        bool textViewShouldChangeTextInRange(TextView* tv, Range r, const std::string& s) override {
            // The entry is written before the new line is handled, since resigning calls
            // textViewDidEndEditing at once and "end" must come after "2:\n" in the log.
            log.push_back(std::to_string(r.location) + ":" + s);
            if (s == "\n") {
                tv->resignFirstResponder();
                // Refusing the change keeps the new line out of the text, which lets Return serve
                // as a Done key.
                return false;
            }
            return true;
        }
        void textViewDidEndEditing(TextView*) override { log.push_back("end"); }
    } d;
    auto tv = std::make_shared<TextView>(Rect(0, 0, 200, 100));
    tv->setDelegate(&d);
    w->addSubview(tv);
    t::typeText(tv.get(), "情况");
    t::pressReturn();
    EXPECT_EQ(tv->text(), "情况");
    // The location counts characters, not bytes: the second letter is asked about at 1, although
    // the first takes three bytes in UTF-8.
    EXPECT_EQ(d.log, (Log{"0:情", "1:况", "2:\n", "end"}));
}

TEST(UiControlsTest, SwitchSegmentsAndSpinnerRespondToTaps) {
    t::TestWindow w;
    auto sw = std::make_shared<Switch>(Rect(10, 10, 0, 0));
    w->addSubview(sw);
    int changes = 0;
    sw->addTarget(nullptr, [&](Control*) { ++changes; }, ControlEvent::ValueChanged);
    t::tap(sw.get());
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(changes, 1);
    // Only a person's tap sends ValueChanged. Setting the switch from code leaves the count at 1,
    // so a handler that sets the switch does not call itself again.
    sw->setOn(false);
    EXPECT_EQ(changes, 1);

    auto seg = std::make_shared<SegmentedControl>(Rect(10, 60, 300, 30), std::vector<std::string>{"一月", "半年", "一年"});
    w->addSubview(seg);
    EXPECT_EQ(seg->selectedSegmentIndex(), SegmentedControl::NoSegment);
    // Three segments share 300 points, 100 each, so x = 250 falls in the one at index 2.
    t::tap(seg.get(), {250, 15});
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    seg->insertSegmentWithTitle("全部", 0);
    // The selection stays with its segment and not with its number: a new segment at 0 moves the
    // chosen one from 2 to 3.
    EXPECT_EQ(seg->selectedSegmentIndex(), 3);
    EXPECT_EQ(seg->titleForSegmentAtIndex(0), "全部");

    ActivityIndicatorView spinner(ActivityIndicatorView::Style::Gray);
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_FALSE(spinner.isHidden());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
}

TEST(UiControlsTest, PickerTellsItsDelegateWhatAPersonPicked) {
    t::TestWindow w;
    struct Areas : PickerViewDataSource, PickerViewDelegate {
        std::vector<std::vector<std::string>> items{{"广州", "深圳", "东莞"}, {"天河区", "越秀区"}};
        Log picks;
        int numberOfComponentsInPickerView(PickerView*) override { return 2; }
        int numberOfRowsInComponent(PickerView*, int c) override { return static_cast<int>(items[c].size()); }
        std::string titleForRow(PickerView*, int r, int c) override { return items[c][r]; }
        // The picker must have taken on the new row before it tells the delegate. If it still
        // reported the old one, "?" would be logged and the comparison of picks would fail.
        void didSelectRow(PickerView* p, int r, int c) override { picks.push_back(p->selectedRowInComponent(c) == r ? items[c][r] : "?"); }
    } areas;
    auto picker = std::make_shared<PickerView>(Rect(0, 200, 320, 216));
    picker->setDataSource(&areas);
    picker->setDelegate(&areas);
    w->addSubview(picker);
    // Selecting from code turns the wheel to row 1 without telling the delegate. It also sets the
    // start for the tap below, which goes from row 1 to row 2.
    picker->selectRow(1, 0);
    EXPECT_TRUE(areas.picks.empty());
    // A tap one row below the middle of the first wheel.
    t::tap(picker.get(), {60, 108 + PickerView::kRowHeight});
    EXPECT_EQ(areas.picks, Log{"东莞"});
    // Dragging the wheel down by two rows goes back two rows (stopping at the first).
    t::drag(picker.get(), {60, 108}, {60, 108 + 3 * PickerView::kRowHeight});
    // The drag is three rows long and starts from row 2, which would lead to row -1; the wheel is
    // held at row 0.
    EXPECT_EQ(areas.picks.back(), "广州");
    // A row past the end is cut to the last one, here 1 of two rows. A component with no rows at
    // all has no selection and reports -1, so callers must check before they use the number as an
    // index.
    picker->selectRow(99, 1);
    EXPECT_EQ(picker->selectedRowInComponent(1), 1);
    areas.items[1].clear();
    picker->reloadAllComponents();
    EXPECT_EQ(picker->selectedRowInComponent(1), -1);
}

// 12 December 2026, 10:05 local time.
DatePicker::Date dec12At1005() {
    std::tm tm{};
    // The C calendar structure counts years from 1900 and months from 0, so 2026 is stored as 126
    // and December as 11.
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 12;
    tm.tm_hour = 10;
    tm.tm_min = 5;
    // A negative value lets mktime work out whether summer time applies on that day, so the result
    // is 10:05 on the local clock in whichever zone the test runs.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(UiControlsTest, DatePickerShowsTheDateInItsModeAndStepsOnTaps) {
    t::TestWindow w;
    auto date = dec12At1005();
    auto picker = std::make_shared<DatePicker>();
    picker->setDatePickerMode(DatePicker::Mode::Date);
    picker->setDate(date);
    EXPECT_EQ(picker->selectedTexts(), (std::vector<std::string>{"2026年", "12月", "12日"}));
    picker->setDatePickerMode(DatePicker::Mode::DateAndTime);
    EXPECT_EQ(picker->selectedTexts(), (std::vector<std::string>{"12月12日 周六", "10", "05"}));
    w->addSubview(picker);
    int changes = 0;
    picker->addTarget(nullptr, [&](Control*) { ++changes; }, ControlEvent::ValueChanged);
    t::tap(picker.get(), {270, 160});  // the minute wheel, below the middle
    EXPECT_EQ(picker->selectedTexts()[2], "06");
    EXPECT_EQ(changes, 1);
    // The tap above left the picker at 10:06, one minute past the new maximum, so setting the
    // limit pulls the date back to 10:05. The tap on the day wheel then asks for the next day,
    // which is also past the limit, and the date stays.
    picker->setMaximumDate(date);
    EXPECT_EQ(picker->date(), date);
    t::tap(picker.get(), {50, 160});
    EXPECT_EQ(picker->date(), date);
}

// Every value a date-time picker shows fits its wheel: the day wheel
// ("12月14日 周一") is no longer cut to "12月14...".
TEST(UiControlsTest, EachDatePickerWheelIsAsWideAsItsWidestValue) {
    t::TestWindow w;
    auto picker = std::make_shared<DatePicker>(Rect(0, 100, 320, 216));
    w->addSubview(picker);
    const Font font = Font::systemFontOfSize(20);  // the wheels' font
    for (auto mode : {DatePicker::Mode::DateAndTime, DatePicker::Mode::Date, DatePicker::Mode::Time}) {
        picker->setDatePickerMode(mode);
        auto widths = picker->columnWidths();
        ASSERT_EQ(widths.size(), picker->selectedTexts().size());
        double sum = 0;
        for (double cw : widths) sum += cw;
        // The wheels share out the picker's whole width, so a wider day wheel takes its room from
        // the others. The small tolerance allows for rounding in the division.
        EXPECT_NEAR(sum, 320, 0.01);
        // Every day of the year's last month (every weekday, the widest months
        // and days), every hour and minute.
        auto day = dec12At1005() - std::chrono::hours(24 * 11);
        // The start is eleven days before the 12th, so the 31 passes run from 1 to 31 December.
        for (int d = 0; d < 31; ++d, day += std::chrono::hours(24)) {
            picker->setDate(day);
            auto texts = picker->selectedTexts();
            // Each text must leave at least 4 points of its wheel free: one that measures 60
            // points needs a wheel of 64 or more.
            for (std::size_t c = 0; c < texts.size(); ++c)
                EXPECT_LE(TextLayout::measure(texts[c], font, 0, 1).width, widths[c] - 4) << texts[c];
        }
    }
    picker->setDatePickerMode(DatePicker::Mode::DateAndTime);
    picker->setDate(dec12At1005() + std::chrono::hours(48));
    EXPECT_EQ(picker->selectedTexts()[0], "12月14日 周一");
    t::writeShot(w.window(), "ui_date_picker_date_and_time", 2.0, testsupport::shotsDir());
}

// A single-line field follows its caret: typed past its width the text moves
// left so that its end shows, and back as letters are deleted.
TEST(UiControlsTest, ATextFieldScrollsItsTextSoTheCaretStaysInView) {
    t::TestWindow w;
    auto field = std::make_shared<TextField>(Rect(10, 10, 120, 30));
    field->setBorderStyle(TextField::BorderStyle::RoundedRect);
    w->addSubview(field);
    auto fieldPixels = [&] {
        auto shot = Snapshot::image(w.window(), 1.0);
        std::vector<Color> out;
        // The field covers x 10 to 130 and y 10 to 40. Reading starts and stops 2 points inside
        // that, which leaves out its outermost edge. At scale 1 a point is one pixel, so the
        // window's coordinates serve as pixel positions.
        for (int y = 12; y < 38; ++y)
            for (int x = 12; x < 128; ++x) out.push_back(shot->pixel(x, y));
        return out;
    };
    ASSERT_TRUE(t::typeText(field.get(), "1380013"));
    EXPECT_EQ(field->textScrollOffset(), 0);
    const auto shortText = fieldPixels();
    ASSERT_TRUE(t::typeText(field.get(), "8000013800"));
    EXPECT_GT(field->textScrollOffset(), 0);
    auto before = fieldPixels();
    ASSERT_TRUE(t::typeText(field.get(), "9"));
    EXPECT_NE(fieldPixels(), before) << "the typed letter shows";
    t::writeShot(w.window(), "ui_text_field_follows_the_caret", 2.0, testsupport::shotsDir());
    // Its end lies in the field, the caret after it.
    const Rect r = field->editingRectForBounds(field->bounds());
    const double wide = TextLayout::measure(field->text(), field->font(), 0, 1, LineBreakMode::Clip).width;
    // Text width less the scroll offset is where the text's end lies within the editing area. It
    // may not pass the right edge, and may stop at most 4 points short of it, so the text is moved
    // no further than the caret needs.
    EXPECT_LE(wide - field->textScrollOffset(), r.width());
    EXPECT_GE(wide - field->textScrollOffset(), r.width() - 4);
    // Deleted back to what fits: where it was, unmoved.
    for (int i = 0; i < 11; ++i) field->deleteBackward();
    // The field held 7 + 10 + 1 = 18 letters, and eleven deletions leave the first 7. Offset and
    // pixels must both equal those taken at that length, so no leftover shift remains.
    EXPECT_EQ(field->text(), "1380013");
    EXPECT_EQ(field->textScrollOffset(), 0);
    EXPECT_EQ(fieldPixels(), shortText);
    // Done editing, a long text shows from its start.
    ASSERT_TRUE(t::typeText(field.get(), "80000138009"));
    field->resignFirstResponder();
    EXPECT_EQ(field->textScrollOffset(), 0);
}

TEST(UiControlsTest, ADragTurnsADatePickerWheelByItsLengthInItsDirection) {
    t::TestWindow w;
    auto date = dec12At1005();
    auto picker = std::make_shared<DatePicker>(Rect(0, 100, 320, 216));
    picker->setDatePickerMode(DatePicker::Mode::Date);
    picker->setDate(date);
    w->addSubview(picker);
    int changes = 0;
    picker->addTarget(nullptr, [&](Control*) { ++changes; }, ControlEvent::ValueChanged);
    const double row = DatePicker::kRowHeight;
    // x chooses the wheel, from is where the finger goes down, and rows is the signed length in
    // rows, where down is positive and leads to earlier values. The picker is not reset between
    // cases, so their order matters: one month after December 2026 carries into 2027, and the year
    // case counts from there, 2027 - 2 = 2025.
    struct Case {
        double x, from, rows;
        std::vector<std::string> shown;
    } cases[] = {
        {270, 60, 3, {"2026年", "12月", "9日"}},    // down three rows: three days earlier
        {270, 150, -5, {"2026年", "12月", "14日"}},  // up five: five days later
        {160, 60, -1, {"2027年", "1月", "14日"}},    // the month wheel: December + 1
        {50, 20, 2, {"2025年", "1月", "14日"}},      // the year wheel, two down
        {270, 108, 0.2, {"2025年", "1月", "14日"}},  // a twitch on the middle row moves nothing
    };
    int expected = 0;
    for (const auto& c : cases) {
        // Begun anywhere on the wheel, ended anywhere (a long drag leaves the
        // picker far behind): only the length and direction count.
        t::drag(picker.get(), {c.x, c.from}, {c.x, c.from + c.rows * row}, 12);
        // A drag of less than half a row settles back on the row it began on and sends no change,
        // so the case of 0.2 rows adds nothing to the count.
        if (c.rows >= 0.5 || c.rows <= -0.5) ++expected;
        EXPECT_EQ(picker->selectedTexts(), c.shown) << c.x << " " << c.rows;
        EXPECT_EQ(changes, expected) << c.x << " " << c.rows;
    }
    // While the finger moves the wheel follows; lifted, it sends one change.
    Window& win = w.window();
    // Touches go straight to the window here, so the point is first converted from the picker's
    // coordinates to the window's.
    Point at = picker->convertPointToView({270, 100}, nullptr);
    win.touchBegan(at);
    win.touchMoved({at.x, at.y + 2 * row});
    EXPECT_EQ(picker->selectedTexts()[2], "12日");
    win.touchMoved({at.x, at.y + 4 * row});
    // The turn is measured from where the finger went down, not from the last move: the 14th less
    // four rows is the 10th. The changes count stays put until the finger lifts.
    EXPECT_EQ(picker->selectedTexts()[2], "10日");
    EXPECT_EQ(changes, expected);
    win.touchEnded({at.x, at.y + 4 * row});
    EXPECT_EQ(changes, expected + 1);
    // A tap two rows above the middle turns two rows back.
    t::tap(picker.get(), {270, 108 - 2 * row});
    EXPECT_EQ(picker->selectedTexts()[2], "8日");
}

TEST(UiControlsTest, WebViewKeepsItsHtmlAndReportsFinishOrFailure) {
    t::TestWindow w;
    struct D : WebViewDelegate {
        Log log;
        void webViewDidStartLoad(WebView*) override { log.push_back("start"); }
        void webViewDidFinishLoad(WebView*) override { log.push_back("finish"); }
        void didFailLoadWithError(WebView*, const std::string& e) override { log.push_back("fail"); }
    } d;
    auto web = std::make_shared<WebView>(Rect(0, 0, 320, 400));
    web->setDelegate(&d);
    w->addSubview(web);
    std::string html = "<html><body><p>关于开展消防&nbsp;检查的通知</p><br>各单位：<script>x()</script>请于周五前完成。</body></html>";
    web->loadHTMLString(html, "");
    // Loading only begins once the run loop turns, so right after the call nothing has been
    // reported although isLoading is already true. A delegate therefore is not called from inside
    // loadHTMLString.
    EXPECT_TRUE(d.log.empty());
    EXPECT_TRUE(web->isLoading());
    t::pump();
    EXPECT_EQ(d.log, (Log{"start", "finish"}));
    EXPECT_EQ(web->html(), html);
    // The entity becomes a plain space, the script's content is dropped, and the end of the
    // paragraph and the break each give a new line, which together make the empty line.
    EXPECT_EQ(WebView::plainText(html), "关于开展消防 检查的通知\n\n各单位：请于周五前完成。");
    d.log.clear();
    // The request goes to a port on this machine where no server is expected, so the load fails
    // after its start without needing an outside network.
    web->loadRequest("http://127.0.0.1:1/page");
    t::pump();
    EXPECT_EQ(d.log, (Log{"start", "fail"}));
    // A load replaced before it finished reports nothing.
    d.log.clear();
    web->loadHTMLString("<p>a</p>");
    web->loadHTMLString("<p>b</p>");
    t::pump();
    EXPECT_EQ(d.log, (Log{"start", "finish"}));
}

TEST(UiControlsTest, ActionSheetNumbersItsButtonsDestructiveFirstCancelLast) {
    t::TestWindow w;
    struct D : ActionSheetDelegate {
        std::vector<int> clicked;
        void clickedButtonAtIndex(ActionSheet*, int i) override { clicked.push_back(i); }
    } d;
    auto sheet = std::make_shared<ActionSheet>("选择图片", &d, "取消", "删除", std::vector<std::string>{"拍照", "从相册选择"});
    // Numbers follow the order on the sheet and not the constructor's arguments: destructive 0,
    // the others 1 and 2, cancel 3. A delegate that tells buttons apart by index must use these,
    // as the tap on the first ordinary button shows by reporting 1.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "从相册选择");
    sheet->showInView(&w.window());
    ASSERT_EQ(t::visibleActionSheet(), sheet.get());
    t::writeShot(w.window(), "ui_action_sheet", 2.0, testsupport::shotsDir());
    ASSERT_TRUE(t::tapActionSheetButton("拍照"));
    EXPECT_EQ(d.clicked, std::vector<int>{1});
    EXPECT_EQ(t::visibleActionSheet(), nullptr);
}

TEST(UiControlsTest, ThePhotoPickersHandBackAPictureFromTheirFolder) {
    t::TestWindow w;
    // The process id in the name keeps test runs at the same time from sharing a folder and
    // deleting each other's pictures.
    auto dir = std::filesystem::temp_directory_path() / ("ui-photos-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 3; ++i) {
        auto ctx = GraphicsContext::createBitmap({40, 30}, 1, true);
        ctx->setFillColor(Color(i / 2.0, 0.2, 1 - i / 2.0, 1));
        ctx->fillRect(Rect(0, 0, 40, 30));
        ctx->makeImage()->writePng((dir / ("p" + std::to_string(i) + ".png")).string());
    }
    // A file that is not a picture must not get a cell; the count of four buttons further down
    // would be five if it did.
    std::ofstream(dir / "notes.txt") << "not a picture";
    ImagePickerController::setSourceDirectory(ImagePickerController::SourceType::PhotoLibrary, dir.string());
    // This folder is never created, so the camera counts as unavailable while the photo library is
    // available.
    ImagePickerController::setSourceDirectory(ImagePickerController::SourceType::Camera, (dir / "none").string());
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerController::SourceType::PhotoLibrary));
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerController::SourceType::Camera));

    struct Host : ViewController, ImagePickerControllerDelegate {
        std::vector<std::string> picked;
        int cancels = 0;
        void didFinishPickingMediaWithInfo(ImagePickerController* p, const MediaInfo& info) override {
            picked.push_back(std::filesystem::path(info.path).filename().string());
            EXPECT_TRUE(info.originalImage);
            // The host closes the picker itself in both callbacks; the check that the host is the
            // top view controller after a pick relies on this.
            dismissViewController(false);
        }
        void imagePickerControllerDidCancel(ImagePickerController*) override {
            ++cancels;
            dismissViewController(false);
        }
    };
    auto host = std::make_shared<Host>();
    w->setRootViewController(host);
    auto picker = std::make_shared<ImagePickerController>();
    picker->setDelegate(host.get());
    // The grid opens with the decoder's worker held: no picture is decoded
    // meanwhile, so the window never decodes one; the thumbnails come after.
    struct Held {
        Held() { ImageDecoder::hold(); }
        ~Held() { ImageDecoder::release(); }
    };
    // The hold is tied to an object so that the worker is released even when an assertion leaves
    // the test early; otherwise later decoding in the same process would stay stopped.
    auto held = std::make_unique<Held>();
    Image::resetDecodeCounts();
    host->presentViewController(picker, false);
    t::pump();
    auto thumbs = t::findAllByClass<Button>(picker->view().get());
    ASSERT_EQ(thumbs.size(), 4u);  // three pictures and the cancel button
    EXPECT_EQ(Image::decodeCounts().largest, 0u);
    EXPECT_TRUE(picker->isFilling());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(thumbs[std::size_t(i)]->currentBackgroundImage(), nullptr) << i;
    // Letting the worker go lets the thumbnails be decoded. The wait must come after it, since the
    // picker stays filling for as long as the worker is held.
    held.reset();
    ASSERT_TRUE(t::pumpUntil([&] { return !picker->isFilling(); }));
    // Each thumbnail has a pixel for each pixel of the screen it fills (75
    // points at 2 pixels a point), not a pixel a point drawn twice as large.
    for (int i = 0; i < 3; ++i) {
        auto thumb = thumbs[std::size_t(i)]->currentBackgroundImage();
        ASSERT_NE(thumb, nullptr) << i;
        EXPECT_EQ(thumb->pixelWidth(), int(75 * Screen::scale())) << i;
        EXPECT_EQ(thumb->scale(), Screen::scale()) << i;
        EXPECT_EQ(thumb->size(), Size(75, 75)) << i;
    }
    // The cells follow the order of the file names, so the second one hands back p1.png.
    ASSERT_TRUE(t::tap(thumbs[1]));
    EXPECT_EQ(host->picked, std::vector<std::string>{"p1.png"});
    EXPECT_EQ(t::topViewController(), host.get());

    auto again = std::make_shared<ImagePickerController>();
    again->setDelegate(host.get());
    host->presentViewController(again, false);
    t::tap(t::findByText("取消"));
    EXPECT_EQ(host->cancels, 1);
    std::filesystem::remove_all(dir);
}

// A library of a photo and a progressive JPEG whose coefficients pass what
// a picture may cost (4:2:0, 6000 × 6000: 103 MiB of them). The photo picked
// is decoded aside for the screen; the other shows the failure picture in
// its cell, and picking it says it cannot be used and hands nothing on.
TEST(UiControlsTest, APickIsDecodedAsideAndAPictureThatCannotBeReadCannotBeUsed) {
    t::TestWindow w;
    auto dir = std::filesystem::temp_directory_path() / ("ui-pick-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The prefixes a and b fix the order of the cells: the readable photo is at index 0 and the
    // other at index 1.
    std::ofstream(dir / "a-photo.jpg", std::ios::binary) << testsupport::halvesJpeg(2400, 1600);
    // The large file is a 64 x 64 picture whose frame is changed to claim 6000 x 6000, so it stays
    // small on disk. The cost comes from the claimed size: 36 million pixels at 1.5 samples each
    // and two bytes a coefficient make 108 million bytes, or 103 MiB.
    std::ofstream(dir / "b-large.jpg", std::ios::binary)
        << testsupport::resizedFrameJpeg(testsupport::halvesJpeg(64, 64, true), 6000, 6000);
    ImagePickerController::setSourceDirectory(ImagePickerController::SourceType::PhotoLibrary, dir.string());

    struct Host : ViewController, ImagePickerControllerDelegate {
        std::vector<MediaInfo> picked;
        void didFinishPickingMediaWithInfo(ImagePickerController*, const MediaInfo& info) override {
            // This host does not dismiss the picker, so it stays open for the second picture to be
            // tried.
            picked.push_back(info);
        }
    };
    auto host = std::make_shared<Host>();
    w->setRootViewController(host);
    auto picker = std::make_shared<ImagePickerController>();
    picker->setDelegate(host.get());
    host->presentViewController(picker, false);
    ASSERT_TRUE(t::pumpUntil([&] { return !picker->isFilling(); }));
    auto thumbs = t::findAllByClass<Button>(picker->view().get());
    ASSERT_EQ(thumbs.size(), 3u);  // two pictures and the cancel button
    EXPECT_NE(thumbs[0]->currentBackgroundImage(), nullptr);
    EXPECT_EQ(thumbs[1]->currentBackgroundImage(), nullptr);
    auto* unreadable = t::findByText(ImagePickerController::kUnreadableText, picker->view().get());
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(unreadable->superview(), thumbs[1]);
    t::writeShot(w.window(), "ui_photo_library_unreadable", 2.0, testsupport::shotsDir());

    // Picked with the decoder's worker held: the window decodes nothing and
    // answers (another tap meanwhile picks nothing more).
    ImageDecoder::hold();
    // The thumbnails have already been decoded by now, so the counts are cleared to cover the pick
    // alone.
    Image::resetDecodeCounts();
    picker->pick(0);
    t::pump();
    EXPECT_TRUE(picker->isPicking());
    // It says that it reads, at once, over the photos.
    auto* reading = t::findByText(ImagePickerController::kReadingText, picker->view().get());
    ASSERT_NE(reading, nullptr);
    ASSERT_NE(picker->readingSign(), nullptr);
    EXPECT_EQ(picker->readingSign()->superview(), picker->view().get());
    // A pick is still under way, so this one is ignored. Without that rule it would bring up the
    // alert for the unreadable picture or hand on a second result.
    picker->pick(1);
    t::pump();
    EXPECT_TRUE(host->picked.empty());
    EXPECT_EQ(Image::decodeCounts().pictures, 0u);
    ImageDecoder::release();
    ASSERT_TRUE(t::pumpUntil([&] { return !host->picked.empty(); }));
    EXPECT_EQ(picker->readingSign(), nullptr);  // gone once read
    EXPECT_EQ(t::findByText(ImagePickerController::kReadingText, picker->view().get()), nullptr);
    ASSERT_EQ(host->picked.size(), 1u);
    const auto photo = host->picked[0].originalImage;
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(std::filesystem::path(host->picked[0].path).filename(), "a-photo.jpg");
    EXPECT_TRUE(photo->isDecoded());
    // The size comes from the file and stays 2400 x 1600 although fewer pixels may be held. Code
    // that needs the real pixel count must ask for pixelHeight, which is bounded by the picked
    // size.
    EXPECT_EQ(photo->size(), Size(2400, 1600));  // its size as the file says, its pixels for the screen
    EXPECT_LE(photo->pixelHeight(), int(ImagePickerController::pickedPixels().height));

    // The one that cannot be read: told, nothing handed on.
    ASSERT_TRUE(t::tap(thumbs[1]));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->title(), ImagePickerController::kUnusableTitle);
    // The count is still 1, so the delegate was not called for the picture that failed.
    EXPECT_EQ(host->picked.size(), 1u);
    EXPECT_TRUE(t::tapAlertButton("好"));
    EXPECT_EQ(t::visibleAlert(), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(UiControlsTest, AFormOfControlsDrawsCleanly) {
    t::TestWindow w;
    auto add = [&](std::shared_ptr<View> v) { w->addSubview(v); };
    auto title = std::make_shared<Label>(Rect(10, 10, 300, 24));
    title->setText("报警事件查询");
    title->setFont(Font::boldSystemFontOfSize(18));
    add(title);
    auto field = std::make_shared<TextField>(Rect(10, 44, 300, 32));
    field->setBorderStyle(TextField::BorderStyle::RoundedRect);
    field->setPlaceholder("请输入关键字");
    add(field);
    auto seg = std::make_shared<SegmentedControl>(Rect(10, 86, 300, 30), std::vector<std::string>{"一月", "半年", "一年"});
    seg->setSelectedSegmentIndex(1);
    add(seg);
    auto sw = std::make_shared<Switch>(Rect(10, 126, 0, 0));
    sw->setOn(true);
    add(sw);
    auto button = std::make_shared<Button>(Rect(200, 126, 110, 32), Button::Type::RoundedRect);
    button->setTitle("查询");
    add(button);
    auto picker = std::make_shared<DatePicker>(Rect(0, 170, 320, 216));
    picker->setDatePickerMode(DatePicker::Mode::Date);
    add(picker);
    auto spinner = std::make_shared<ActivityIndicatorView>(Rect(150, 400, 20, 20), ActivityIndicatorView::Style::Gray);
    // A spinner that is not animating is hidden, so it has to be started to appear in the picture.
    spinner->startAnimating();
    add(spinner);
    std::string path = t::writeShot(w.window(), "ui_controls", 2.0, testsupport::shotsDir());
    // A path comes back when the picture was written. The look of the controls is not compared
    // here; the picture is there for a person to view.
    EXPECT_FALSE(path.empty());
}

}  // namespace
