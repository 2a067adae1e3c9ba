/*
 * Sets up the shared notification list with its request path and two columns, 319 wide together.
 */
#include "office/NoticedNotificationView.h"

NoticedNotificationView::NoticedNotificationView(const ui::Rect& frame)
    : NotificationListView(frame, {"port/myoffice/notificationRecord",
                                   {{"通知标题", 160, "title"}, {"通知时间", 159, "createdt"}},
                                   0}) {}
