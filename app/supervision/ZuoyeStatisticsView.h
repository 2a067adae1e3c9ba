#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCComboBoxDelegate.h"
#include "controls/CCDatePickerDelegate.h"
#include "controls/CCLabelDelegate.h"
#include "controls/CountieChooseViewDelegate.h"
#include "supervision/StatisticsInspectors.h"
#include "ui/MultiSelectPickerViewDelegate.h"
#include "ui/View.h"

class BNetworkHelper;
class CCButton;
class CCComboBox;
class CCDatePickerView;
class CCLabel;
class CountieChooseView;
namespace ui {
class MultiSelectPickerView;
class RefreshHeaderView;
class ScrollView;
class ViewController;
}  // namespace ui

// "作业统计": counts inspection work per inspector by day or month, or the
// results in a community and unit over a year. The area tree, the
// inspectors and the units load in a chain behind the pull-to-refresh
// header; "统计" sends one "info" text and shows the rows on the result
// screen (SuperviseDetailController).
class ZuoyeStatisticsView : public ui::View,
                            public CCComboBoxDelegate,
                            public CCLabelDelegate,
                            public CCDatePickerDelegate,
                            public CountieChooseViewDelegate,
                            public ui::MultiSelectPickerViewDelegate {
public:
    static constexpr const char* kDaily = "作业员日工作量统计";
    static constexpr const char* kMonthly = "作业员月工作量统计";
    static constexpr const char* kResults = "作业结果统计";
    static constexpr const char* kChoosePeople = "选择人员";
    static constexpr const char* kChooseCommunity = "选择社区";
    static constexpr const char* kFailed = "获取数据失败";
    enum LinkTag { People = 0, Community = 1, StartTime = 2, EndTime = 3, Year = 4 };
    enum BoxTag { TypeBox = 0, FieldOneBox = 1 };

    static std::shared_ptr<ZuoyeStatisticsView> create(const ui::Rect& frame) {
        return std::shared_ptr<ZuoyeStatisticsView>(new ZuoyeStatisticsView(frame));
    }
    ~ZuoyeStatisticsView() override;

    ui::ViewController* controller() const { return _controller; }
    void setController(ui::ViewController* controller) { _controller = controller; }
    // The inspectors the screen's other lists load too (their namesakes shown apart).
    void shareInspectors(std::shared_ptr<StatisticsInspectors::Roster> roster) { roles_.share(std::move(roster)); }

    // The option chain: area tree, inspectors, units.
    void getCountie();
    void getPeople();
    void getUnit();
    // "统计" (either button).
    void clickAction(ui::View* sender);
    void statistics();
    // The info text "统计" sends.
    std::string queryText() const;

    void selected(CCComboBox* comboBox, unsigned index) override;
    void linkClickAction(CCLabel* label) override;
    void datePicker(ui::DatePicker* picker) override;
    void countieChooseView(CountieChooseView* view, const std::string& selected) override;
    void multiSelectPickerViewDidChoose(ui::MultiSelectPickerView* picker, const std::vector<std::string>& entries,
                                        const std::vector<int>& positions) override;

    // What tests and the tour look at.
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    ui::RefreshHeaderView* header() const { return header_.get(); }
    CCComboBox* typeBox() const { return _tongjiCombox.get(); }
    CCComboBox* unitBox() const { return _unitCombox.get(); }
    CCComboBox* checkTypeBox() const { return _jianchaCombox.get(); }
    CCComboBox* fieldOneBox() const { return _ziduan1Combox.get(); }
    CCComboBox* fieldTwoBox() const { return _ziduan2Combox.get(); }
    CCLabel* peopleLink() const { return _linkPeople.get(); }
    CCLabel* communityLink() const { return _linkCommunity.get(); }
    CCLabel* startLink() const { return _linkStartTime.get(); }
    CCLabel* endLink() const { return _linkEndTime.get(); }
    CCLabel* yearLink() const { return _linkYear.get(); }
    CCButton* statisticsButton() const;
    ui::View* inspectorGroup() const { return _topOther.get(); }
    ui::View* communityGroup() const { return _topZuoye.get(); }
    const StatisticsInspectors& inspectors() const { return roles_; }
    const std::vector<std::string>& units() const { return _all_unit; }
    const std::string& peopleIds() const { return _people_id_str; }
    CCDatePickerView* dateSheet() const { return _datePicker.get(); }
    CountieChooseView* regionChooser() const { return chooser_.get(); }
    ui::MultiSelectPickerView* picker() const { return roles_.picker(); }

private:
    explicit ZuoyeStatisticsView(const ui::Rect& frame);
    void build();
    std::string typeShown() const;
    bool perInspector() const { return typeShown() != kResults; }
    // Shows the groups of the type and moves the content section under the scope.
    void layoutGroups();
    void resetDates();
    void send(const std::string& url, const std::vector<std::pair<std::string, std::string>>& parameters, double timeout,
              std::function<void(const std::optional<std::string>& data, bool ok)> ended);
    // A chain step's "returnStatus" when "returnCode" is "0"; nothing after
    // the chain was ended (with the toast where the step failed).
    std::optional<nlohmann::json> optionReply(const std::optional<std::string>& data, bool ok);
    void chainEnded(const char* toast);

    ui::ViewController* _controller = nullptr;
    std::shared_ptr<BNetworkHelper> _netwrokHelper;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<ui::RefreshHeaderView> header_;
    std::shared_ptr<ui::View> _scopePanel, _contentSection, _contentPanel;
    std::shared_ptr<ui::View> _topOther, _topZuoye, _bottomOther, _bottomZuoye;
    std::shared_ptr<CCComboBox> _tongjiCombox, _unitCombox, _jianchaCombox, _ziduan1Combox, _ziduan2Combox;
    std::shared_ptr<CCLabel> _linkPeople, _linkCommunity, _linkStartTime, _linkEndTime, _linkYear;
    std::shared_ptr<CCDatePickerView> _datePicker;
    std::shared_ptr<CountieChooseView> chooser_;
    nlohmann::json _all_countie = nlohmann::json::array();
    StatisticsInspectors roles_;
    std::vector<std::string> _all_unit;
    std::string _people_id_str, _countie, _street;
};
