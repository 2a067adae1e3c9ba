#pragma once
#include <string>

#include "kit/SegmentContainerController.h"

class NoticedNotificationView;
class OnlineNotificationView;
class ReceiveNotificationView;

// Notifications (second page of the my-work group). A user whose office
// rights ("Modules5_2") read exactly "1, 1" gets three pages under the
// segmented switch: "在线通知" (compose), "已发通知" and "接收通知", each
// made when first shown and kept. Everyone else, and every opening from the
// push inbox (setIsPush(true)), gets the received list alone under the title
// "接收通知". The mode is fixed when the view loads.
class OnlineNotificationController : public SegmentContainerController {
public:
    // 返回 on a form whose record is unsettled asks first.
    void clickAction(ui::View* sender) override;
    static constexpr const char* kThreePageRights = "1, 1";

    OnlineNotificationController();

    bool isPush() const { return _isPush; }
    // Set before the view loads.
    void setIsPush(bool push) { _isPush = push; }

    void viewDidLoad() override;

    // Three pages (false: the received list alone); valid once the view loaded.
    bool isThreePageMode() const { return threePages_; }
    // The pages (nullptr before first shown).
    OnlineNotificationView* onlineView() const;
    NoticedNotificationView* noticedView() const;
    ReceiveNotificationView* receiveView() const;

private:
    bool _isPush = false;
    bool threePages_ = false;
    std::shared_ptr<ReceiveNotificationView> receiveOnly_;
};
