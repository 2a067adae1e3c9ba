#pragma once
#include "shell/PendingScreenController.h"

// The camera list of the units (fifth page of the remote-monitoring group).
// An empty screen under its title until the screen itself is built.
class VideoListController : public PendingScreenController {
public:
    VideoListController() : PendingScreenController("视频监控") {}
};
