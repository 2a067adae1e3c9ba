#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/ViewController.h"

namespace ui {
class Button;
class ScrollView;
class View;
class WebView;
}  // namespace ui
class CommonLocalLocaionController;

// One alarm broadcast, field by field: five rows, then thirteen more behind
// "更多播报信息"; buttons call the contacts, show the route to the unit and
// the fire on the floor plans, and open the emergency plan as a page.
class AlarmBroadcastDetailController : public ui::ViewController {
public:
    enum Tag {
        Back = 101,
        More = 1001,
        Route = 1002,
        Plan = 1003,
        CallContact = 1006,
        BuildingPlan = 1007,
        FirePlan = 1008,
        CallBroadcaster = 1014,
        CallAuthority = 1017,
    };

    AlarmBroadcastDetailController();

    const nlohmann::json& detailDictionary() const { return detailDictionary_; }
    void setDetailDictionary(nlohmann::json record) { detailDictionary_ = std::move(record); }
    CommonLocalLocaionController* localLocationController() const { return localLocationController_.get(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void clickAction(ui::View* sender);
    void goLocation();
    // Dials the number, of which only digits and "+" are kept; nothing when none is left.
    void callTel(const std::string& number);
    // The number as it goes into the dial address.
    static std::string dialable(const std::string& number);

    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    ui::WebView* yuanView() const { return yuanView_.get(); }
    bool isExpanded() const { return expanded_; }

private:
    void addMoreView();
    void addRow(int row, double y, double width);
    void openPlan(const std::string& url, const char* xKey, const char* yKey);

    nlohmann::json detailDictionary_ = nlohmann::json::object();
    std::shared_ptr<CommonLocalLocaionController> localLocationController_;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<ui::Button> moreButton_;
    std::shared_ptr<ui::WebView> yuanView_;
    std::vector<std::shared_ptr<ui::View>> moreRows_;
    bool expanded_ = false;
};
