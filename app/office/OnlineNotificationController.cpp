/*
 * Builds the notification screen in one of two shapes and connects the compose form with the list
 * of sent notifications. viewDidLoad settles threePages_ once, and the page getters and
 * clickAction depend on that result. In the three-page shape a successful send travels from the
 * form through its sent callback to the second page, which then reloads. A tap on the frame's own
 * buttons is first checked against the form's unfinished submission before the base class gets it.
 */
#include "office/OnlineNotificationController.h"

#include "office/FormLock.h"

#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "kit/FilterListView.h"
#include "office/NoticedNotificationView.h"
#include "office/OnlineNotificationView.h"
#include "office/ReceiveNotificationView.h"
#include "ui/Screen.h"

namespace {
template <class List>
SegmentContainerController::Segment listSegment(const std::string& title, ui::ViewController* host) {
    // The closure runs when the page is made, so it holds host as a plain pointer; host must
    // outlive the segments, which it does here because it owns them.
    return {title, SegmentContainerController::Mode::Kept, [host](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                auto list = FilterListView::make<List>(frame);
                list->setController(host);
                return list;
            },
            nullptr};
}
}  // namespace

OnlineNotificationController::OnlineNotificationController() : SegmentContainerController({}) {}

void OnlineNotificationController::viewDidLoad() {
    auto user = StaticModel::getUserModel();
    // isPush wins over the rights, and a missing user counts as having none.
    threePages_ = !_isPush && user && user->Modules5_2() == kThreePageRights;
    if (threePages_) {
        setSegments({
            {"在线通知", Mode::Kept,
             [this](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                 auto form = std::make_shared<OnlineNotificationView>(frame);
                 form->setController(this);
                 // A sent list already loaded takes the new notification in.
                 form->sent = [this] {
                     if (auto* list = noticedView()) list->requestIsRefresh(true);
                 };
                 return form;
             },
             nullptr},
            listSegment<NoticedNotificationView>("已发通知", this),
            listSegment<ReceiveNotificationView>("接收通知", this),
        });
        SegmentContainerController::viewDidLoad();
        return;
    }
    // The received list alone, under a plain title.
    ScreenFrameController::viewDidLoad();
    setThemeTitle("接收通知");
    receiveOnly_ = FilterListView::make<ReceiveNotificationView>(
        ui::Rect(0, 0, view()->bounds().width(), pageHeight()));
    receiveOnly_->setAutoresizingMask(ui::View::FlexibleHeight);
    receiveOnly_->setController(this);
    view()->addSubview(receiveOnly_);
}

OnlineNotificationView* OnlineNotificationController::onlineView() const {
    // The indexes 0, 1 and 2 in these getters follow the order of the segments given in
    // viewDidLoad; reorder both together.
    return threePages_ ? dynamic_cast<OnlineNotificationView*>(pageView(0)) : nullptr;
}

NoticedNotificationView* OnlineNotificationController::noticedView() const {
    return threePages_ ? dynamic_cast<NoticedNotificationView*>(pageView(1)) : nullptr;
}

ReceiveNotificationView* OnlineNotificationController::receiveView() const {
    return threePages_ ? dynamic_cast<ReceiveNotificationView*>(pageView(2)) : receiveOnly_.get();
}

void OnlineNotificationController::clickAction(ui::View* sender) {
    auto* form = onlineView();
    // With no form made there is nothing to settle. A true result means the question has taken
    // over the tap, so it must not reach the base class.
    if (form && FormLock::askBeforeLeaving(*this, &form->submission(), sender)) return;
    SegmentContainerController::clickAction(sender);
}
