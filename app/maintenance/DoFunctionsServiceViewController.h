#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/NetworkHelperDelegate.h"
#include "controls/CCDatePickerDelegate.h"
#include "maintenance/AddConsumablesViewDelegate.h"
#include "maintenance/WorkItemScreen.h"
#include "maintenance/WorkItemUpload.h"
#include "ui/TableViewDataSource.h"
#include "ui/TableViewDelegate.h"

class AddConsumablesView;
class CCDatePickerView;
class NetworkHelper;
class PhotoArea;
namespace ui {
class Button;
class TableView;
}  // namespace ui

// The execution of one service job: periods worked saved as time records,
// consumables added through their entry view and deleted by a swipe,
// photos with a description each, the task result and a note. "确定" sends
// the job report (one JSON text in the address of a GET); once the server
// takes it the photos follow one by one. Leaving the screen cancels a
// request still under way.
class DoFunctionsServiceViewController : public WorkItemScreen,
                                         public AddConsumablesViewDelegate,
                                         public CCDatePickerDelegate,
                                         public NetworkHelperDelegate,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate {
public:
    enum Tag {
        Back = 101, OnSite = 102, StartTime = 103, Photo = 104, Consumables = 105, Finished = 106,
        EndTime = 109, Submit = 1000, Cancel = 1001, SaveRecord = 1002
    };
    static constexpr const char* kNoEndTime = "请选择结束时间";
    static constexpr const char* kTimeFormat = "yyyy/MM/dd HH:mm";

    // Whole minutes from start to end ("yyyy/MM/dd HH:mm"), as a decimal text;
    // negative when the end comes first, "0" for a text that is no time.
    static std::string gettimeDuration(const std::string& timeS, const std::string& timeE);
    // The job report: compact JSON, keys in their fixed order, the records'
    // and consumables' values joined with ",".
    static std::string jobReport(const std::string& taskNo, const nlohmann::json& records,
                                 const nlohmann::json& consumables, const std::string& finishOrNot,
                                 const std::string& note);
    static std::string getNowTime();

    DoFunctionsServiceViewController();
    ~DoFunctionsServiceViewController() override;

    const std::string& taskNo() const { return num(); }
    void setTaskNo(std::string no) { setNum(std::move(no)); }

    void viewDidLoad() override;
    void clickAction(ui::View* sender) override;
    void saveJobRecord();
    void conmitte();
    void addHaoCai();
    void removeHaoCai();
    void setTime();

    void selected(CCComboBox* comboBox, unsigned index) override;
    void datePicker(ui::DatePicker* datePicker) override;
    void returnConsumablesContents(const nlohmann::json& contents, bool contentNull) override;
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 40; }
    bool canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView* tableView, ui::TableViewCellEditingStyle style,
                            const ui::IndexPath& indexPath) override;

    const nlohmann::json& addJobRecordArray() const { return addJobRecordArray_; }
    const nlohmann::json& mAllArray() const { return mAllArray_; }
    bool check() const { return check_; }
    bool checkResult() const { return checkResult_; }
    int firstAddConsumables() const { return firstAddConsumables_; }
    int recordHigh() const { return recordHigh_; }
    PhotoArea* picView() const { return picView_.get(); }
    ui::View* taskConsumablesView() const { return taskConsumablesView_.get(); }
    ui::TableView* consumablesTable() const { return table_.get(); }
    ui::View* otherView() const { return otherView_.get(); }
    ui::View* addJobRecordContent() const { return addJobRecordContent_.get(); }
    AddConsumablesView* entryView() const { return entry_.get(); }
    CCDatePickerView* dataPicker() const { return dataPicker_.get(); }
    CCComboBox* spinner() const { return spinner_.get(); }
    ui::TextView* inputView() const { return inputView_.get(); }
    ui::TextView* input2View() const { return input2View_.get(); }
    ui::Button* startTimeButton() const { return startButton_.get(); }
    ui::Button* endTimeButton() const { return endButton_.get(); }
    // The labels of the saved records, three per record.
    const std::vector<std::shared_ptr<CCLabel>>& recordLabels() const { return recordLabels_; }
    NetworkHelper* networkHelper() const { return networkHelper_.get(); }

protected:
    void submitted() override {}

private:
    std::shared_ptr<ui::Button> timeButton(const ui::Rect& frame, const std::string& title, int tag);
    std::shared_ptr<ui::Button> checkBox(ui::View& into, const ui::Rect& frame, int tag);
    // Lays out the sections under the work description; `extra` below the last one.
    void restack(double extra);
    std::optional<WorkItemUpload::Photo> nextPhoto() const;
    void cancelRequests();

    nlohmann::json addJobRecordArray_ = nlohmann::json::array();
    nlohmann::json mAllArray_ = nlohmann::json::array();
    bool check_ = false, checkResult_ = false;
    int firstAddConsumables_ = 0;
    int recordHigh_ = 0;
    std::shared_ptr<NetworkHelper> networkHelper_;
    std::shared_ptr<AddConsumablesView> entry_;
    std::shared_ptr<CCComboBox> spinner_;
    std::shared_ptr<ui::TextView> inputView_, input2View_;
    std::shared_ptr<ui::Button> buttonDoTask_, taskresultButton_, startButton_, endButton_;
    std::shared_ptr<PhotoArea> picView_;
    std::shared_ptr<ui::View> taskConsumablesView_, otherView_, addJobRecordContent_, addJobRecordTitleView_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<CCDatePickerView> dataPicker_;
    std::vector<std::shared_ptr<CCLabel>> recordLabels_;
};
