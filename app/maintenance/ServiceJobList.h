#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCComboBoxDelegate.h"
#include "kit/ListTable.h"
#include "maintenance/FoldingList.h"
#include "ui/View.h"

class CCComboBox;
namespace ui {
class ViewController;
}

// A list of the user's service jobs: all of them in one request, a unit and
// a service-type drop-down filled from the rows received, a local query by
// both, three columns per job; a row opens the job's detail. The open and
// the finished list differ only in their `Twin` data.
class ServiceJobList : public ui::View, public FoldingList, public CCComboBoxDelegate {
public:
    static constexpr const char* kAnyUnit = "--请选择单位--";
    static constexpr const char* kAnyType = "--请选择服务类型--";
    static constexpr int kFirstBoxTag = 1001, kSecondBoxTag = 1003, kQueryTag = 3;
    static constexpr double kPanelHeight = 65;

    // Where the two lists differ.
    struct Twin {
        std::string urlKey;                     // InterfaceURL key of the list
        std::vector<std::string> checkTitles;   // captions of the two filter rows
        bool firstBoxIsUnit = true;             // box 1001 feeds the unit (else the type)
        std::string firstInitial, secondInitial;  // the boxes' items before the first reply
        // The choices before the first reply (nothing: unset, matching no job).
        std::optional<std::string> unitInitial, typeInitial;
    };

    // The screen whose navigation controller receives the detail (not owned).
    void setController(ui::ViewController* controller) { controller_ = controller; }

    // Refills both boxes from the received jobs; both report item 0.
    void updateSpinner();
    void selected(CCComboBox* comboBox, unsigned index) override;
    void clickAction(ui::View* sender);
    // "查询": the received jobs of the chosen unit and service type.
    void query();

    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    const Twin& twin() const { return twin_; }
    // The address of the user's list of that kind (the twin's InterfaceURL key).
    static std::string listUrlOf(const Twin& twin);
    const std::vector<std::string>& checkTitles() const { return twin_.checkTitles; }
    const nlohmann::json& checkAllArray() const { return checkAllArray_; }
    const std::optional<std::string>& unitString() const { return unitString_; }
    const std::optional<std::string>& typeString() const { return typeString_; }
    CCComboBox* unitBox() const { return (twin_.firstBoxIsUnit ? firstBox_ : secondBox_).get(); }
    CCComboBox* typeBox() const { return (twin_.firstBoxIsUnit ? secondBox_ : firstBox_).get(); }

protected:
    ServiceJobList(const ui::Rect& frame, Twin twin);
    // Builds the panel and the list, and starts the first load.
    void addView();
    std::string listUrl() const override;
    void rowsArrived() override;
    void loadFailed(const std::string& message) override;

private:
    static const std::vector<ListColumn>& columns();

    Twin twin_;
    ui::ViewController* controller_ = nullptr;
    std::shared_ptr<CCComboBox> firstBox_, secondBox_;
    std::optional<std::string> unitString_, typeString_;
    nlohmann::json checkAllArray_ = nlohmann::json::array();
};
