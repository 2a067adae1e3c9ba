#pragma once
#include <chrono>
#include <optional>

#include "ui/Control.h"

namespace ui {

// Wheels for a date, a time or both, in local time. A person's change sends
// ValueChanged; setDate() from code sends nothing.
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

    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

protected:
    void touchTapped(Point local) override;

private:
    Date clamp(Date d) const;
    int columns() const;
    // Moves column c by one step up (-1) or down (+1).
    Date stepped(int column, int direction) const;

    Mode mode_ = Mode::DateAndTime;
    Date date_;
    std::optional<Date> min_, max_;
    int minuteInterval_ = 1;
    double countDown_ = 0;
};

}  // namespace ui
