#include "office/ReceiveNotificationView.h"

#include <cstdio>

#include "Common/BNetworkHelper.h"
#include "Common/SettleTexts.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"

ReceiveNotificationView::ReceiveNotificationView(const ui::Rect& frame)
    : NotificationListView(frame, {"port/myoffice/BenotificationRecord",
                                   {{"通知标题", 116, "title"}, {"通知时间", 116, "createdt"}, {"通知状态", 86, "readstate"}},
                                   1}) {}

ReceiveNotificationView::~ReceiveNotificationView() {
    for (auto& [id, helper] : marks_) helper->cancel();
}

void ReceiveNotificationView::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    // The record as tapped: opening the detail may run the loop.
    nlohmann::json record = row < rows().size() ? rows()[row] : nlohmann::json();
    NotificationListView::didSelectRowAtIndexPath(tableView, indexPath);
    if (ServerReply::text(record, "readstate") == kUnread) updateNotificationState(ServerReply::id(record, "id"));
}

void ReceiveNotificationView::updateNotificationState(const std::string& id) {
    // A notification without an id cannot be named to the server, and "" would match every other one without.
    if (id.empty()) return;
    auto& helper = marks_[id];
    if (helper) helper->cancel();
    helper = BNetworkHelper::create();
    // It marks the notification read: a change, it goes once. Refused or
    // unknown, the row stays as listed until the list is read again.
    helper->changeWithUrl(ScreenSession::url("port/myoffice/BenotificationRecord", {}),
                       {{"name", ScreenSession::account()}, {"id", id}}, kTimeout,
                       [this, id](const SendOutcome& outcome) {
                           if (outcome.unknown()) {
                               // Not sent again by itself: the row shows what the server lists now.
                               std::printf("%s\n", markUnknownNote(outcome.answered).c_str());
                               pages().relist("id", id, [this, id](const nlohmann::json* listed) {
                                   if (!listed) return;
                                   const std::string state = ServerReply::text(*listed, "readstate");
                                   for (auto& record : pages().rows())
                                       if (ServerReply::id(record, "id") == id) record["readstate"] = state;
                                   if (tableView()) tableView()->reloadData();
                               });
                               return;
                           }
                           if (!outcome.taken()) return;
                           // The notification the mark was sent for, wherever a reload put it.
                           bool changed = false;
                           for (auto& record : pages().rows())
                               if (ServerReply::id(record, "id") == id) {
                                   record["readstate"] = kRead;
                                   changed = true;
                               }
                           if (changed && tableView()) tableView()->reloadData();
                       });
}

std::string ReceiveNotificationView::markUnknownNote(bool answered) {
    return std::string("通知已读标记结果未知（") + (answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) +
           "），不再重发；通知状态以服务器列表为准，仍为未读时再次打开会重新标记";
}
