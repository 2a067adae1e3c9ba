#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/NetworkHelperDelegate.h"
#include "ui/ScrollView.h"

namespace ui {
class ViewController;
}
class CCButton;
class CCLabel;
class NetworkHelper;

// The unit record's first tab: the unit's basic information from the server
// and what can be done with the unit (apply for a change, inspect, look at
// its inspections, its route, site plan, practitioners and plans).
class NetworkBasicInfoView : public ui::ScrollView, public NetworkHelperDelegate {
public:
    enum Tag { Application = 1, Check, History, Locate, TotalMap, Worker, Plan };
    static constexpr const char* kUrlKey = "url_MyArea_Unit_basicinfo";

    // Builds the view and asks for the unit at once.
    NetworkBasicInfoView(const ui::Rect& frame, std::string id);
    ~NetworkBasicInfoView() override;

    ui::ViewController* controller() const { return controller_; }
    void setController(ui::ViewController* controller) { controller_ = controller; }

    void obtainData();
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;
    void clickAction(ui::View* sender);

    // The unit record (null until a reply brings one) and its name.
    const nlohmann::json& mDict() const { return mDict_; }
    const std::string& unitName() const { return unitName_; }
    CCButton* button(Tag tag) const;

private:
    void showRoleButtons();
    void endLoading();

    std::string _strId;
    nlohmann::json mDict_;
    std::string unitName_;
    ui::ViewController* controller_ = nullptr;
    std::shared_ptr<NetworkHelper> networkHelper_;
    std::vector<std::pair<std::string, std::shared_ptr<CCLabel>>> values_;  // record key, value label
    std::vector<std::shared_ptr<CCButton>> buttons_;                       // by tag − 1
    bool loading_ = false;
};
