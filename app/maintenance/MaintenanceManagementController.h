#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCComboBoxDelegate.h"
#include "controls/CCRadioGroupDelegate.h"
#include "maintenance/FoldingList.h"
#include "ui/View.h"

class CCComboBox;
class CCRadioGroup;
namespace ui {
class ViewController;
}

// The work-order list under the maintenance entry screen: the user's online
// or history orders (by the list mode) in one request, the task-type and
// unit filters filled from the rows received, and a local query over them
// by task type, unit and part/system. A row opens the order's overview.
class MaintenanceManagementController : public ui::View,
                                        public FoldingList,
                                        public CCComboBoxDelegate,
                                        public CCRadioGroupDelegate {
public:
    static constexpr const char* kAllTypes = "--全部任务类型--";
    static constexpr const char* kAllUnits = "--全部联网单位--";

    // Builds the list and starts its first load.
    static std::shared_ptr<MaintenanceManagementController> create(const ui::Rect& frame);

    // The screen whose navigation controller receives the overview (not owned).
    void setController(ui::ViewController* controller) { controller_ = controller; }

    void selected(CCComboBox* comboBox, unsigned index) override;
    void onCheckedChanged(CCRadioGroup* group, unsigned index) override;
    void clickAction(ui::View* sender);
    // The "查询" button: the received rows that pass the three filters.
    void getResult();

    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;

    const std::vector<std::string>& searchString() const { return searchString_; }
    const nlohmann::json& allArrays() const { return allArrays_; }
    const nlohmann::json& allDic() const { return allDic_; }
    CCComboBox* renwuBox() const { return renwuBox_.get(); }
    CCComboBox* unitBox() const { return unitBox_.get(); }
    CCRadioGroup* radioGroup() const { return radioGroup_.get(); }

protected:
    explicit MaintenanceManagementController(const ui::Rect& frame);
    std::string listUrl() const override;
    void rowsArrived() override;

private:
    void load1();
    void updaterenwuBox();

    ui::ViewController* controller_ = nullptr;
    std::vector<std::string> searchString_{"1", "2", "3"};
    nlohmann::json allArrays_ = nlohmann::json::array();
    nlohmann::json allDic_;
    std::shared_ptr<CCComboBox> renwuBox_, unitBox_;
    std::shared_ptr<CCRadioGroup> radioGroup_;
};
