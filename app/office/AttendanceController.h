#pragma once
#include "kit/SegmentContainerController.h"

class AttendanceRecord;
class AttendanceView;

// Attendance, from the main menu: the check-in form under "上传考勤", kept
// for the screen's life with what was typed and picked, and the user's
// check-ins under "考勤记录", loaded again each time the page is shown.
class AttendanceController : public SegmentContainerController {
public:
    // 返回 on a form whose record is unsettled asks first.
    void clickAction(ui::View* sender) override;
    AttendanceController();

    // The pages (nullptr while not made).
    AttendanceView* attendance() const;
    AttendanceRecord* attendanceR() const;
};
