#pragma once
#include <chrono>
#include <optional>
#include <vector>

#include "ui/Control.h"

namespace ui {

// Wheels for a date, a time or both, in local time, rows kRowHeight apart.
// A finger dragged along a wheel turns it by the drag's length, in its
// direction (down brings the earlier values into the middle); a tap on a
// row above or below the middle turns that row into it. A person's change
// sends ValueChanged once the finger lifts; setDate() from code sends nothing.
class DatePicker : public Control {
public:
    using Date = std::chrono::system_clock::time_point;
    enum class Mode { Time, Date, DateAndTime, CountDownTimer };

    explicit DatePicker(const Rect& frame = Rect(0, 0, 320, 216));

    Mode datePickerMode() const { return mode_; }
    void setDatePickerMode(Mode m) { mode_ = m; }
    Date date() const { return date_; }
    void setDate(Date d, bool animated = false);
    std::optional<Date> minimumDate() const { return min_; }
    void setMinimumDate(std::optional<Date> d);
    std::optional<Date> maximumDate() const { return max_; }
    void setMaximumDate(std::optional<Date> d);
    int minuteInterval() const { return minuteInterval_; }
    void setMinuteInterval(int m) { minuteInterval_ = m > 0 && 60 % m == 0 ? m : 1; }
    double countDownDuration() const { return countDown_; }
    void setCountDownDuration(double seconds) { countDown_ = std::max(0.0, seconds); }

    // A person's change: sets the date and sends ValueChanged.
    void pickDate(Date d);
    // The texts of the wheels' selected rows ("2026年", "12月", "12日"; "12月12日 周六", "10", "05").
    std::vector<std::string> selectedTexts() const;

    static constexpr double kRowHeight = 36;
    // The wheels' widths, left to right: each as wide as its widest value
    // (the day wheel of date and time is the widest), the room left over
    // shared out evenly.
    std::vector<double> columnWidths() const;
    // The mouse wheel over the picker: turns the wheel under `local` a row a
    // notch (positive: later values), as a person's change.
    void turnByWheel(Point local, int notches);

    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

private:
    Date clamp(Date d) const;
    int columns() const;
    // The widest text each wheel may show.
    std::vector<double> widestTexts() const;
    int columnAt(double x) const;
    // Column c moved by `steps` rows (negative: earlier).
    Date stepped(int column, int steps) const;
    // Shows column c turned by `steps` rows from where the touch began.
    void turn(int steps);

    Mode mode_ = Mode::DateAndTime;
    Date date_;
    std::optional<Date> min_, max_;
    int minuteInterval_ = 1;
    double countDown_ = 0;
    // The touch in progress: where it began, its column, the value then.
    bool touching_ = false, dragged_ = false;
    Point touchStart_;
    int touchColumn_ = 0;
    // widestTexts() for a mode (and the year the date wheel shows).
    mutable std::vector<double> widest_;
    mutable std::pair<int, int> widestFor_{-1, 0};
    Date dateAtStart_;
    double countDownAtStart_ = 0;
};

}  // namespace ui
