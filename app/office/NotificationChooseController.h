#pragma once
#include <memory>

#include <nlohmann/json.hpp>

#include "kit/ScreenFrameController.h"

class NotificationChooseView;

// "通知单位": the composer's picker of the networked units a notification
// goes to. Leaving by the back button posts "OnlineNotification" with the
// chosen unit records (a JSON array, in userInfo), changed or not.
class NotificationChooseController : public ScreenFrameController {
public:
    static constexpr const char* kChosenNotification = "OnlineNotification";

    NotificationChooseController();

    // The units chosen before (set before the view loads).
    void setChoosedArray(nlohmann::json units);
    const nlohmann::json& choosedArray() const;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void clickAction(ui::View* sender) override;

    NotificationChooseView* chooseView() const { return _chooseView.get(); }

private:
    nlohmann::json _choosedArray = nlohmann::json::array();
    std::shared_ptr<NotificationChooseView> _chooseView;
};
