#pragma once
#include "office/NotificationListView.h"

// "已发通知": the notifications the user has sent, by title and time.
class NoticedNotificationView : public NotificationListView {
public:
    explicit NoticedNotificationView(const ui::Rect& frame);
};
