#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "controls/CCLabelDelegate.h"
#include "kit/ScreenFrameController.h"

class CCLabel;
namespace ui {
class ScrollView;
}

// "通知详情": one notification as its list had it: title, text, time, the
// recipients (sent) or the sender and the sender's unit (received), and the
// attachment link, which hands a web attachment's address to the system.
class NotificationDetailController : public ScreenFrameController, public CCLabelDelegate {
public:
    NotificationDetailController();

    // Set before the view loads.
    void setDict(nlohmann::json dict) { _dict = std::move(dict); }
    const nlohmann::json& dict() const { return _dict; }
    // 0 opened from the sent list, 1 from the received list.
    void setNotificatyType(int type) { _notificatyType = type; }
    int notificatyType() const { return _notificatyType; }

    void viewDidLoad() override;
    void linkClickAction(CCLabel* label) override;

    // The attachment's address ("" when there is none: missing, null or empty).
    std::string attachment() const;
    // Whether the system is given an address: only a web one (http or https,
    // any letter case, white space around it allowed).
    static bool isWebAddress(const std::string& address);
    static constexpr char kNotWebToast[] = "附件地址无法打开";
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    CCLabel* linkLabel() const { return link_.get(); }

private:
    nlohmann::json _dict = nlohmann::json::object();
    int _notificatyType = 0;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<CCLabel> link_;
};
