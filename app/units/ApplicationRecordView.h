#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"
#include "controls/CCComboBoxDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "ui/View.h"

class CCComboBox;
class CCRadioGroup;
class CCToggleView;
class PeriodKeywordRows;
class TextField;
class WholeList;
namespace ui {
class RefreshHeaderView;
class TableView;
class ViewController;
}  // namespace ui

// The user's unit applications ("申请记录"), sent whole and filtered on the
// device by status, time of application and unit name. A row opens the
// application in the detail host. The notification "ApplicationRecordView"
// sets the window to the last 30 days and reloads.
class ApplicationRecordView : public ui::View, public CCToggleViewDelegate, public CCComboBoxDelegate {
public:
    static constexpr const char* kReloadNotification = "ApplicationRecordView";
    static inline const std::vector<std::string> kStatuses{"--全部状态--", "通过", "待处理", "未通过"};
    enum Tag { Query = 1 };

    ApplicationRecordView(const ui::Rect& frame, const nlohmann::json& dict);
    ~ApplicationRecordView() override;

    void setController(ui::ViewController* controller);
    // Loads the whole list again.
    void requestIsRefresh(bool refresh);
    // Applies the filter to the last reply.
    void query();

    void clickAction(ui::View* sender);
    void selected(CCComboBox* comboBox, unsigned index) override;
    void toggleAction(CCToggleView* toggleView) override;
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;

    // The filter: [0] status, [1] window "start Φ end", [2] unit-name keyword.
    std::array<std::string, 3> searchArray() const;
    // The records that pass the filter.
    nlohmann::json filtered(const nlohmann::json& records);
    const nlohmann::json& allRows() const;
    const nlohmann::json& shownRows() const;
    CCComboBox* statusBox() const { return _statusComboBox.get(); }
    CCRadioGroup* timeGroup() const;
    TextField* keyWords() const;
    CCToggleView* toggleView() const { return _toggleView.get(); }
    ui::View* listArea() const { return _allwaysShowView.get(); }
    ui::TableView* tableView() const;
    ui::RefreshHeaderView* header() const;

private:
    nlohmann::json _mDict;
    std::string status_;  // "" for every status
    std::unique_ptr<WholeList> list_;
    std::shared_ptr<CCComboBox> _statusComboBox;
    std::unique_ptr<PeriodKeywordRows> rows_;
    std::shared_ptr<CCToggleView> _toggleView;
    std::shared_ptr<ui::View> _allwaysShowView;
    CCMutableDDictionary _ddict;
    CCLocalQuery _localQuery;
};
