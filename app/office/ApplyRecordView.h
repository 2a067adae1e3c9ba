#pragma once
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
class CCToggleView;
class WholeList;
namespace ui {
class RefreshHeaderView;
class TableView;
class ViewController;
}  // namespace ui

// The user's service applications, sent whole: number, title, time and
// state under a folding state filter that works on the device. A tap opens
// the application's detail. The notification "ApplyRecordView" reloads it.
class ApplyRecordView : public ui::View, public CCToggleViewDelegate, public CCComboBoxDelegate {
public:
    static constexpr const char* kReloadNotification = "ApplyRecordView";
    static constexpr double kTimeout = 25;  // seconds the list may take
    static inline const std::vector<std::string> kStates{"--全部--", "待调度", "待作业", "待受理", "待评价"};

    explicit ApplyRecordView(const ui::Rect& frame);
    ~ApplyRecordView() override;

    // The screen that pushes the detail.
    void setController(ui::ViewController* controller);
    // Loads the list again (the view only ever replaces it).
    void requestIsRefresh(bool refresh);
    void selected(CCComboBox* comboBox, unsigned index) override;
    void toggleAction(CCToggleView* toggleView) override;

    const nlohmann::json& allRows() const;
    const nlohmann::json& shownRows() const;
    CCComboBox* comboBox() const { return _comboBox.get(); }
    CCToggleView* toggleView() const { return _toggleView.get(); }
    ui::View* listArea() const { return _allwaysShowView.get(); }
    ui::TableView* tableView() const;
    ui::RefreshHeaderView* header() const;

private:
    std::unique_ptr<WholeList> list_;
    std::shared_ptr<CCComboBox> _comboBox;
    std::shared_ptr<CCToggleView> _toggleView;
    std::shared_ptr<ui::View> _allwaysShowView;
    CCMutableDDictionary _ddict;
    CCLocalQuery _localQuery;
};
