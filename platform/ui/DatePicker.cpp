/*
 * Shows a date, a time or a duration as columns of text rows and changes it by drag, tap or mouse
 * wheel. A gesture first stores the column and the starting value, and turn() then computes the
 * new value from that start, so repeated moves don't add up. Dates go through local calendar
 * fields, are stepped there and come back through mktime, then get clamped to the limits. The
 * touch methods replace those of Control without calling them, so a touch here sends ValueChanged
 * but no touch events. Drawing and hit testing share columnWidths(), which keeps a touched column
 * the same as the drawn one.
 */
#include "ui/DatePicker.h"

#include "ui/GraphicsContext.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace ui {

namespace {
std::tm local(DatePicker::Date d) {
    std::time_t t = std::chrono::system_clock::to_time_t(d);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

DatePicker::Date fromLocal(std::tm tm) {
    // With -1 mktime works out itself whether daylight saving time applies, since a step may cross
    // a change. It also carries fields that are out of range: month index 12 becomes January of
    // the next year, hour 24 becomes 0 on the next day.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    return std::chrono::system_clock::from_time_t(t);
}

std::string fmt(const char* f, int v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

const char* const kWeekdays[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
}  // namespace

// The starting date is cut to whole seconds, so the trip through time_t in stepped() loses nothing
// of it.
DatePicker::DatePicker(const Rect& frame)
    : Control(frame), date_(std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())) {
    setBackgroundColor(Color::whiteColor());
}

DatePicker::Date DatePicker::clamp(Date d) const {
    // The maximum is applied last, so it wins if the two limits cross.
    if (min_ && d < *min_) d = *min_;
    if (max_ && d > *max_) d = *max_;
    return d;
}

void DatePicker::setDate(Date d, bool) { date_ = clamp(d); }
void DatePicker::setMinimumDate(std::optional<Date> d) {
    min_ = d;
    date_ = clamp(date_);
}
void DatePicker::setMaximumDate(std::optional<Date> d) {
    max_ = d;
    date_ = clamp(date_);
}

void DatePicker::pickDate(Date d) {
    setDate(d);
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

// The count has to agree with the number of texts selectedTexts() and widestTexts() give for the
// same mode. Zero makes touches and the mouse wheel do nothing.
int DatePicker::columns() const {
    switch (mode_) {
        case Mode::Date:
        case Mode::DateAndTime: return 3;
        case Mode::Time:
        case Mode::CountDownTimer: return 2;
    }
    return 0;
}

std::vector<std::string> DatePicker::selectedTexts() const {
    std::tm tm = local(date_);
    switch (mode_) {
        case Mode::Date:
            return {fmt("%d年", tm.tm_year + 1900), fmt("%d月", tm.tm_mon + 1), fmt("%d日", tm.tm_mday)};
        case Mode::DateAndTime:
            return {fmt("%d月", tm.tm_mon + 1) + fmt("%d日 ", tm.tm_mday) + kWeekdays[tm.tm_wday % 7],
                    fmt("%02d", tm.tm_hour), fmt("%02d", tm.tm_min)};
        case Mode::Time: return {fmt("%02d", tm.tm_hour), fmt("%02d", tm.tm_min)};
        case Mode::CountDownTimer: {
            // Whole seconds, split into hours and the minutes left over: 5400 gives 1 hour and 90
            // % 60 = 30 minutes.
            int total = static_cast<int>(countDown_);
            return {fmt("%d 小时", total / 3600), fmt("%d 分钟", total / 60 % 60)};
        }
    }
    return {};
}

// Moves one calendar field of date_ and lets fromLocal() carry any overflow. With an interval of
// 15, two steps on the minutes of 10:50 give minute 80, which becomes 11:20. The limits aren't
// applied here; turn() does that. The countdown isn't a date, so its mode returns date_ unchanged.
DatePicker::Date DatePicker::stepped(int column, int dir) const {
    if (dir == 0) return date_;
    std::tm tm = local(date_);
    switch (mode_) {
        case Mode::Date:
            if (column == 0) tm.tm_year += dir;
            else if (column == 1) tm.tm_mon += dir;
            else tm.tm_mday += dir;
            break;
        case Mode::DateAndTime:
            if (column == 0) tm.tm_mday += dir;
            else if (column == 1) tm.tm_hour += dir;
            else tm.tm_min += dir * minuteInterval_;
            break;
        case Mode::Time:
            if (column == 0) tm.tm_hour += dir;
            else tm.tm_min += dir * minuteInterval_;
            break;
        case Mode::CountDownTimer: return date_;
    }
    return fromLocal(tm);
}

namespace {
Font wheelFont() { return Font::systemFontOfSize(20); }
constexpr double kColumnPadding = 16;

// The widest of the texts `format` makes from the values.
std::string widest(const char* format, int from, int to) {
    std::string best;
    // Starts below any real width, so the first text is taken even if it measures 0.
    double w = -1;
    for (int v = from; v <= to; ++v) {
        std::string t = fmt(format, v);
        double tw = TextLayout::measure(t, wheelFont(), 0, 1).width;
        if (tw > w) w = tw, best = t;
    }
    return best;
}
}  // namespace

std::vector<double> DatePicker::widestTexts() const {
    // Measuring text for dozens of values is costly for something needed at each draw and touch,
    // so the result is kept by mode. The year counts only in date mode, where the measured range
    // follows it. The initial key has mode -1, which no Mode has, so the first call measures.
    const std::pair<int, int> key{static_cast<int>(mode_), mode_ == Mode::Date ? local(date_).tm_year : 0};
    if (key == widestFor_) return widest_;
    std::vector<std::string> texts;
    switch (mode_) {
        case Mode::Date: {
            int year = local(date_).tm_year + 1900;
            // The year column shows two rows either side of the selected one, hence the five
            // years.
            texts = {widest("%d年", year - 2, year + 2), widest("%d月", 1, 12), widest("%d日", 1, 31)};
            break;
        }
        case Mode::DateAndTime: {
            // The day text joins the widest month, the widest day and the widest weekday, each
            // found on its own, instead of measuring every day of a year.
            std::string day;
            double w = -1;
            for (const char* wd : kWeekdays) {
                double tw = TextLayout::measure(wd, wheelFont(), 0, 1).width;
                if (tw > w) w = tw, day = wd;
            }
            texts = {widest("%d月", 1, 12) + widest("%d日 ", 1, 31) + day, widest("%02d", 0, 23), widest("%02d", 0, 59)};
            break;
        }
        case Mode::Time: texts = {widest("%02d", 0, 23), widest("%02d", 0, 59)}; break;
        case Mode::CountDownTimer: texts = {widest("%d 小时", 0, 23), widest("%d 分钟", 0, 59)}; break;
    }
    widest_.clear();
    for (const auto& t : texts) widest_.push_back(TextLayout::measure(t, wheelFont(), 0, 1).width);
    widestFor_ = key;
    return widest_;
}

std::vector<double> DatePicker::columnWidths() const {
    std::vector<double> need = widestTexts();
    const double room = bounds().width();
    double sum = 0;
    // Adds the padding to each width and sums the padded widths in one go. Texts of 60, 40 and 40
    // become 76, 56 and 56, together 188. In 320 points the spare 132 gives each column 44 more:
    // 120, 100, 100. In 94 points each is halved: 38, 28, 28.
    for (double& w : need) sum += (w += kColumnPadding);
    if (need.empty() || sum <= 0) return need;
    if (sum > room) {
        for (double& w : need) w *= room / sum;  // too narrow a picker: each gives up its share
    } else {
        for (double& w : need) w += (room - sum) / static_cast<double>(need.size());
    }
    return need;
}

// Finds the first column whose right edge lies beyond x. With widths 120, 100 and 100, x = 150 is
// past 120 but before 220, so column 1. An x left of the picker gives column 0, one past the right
// edge the last column.
int DatePicker::columnAt(double x) const {
    auto widths = columnWidths();
    double right = 0;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        right += widths[c];
        if (x < right) return static_cast<int>(c);
    }
    return widths.empty() ? 0 : static_cast<int>(widths.size()) - 1;
}

void DatePicker::turnByWheel(Point local, int notches) {
    // A touch in progress uses the same start fields, so a wheel turn in the middle of it would
    // move the value the drag counts from.
    if (!isEnabled() || notches == 0 || columns() == 0 || touching_) return;
    touchColumn_ = columnAt(local.x);
    dateAtStart_ = date_;
    countDownAtStart_ = countDown_;
    turn(notches);
    if (date_ != dateAtStart_ || countDown_ != countDownAtStart_) sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void DatePicker::turn(int steps) {
    if (mode_ == Mode::CountDownTimer) {
        // A row is an hour in the first column and a minute in the other. The result stops at
        // zero: one hour back from 1800 seconds gives 0, not -1800.
        countDown_ = std::max(0.0, countDownAtStart_ + steps * (touchColumn_ == 0 ? 3600 : 60));
    } else {
        // stepped() works from date_, which an earlier move may have changed, so the start value
        // goes back in first. Turning by 2 and then by 3 therefore ends 3 rows from the start, not
        // 5.
        date_ = dateAtStart_;
        date_ = clamp(stepped(touchColumn_, steps));
    }
    setNeedsDisplay();
}

void DatePicker::touchesBegan(const TouchSet& touches, Event*) {
    if (!isEnabled() || touches.empty() || columns() == 0) return;
    touching_ = true;
    dragged_ = false;
    touchStart_ = touches[0]->locationInView(this);
    touchColumn_ = columnAt(touchStart_.x);
    dateAtStart_ = date_;
    countDownAtStart_ = countDown_;
}

void DatePicker::touchesMoved(const TouchSet& touches, Event*) {
    if (!touching_ || touches.empty()) return;
    double dy = touches[0]->locationInView(this).y - touchStart_.y;
    // Movement under a quarter row, 9 points, still counts as a tap. Once passed, dragged_ stays
    // set, so a finger that comes back to its start ends a drag of 0 rows and not a tap.
    if (!dragged_ && std::fabs(dy) < kRowHeight / 4) return;
    dragged_ = true;
    // The wheel follows the finger: a drag down by one row brings the
    // row above, the earlier value, into the middle.
    turn(-static_cast<int>(std::lround(dy / kRowHeight)));
}

void DatePicker::touchesEnded(const TouchSet& touches, Event* event) {
    if (!touching_ || touches.empty()) return;
    touching_ = false;
    Point p = touches[0]->locationInView(this);
    if (dragged_) {
        turn(-static_cast<int>(std::lround((p.y - touchStart_.y) / kRowHeight)));
    } else {
        // A tap turns the tapped row (two at most either side) into the middle.
        int rows = static_cast<int>(std::lround((p.y - bounds().midY()) / kRowHeight));
        // In a picker 216 high the middle is 108: a tap at y = 150 is 42 / 36, rounded to 1 row
        // later. A tap at the bottom edge gives 3 and is cut to 2, the outermost row drawn.
        turn(std::clamp(rows, -2, 2));
    }
    // Compares with the start, so a tap on the middle row or a turn held back by a limit sends
    // nothing.
    if (date_ != dateAtStart_ || countDown_ != countDownAtStart_) sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void DatePicker::touchesCancelled(const TouchSet&, Event*) {
    if (!touching_) return;
    touching_ = false;
    // Moves have already changed the shown value, so a cancelled touch puts the old one back,
    // without an event.
    date_ = dateAtStart_;
    countDown_ = countDownAtStart_;
    setNeedsDisplay();
}

void DatePicker::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    auto texts = selectedTexts();
    int n = static_cast<int>(texts.size());
    if (n == 0) return;
    const double h = kRowHeight;
    const Font f = wheelFont();
    const auto widths = columnWidths();
    double x = 0;
    // x grows by the width of the column just drawn before c moves on; the other order would add
    // the next column's width.
    for (int c = 0; c < n && c < static_cast<int>(widths.size()); x += widths[c], ++c) {
        const double w = widths[c];
        for (int k = -2; k <= 2; ++k) {
            // Stays empty for the countdown's outer rows, which are then skipped: stepped()
            // doesn't move a duration.
            std::string t;
            if (k == 0) {
                t = texts[c];
            } else if (mode_ != Mode::CountDownTimer) {
                // Neighbouring rows: the value one or two steps away.
                DatePicker copy(Rect{});
                copy.mode_ = mode_;
                copy.minuteInterval_ = minuteInterval_;
                copy.date_ = date_;
                // Steps one row at a time on a copy, each step starting from the result of the
                // last, while the picker's own date_ stays as it is.
                for (int i = 0; i < std::abs(k); ++i) copy.date_ = copy.stepped(c, k > 0 ? 1 : -1);
                t = copy.selectedTexts()[c];
            }
            if (t.empty()) continue;
            ctx.setFillColor(k == 0 ? Color::blackColor() : Color(0.6, 0.6, 0.6, 1.0 - 0.3 * std::abs(k)));
            // Top of the row, with row 0 centred: at height 216 it starts at 90, and row -2 at 18.
            // The two lines drawn at the end frame row 0, at 90 and 126.
            double y = b.midY() - h / 2 + k * h;
            Size s = TextLayout::measure(t, f, w - 4, 1, LineBreakMode::TruncateTail);
            ctx.drawText(t, Rect(x + 2, y + (h - s.height) / 2, w - 4, s.height), f, TextAlignment::Center,
                         LineBreakMode::TruncateTail, 1);
        }
    }
    ctx.setStrokeColor(Color(0.8, 0.8, 0.8, 1));
    ctx.setLineWidth(0.5);
    ctx.strokeLine({0, b.midY() - h / 2}, {b.width(), b.midY() - h / 2});
    ctx.strokeLine({0, b.midY() + h / 2}, {b.width(), b.midY() + h / 2});
}

}  // namespace ui
