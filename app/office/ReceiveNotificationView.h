#pragma once
#include <map>
#include <memory>
#include <string>

#include "office/NotificationListView.h"

class BNetworkHelper;

// "接收通知": the notifications the user has received, with their read
// state. Opening an unread one also marks it read at the server; once the
// server agrees, the notification of that id reads "已读".
class ReceiveNotificationView : public NotificationListView {
public:
    static constexpr const char* kUnread = "未读";
    static constexpr const char* kRead = "已读";

    explicit ReceiveNotificationView(const ui::Rect& frame);
    ~ReceiveNotificationView() override;

    // The read mark of the notification with this id.
    void updateNotificationState(const std::string& id);
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    // The console line of a mark whose outcome is unknown: it is not sent
    // again by itself, and the row shows what the server lists.
    static std::string markUnknownNote(bool answered);

private:
    // A request of its own per notification: a mark neither cancels nor is
    // cancelled by a page or by the mark of another notification.
    std::map<std::string, std::shared_ptr<BNetworkHelper>> marks_;
};
