#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"
#include "Common/NetworkHelperDelegate.h"
#include "controls/CCComboBoxDelegate.h"
#include "controls/CCTableViewDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "kit/ListTable.h"
#include "ui/TableView.h"
#include "ui/View.h"

class CCComboBox;
class CCTableView;
class CCToggleView;
class NetworkHelper;
namespace ui {
class ViewController;
}

// The user's complaints, sent whole in one reply through the list's
// load-more footer: number, title, type and state under a folding filter of
// type and state that works on the device. A failed load leaves the footer
// idle for another try; a tap on a row opens the complaint's detail.
class ComplaintRecordView : public ui::View,
                            public CCTableViewDelegate,
                            public CCToggleViewDelegate,
                            public CCComboBoxDelegate,
                            public NetworkHelperDelegate,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
public:
    static constexpr int kQueryTag = 1;
    static constexpr double kBar = 32, kPanel = 58;
    static constexpr const char* kAllTypes = "--全部类型--";
    static inline const std::vector<std::string> kStates{"--全部状态--", "待受理", "已受理", "受理中"};

    explicit ComplaintRecordView(const ui::Rect& frame);
    ~ComplaintRecordView() override;

    // The screen that pushes the detail.
    void setController(ui::ViewController* controller) { _controller = controller; }

    void refresh() override;
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;
    // The type choices: "--全部类型--" and the reply's types in order of first appearance.
    // The type filter's items: every type the rows hold.
    void updateComboBox(const nlohmann::json& rows);
    // "查询" (tag 1): the records of the chosen type and state.
    void clickAction(ui::View* sender);
    void selected(CCComboBox* comboBox, unsigned index) override;
    void toggleAction(CCToggleView* toggleView) override;

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override {
        return ListTable::kRowHeight;
    }
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(ui::ScrollView* scrollView) override;
    void scrollViewDidScroll(ui::ScrollView* scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate) override;

    const nlohmann::json& allRows() const { return _mAllArray; }
    const nlohmann::json& shownRows() const { return _mTempArray; }
    CCComboBox* typeBox() const { return _typeBox.get(); }
    CCComboBox* statusBox() const { return _statusBox.get(); }
    CCToggleView* toggleView() const { return _toggleView.get(); }
    CCTableView* tableView() const { return _tableView.get(); }
    ui::View* listArea() const { return _allwaysShowView.get(); }

private:
    std::vector<ListColumn> columns_;
    nlohmann::json _mAllArray = nlohmann::json::array();
    nlohmann::json _mTempArray = nlohmann::json::array();
    std::shared_ptr<CCComboBox> _typeBox, _statusBox;
    std::shared_ptr<CCToggleView> _toggleView;
    std::shared_ptr<ui::View> _allwaysShowView;
    std::shared_ptr<CCTableView> _tableView;
    std::shared_ptr<NetworkHelper> _networkHelper;
    CCMutableDDictionary _ddict;
    CCLocalQuery _localQuery;
    ui::ViewController* _controller = nullptr;
};
