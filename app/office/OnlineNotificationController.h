#pragma once
#include "shell/PendingScreenController.h"

// Notifications (second page of the my-work group); the push inbox opens it
// alone with setIsPush(true) for the received notifications.
// An empty screen under its title until the screen itself is built.
class OnlineNotificationController : public PendingScreenController {
public:
    OnlineNotificationController() : PendingScreenController("通知") {}
    bool isPush() const { return _isPush; }
    // Set before the view loads.
    void setIsPush(bool push) {
        _isPush = push;
        setScreenTitle(push ? "接收通知" : "通知");
    }

private:
    bool _isPush = false;
};
