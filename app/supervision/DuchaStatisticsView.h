#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCDatePickerDelegate.h"
#include "controls/CCLabelDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "kit/PageLoader.h"
#include "supervision/StatisticsInspectors.h"
#include "ui/MultiSelectPickerViewDelegate.h"
#include "ui/TableView.h"
#include "ui/View.h"

class AreaBoxes;
class CCComboBox;
class CCDatePickerView;
class CCLabel;
class CCToggleView;
class TextField;
namespace ui {
class MultiSelectPickerView;
class ViewController;
}  // namespace ui

// The supervision tasks ("消防督查") the server finds for a filter, ten to a
// page, with four counters over the whole result; a row opens its details.
// The filter is the grid area and the inspectors, or for the centre role
// "R000000073" a centre (chosen once, at creation), plus dates, the result
// and a keyword. The options load in a chain before the first page. The
// patrol list (XunchaStatisticsView) is this view with another Config.
class DuchaStatisticsView : public ui::View,
                            public CCToggleViewDelegate,
                            public CCLabelDelegate,
                            public CCDatePickerDelegate,
                            public ui::MultiSelectPickerViewDelegate,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
public:
    // What tells the supervision and the patrol list apart.
    struct Config {
        std::string queryPath;  // the task query
        std::string checktype;  // "checktype" of the inspector request
        int detailType;         // handed to the details
        bool keepsEmptyNames;   // inspector pairs without a name stay
    };
    static Config supervision() { return {"jd/dc/TaskQuery", "1", 1, false}; }
    static Config patrol() { return {"jd/xc/TaskQuery", "2", 2, true}; }

    static constexpr const char* kCentreRole = "R000000073";
    static constexpr const char* kAll = "全部";
    static constexpr const char* kChoosePeople = "选择人员";
    static constexpr const char* kFailed = "获取数据失败";
    enum Tag { Query = 0, People = 1, StartDate = 2, EndDate = 3 };

    static std::shared_ptr<DuchaStatisticsView> create(const ui::Rect& frame) {
        return std::shared_ptr<DuchaStatisticsView>(new DuchaStatisticsView(frame, supervision()));
    }
    ~DuchaStatisticsView() override;

    ui::ViewController* controller() const { return controller_; }
    void setController(ui::ViewController* controller) { controller_ = controller; }
    // The inspectors the screen's other lists load too (their namesakes shown apart).
    void shareInspectors(std::shared_ptr<StatisticsInspectors::Roster> roster) { roles_.share(std::move(roster)); }
    const Config& config() const { return config_; }

    // true: page 1 (the option chain first while it has not completed); false: the next page.
    void requestIsRefresh(bool refresh) { pages_.load(refresh); }
    void clickAction(ui::View* sender);
    void linkClickAction(CCLabel* label) override;
    void datePicker(ui::DatePicker* picker) override;
    void toggleAction(CCToggleView* toggleView) override;
    void multiSelectPickerViewDidChoose(ui::MultiSelectPickerView* picker, const std::vector<std::string>& entries,
                                       const std::vector<int>& positions) override;

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 40; }
    void willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    // What tests and the tour look at.
    bool isCentreVariant() const { return _centerBox != nullptr; }
    bool isObtainQuerySuccess() const { return isObtainQuerySuccess_; }
    const nlohmann::json& rows() const { return pages_.rows(); }
    std::int64_t pageNo() const { return pages_.pageNo(); }
    PageLoader& pages() { return pages_; }
    const StatisticsInspectors& inspectors() const { return roles_; }
    const std::string& peopleIds() const { return _people_id_str; }
    const std::array<std::string, 2>& dateSearch() const { return _dateSearchArr; }
    // The info text the next page request sends.
    std::string queryText() const;
    CCToggleView* toggleView() const { return _toggleView.get(); }
    CCComboBox* centerBox() const { return _centerBox.get(); }
    CCComboBox* countieBox() const { return _countieBox.get(); }
    CCComboBox* streetBox() const { return _streetBox.get(); }
    CCComboBox* communityBox() const { return _communityBox.get(); }
    CCComboBox* statusBox() const { return _statusBox.get(); }
    CCLabel* peopleLink() const { return _linkPeople.get(); }
    CCLabel* startDate() const { return _startDate.get(); }
    CCLabel* endDate() const { return _endDate.get(); }
    TextField* keyWords() const { return _keyWords.get(); }
    CCLabel* counterLabel(int index) const { return counters_.at(static_cast<std::size_t>(index)).get(); }
    CCDatePickerView* dateSheet() const { return _datePicker.get(); }
    ui::MultiSelectPickerView* picker() const { return roles_.picker(); }
    ui::TableView* tableView() const { return tableView_.get(); }

protected:
    DuchaStatisticsView(const ui::Rect& frame, Config config);

private:
    void build();
    double buildCentreRows(ui::View& panel, double w);
    double buildGridRows(ui::View& panel, double w);
    void getStatus();
    void getCenter();
    void getCountie();
    void getPeople();
    // The chain stops: the toast when given, the spinners at rest.
    void chainStopped(const char* toast);
    // A chain step's reply: its "returnStatus" when "returnCode" is "0";
    // nothing after the step's failure was told.
    std::optional<nlohmann::json> optionReply(const std::optional<std::string>& data, bool ok);

    Config config_;
    ui::ViewController* controller_ = nullptr;
    PageLoader pages_;
    bool isObtainQuerySuccess_ = false;
    std::shared_ptr<CCToggleView> _toggleView;
    std::shared_ptr<CCComboBox> _centerBox, _countieBox, _streetBox, _communityBox, _statusBox;
    std::unique_ptr<AreaBoxes> area_;
    std::shared_ptr<CCLabel> _linkPeople, _startDate, _endDate;
    std::shared_ptr<TextField> _keyWords;
    std::shared_ptr<CCDatePickerView> _datePicker;
    std::vector<std::shared_ptr<CCLabel>> counters_;
    std::shared_ptr<ui::View> allwaysShowView_, tableArea_;
    std::shared_ptr<ui::TableView> tableView_;
    nlohmann::json _all_countie = nlohmann::json::array();
    StatisticsInspectors roles_;
    std::string _people_id_str;
    std::array<std::string, 2> _dateSearchArr;
    double panelHeight_ = 0;
};
