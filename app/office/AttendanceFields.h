#pragma once
#include <memory>

class CCLabel;
namespace ui {
class TextView;
class View;
}  // namespace ui

// The fields of a check-in as the form and the detail show them: the
// heading "本次信息" over a line, the date and time, the position, and the
// description box.
class AttendanceFields {
public:
    static constexpr double kHeader = 30;

    std::shared_ptr<CCLabel> date, time, longitude, latitude;
    std::shared_ptr<ui::TextView> textView;
    double bottom = 0;  // below the description box

    // Lays them out in `into` from the top, `width` wide.
    static AttendanceFields build(ui::View& into, double width);
};
