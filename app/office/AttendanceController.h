#pragma once
#include "shell/PendingScreenController.h"

// Attendance check-in and records.
// An empty screen under its title until the screen itself is built.
class AttendanceController : public PendingScreenController {
public:
    AttendanceController() : PendingScreenController("考勤") {}
};
