#pragma once
#include "shell/PendingScreenController.h"

// Courseware and exams (second page of the training group).
// An empty screen under its title until the screen itself is built.
class TrainController : public PendingScreenController {
public:
    TrainController() : PendingScreenController("培训考试") {}
};
