#pragma once
#include "shell/PendingScreenController.h"

// Announcements (second page of the news group).
// An empty screen under its title until the screen itself is built.
class AnnouncementController : public PendingScreenController {
public:
    AnnouncementController() : PendingScreenController("消防公告") {}
};
