#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/ListSettle.h"
#include "Common/NetworkHelperDelegate.h"
#include "Common/SendOutcome.h"
#include "controls/CCDatePickerDelegate.h"
#include "maintenance/AddConsumablesViewDelegate.h"
#include "maintenance/WorkItemScreen.h"
#include "maintenance/WorkItemUpload.h"
#include "ui/AlertViewDelegate.h"
#include "ui/TableViewDataSource.h"
#include "ui/TableViewDelegate.h"

class AddConsumablesView;
class CCImagePickerView;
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
//
// Before the report goes, the job's records are read from the open and
// finished job lists: the reports (and photos) plainly alike already there
// were not sent from here now, and only one that appears beyond them and this
// phone's own identical reports of the job taken (ListSettle) can be it. A
// job the lists do not show, or whose records list no "Reports" (as the
// server may give them), leaves what was there unknown. An answer that is neither a taking nor a plain refusal (none, a
// dropped connection, an odd "returnCode", a page that is no reply) leaves
// the report unsettled: the server may hold it. The form stays filled and
// locked and says so, and what went is kept on the device
// (ServiceJobReportStore), so the form opened again, or after the app was
// stopped, takes it up first, shown as it went. The next "确定" looks for the
// report in the job lists again, comparing what identifies it by meaning;
// only more reports that plainly are it than were there before settle it.
// Anything less (only earlier ones, a near one, none, a list that cannot be
// read) ends in a question that says what the list showed, and the report
// goes again only on "仍要提交", or is taken as arrived ("视为已送达": nothing
// goes, the photos left follow on the next "确定"). A photo is settled the same way against the
// photos the job lists; one that goes is noted as unsettled first, so a
// stop meanwhile looks before it sends it again. A photo the server refuses,
// or whose kept file is gone, can be deleted from the form, or given up
// when leaving ("放弃图片"): the report stands and the form is the person's.
class DoFunctionsServiceViewController : public WorkItemScreen,
                                         public AddConsumablesViewDelegate,
                                         public CCDatePickerDelegate,
                                         public NetworkHelperDelegate,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate,
                                         public ui::AlertViewDelegate {
public:
    enum Tag {
        Back = 101, OnSite = 102, StartTime = 103, Photo = 104, Consumables = 105, Finished = 106,
        EndTime = 109, Submit = 1000, Cancel = 1001, SaveRecord = 1002
    };
    static constexpr const char* kNoEndTime = "请选择结束时间";
    static constexpr const char* kTimeFormat = "yyyy/MM/dd HH:mm";
    enum AlertTag { AskResendAlert = 1, LeaveAlert = 2, MissingPhotoAlert = 3, SetAsideAlert = 4 };
    // The fields that identify a report among the job's reports, and a photo among its photos.
    static const std::vector<std::string>& reportKeys();
    static const std::vector<std::string>& photoKeys();

    // How the report stands.
    enum class ReportState {
        Editing,    // not sent, refused, or every step taken: the form is the person's
        Unsettled,  // sent, but no plain answer came: the server may hold it
        Filed,      // the server holds it; photos are still to go
        PhotoUnsettled,  // ... and the answer to the first of them was lost
    };
    // What the job lists say of a report or photo sent (jobReportHeld, photoHeld).
    enum class Held {
        Yes,         // one more plainly it than expected (there before, or taken from here)
        Several,     // more than one more: no telling which is it
        Earlier,     // plainly it, but no more of them than expected (or that is not known)
        Maybe,       // one agrees only roughly
        No,          // the job lists none like it
        CannotTell,  // the job's records list none at all (or the job is not listed)
    };
    // heldBefore when what the job held before is not known.
    static constexpr int kBeforeUnknown = -1;
    // What is expected of the job's records besides the one sent: those
    // plainly it (and near it) before it went (kBeforeUnknown: not known),
    // and this phone's own taken before and since the list before was read.
    struct Expected {
        Expected(int before = 0, int nearBefore = 0, int ownEarlier = 0, int ownSince = 0)
            : before(before), nearBefore(nearBefore), ownEarlier(ownEarlier), ownSince(ownSince) {}
        int before, nearBefore, ownEarlier, ownSince;
    };

    // The toast of an unknown outcome: no answer, or one that could not be
    // read. One clause a line: the toast is narrow.
    static std::string outcomeUnknown(bool answered);
    // A photo's: its upload reports no answer and an unreadable one alike.
    static constexpr const char* kPhotoOutcomeUnknown = "照片的提交结果未知，\n可能已送达，\n请再次点“确定”核对";
    static constexpr const char* kUnsettledNote =
        "上次提交的结果未知，作业报告可能已送达服务器。表单已锁定；再次点“确定”将先向服务器核对，无法确认时会先询问您是否再次提交。";
    static constexpr const char* kLookingUp = "正在查询作业报告是否已送达";
    static constexpr const char* kCannotLook = "无法查询服务器上的作业，\n请稍后再次点“确定”";
    // The job lists out of reach before a report goes: nothing went.
    static constexpr const char* kCannotReach = "无法连接服务器，\n作业报告未提交，\n请稍后再试";
    // The note of a filed report, and the question before leaving with photos to go.
    static std::string filedNote(std::size_t photosLeft);
    // The note while the answer to a photo was lost.
    static std::string photoUnsettledNote(std::size_t photosLeft);

    // Whether the job's records, as the open and finished lists show them
    // ("Reports"), hold the report: Yes when more of its reports plainly are
    // it (reportKeys agree by meaning, and every other member listed back)
    // than `heldBefore`, the same report the server held before it was sent;
    // Earlier when some plainly are it but no more than that (or heldBefore
    // is kBeforeUnknown); Maybe when one agrees on reportKeys only roughly or
    // differs in the rest; No when the records list reports and none is it;
    // CannotTell when no record of the job lists reports (or none was found).
    static Held jobReportHeld(const nlohmann::json& jobRecords, const std::string& report, Expected expected = {});
    // The same for a photo's upload description among the job's "Photos".
    static Held photoHeld(const nlohmann::json& jobRecords, const nlohmann::json& info, Expected expected = {});
    // How many of the job's reports (photos) plainly are the one sent.
    // kBeforeUnknown when no record of the job lists them.
    static int reportsAlike(const nlohmann::json& jobRecords, const std::string& report);
    static int photosAlike(const nlohmann::json& jobRecords, const nlohmann::json& info);
    // Those that come only near it.
    static int reportsNear(const nlohmann::json& jobRecords, const std::string& report);
    // The question before a second send: what the job's records show of
    // the report (photo) sent; "" when they plainly hold it.
    static std::string reportQuestion(const nlohmann::json& jobRecords, const std::string& report, Expected expected);
    static std::string photoQuestion(const nlohmann::json& jobRecords, const nlohmann::json& info, Expected expected);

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
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 40; }
    bool canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override {
        return reportState_ == ReportState::Editing;
    }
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
    ReportState reportState() const { return reportState_; }
    // The line under the buttons that says how the report stands (hidden while editing).
    CCLabel* outcomeNote() const { return outcomeNote_.get(); }

protected:
    void submitted() override;

private:
    std::shared_ptr<ui::Button> timeButton(const ui::Rect& frame, const std::string& title, int tag);
    std::shared_ptr<ui::Button> checkBox(ui::View& into, const ui::Rect& frame, int tag);
    // Lays out the sections under the work description; `extra` below the last one.
    void restack(double extra);
    std::optional<WorkItemUpload::Photo> nextPhoto() const;
    void cancelRequests();

    // The request under way on networkHelper_.
    enum class Request { None, Report, OpenJobs, FinishedJobs };
    // What the job lists are read for: what is there before the report
    // goes, or whether what went is there.
    enum class Look { Before, Settle };
    void request(Request kind, const std::string& url);
    void sendReport(const std::string& report);
    // answered: a reply came (it may not have been readable).
    void reportAnswered(const SendOutcome& outcome);
    void reportTaken();
    void photoTaken();
    void photoFailed();
    void lookUp(Look purpose);
    // The lists read before the report goes: what they held, then the send.
    void countBefore(bool listed);
    // The photos left go, the first looked at before.
    void sendPhotos();
    // The first photo's picture cannot be read: the person may give it up.
    void photoMissing();
    void giveUpFirstPhoto();
    // Every photo left given up: the report stands, the form is the person's.
    void giveUpPhotos();
    void slotDropped(CCImagePickerView& slot);
    // What the job listed before of this photo, with those taken since: the ones that are not it.
    int photoBefore(const nlohmann::json& info) const;
    int photoTakenCount(const nlohmann::json& info) const;
    // What is expected of the job's reports besides the one that went.
    Expected reportExpected() const;
    // The person takes the unsettled report as the server's: nothing is sent.
    void takeAsArrived();
    std::vector<nlohmann::json> photoInfos() const;
    void jobsListed(Request kind, const nlohmann::json& reply, bool isSuccess, const std::string& message);
    // What the job's records hold of what went, compared off the loop (a
    // job may list thousands of reports) and handed back whole.
    struct Compared {
        int alike = kBeforeUnknown;   // plainly it (kBeforeUnknown: the records list none)
        int near = 0;                 // near it
        std::string question;         // "" : the records plainly hold it
        nlohmann::json photosBefore;  // the look before: each photo's alike ones (null: not known)
        nlohmann::json records;       // the job's records picked out of a list read
    };
    void compareAside(std::function<Compared()> work, void (DoFunctionsServiceViewController::*then)(Compared&));
    void beforeCompared(Compared& compared);
    void settleCompared(Compared& compared);
    // The job's records picked out of the open jobs (then the finished ones are read) or the finished ones.
    void openJobsPicked(Compared& picked);
    void finishedJobsPicked(Compared& picked);
    // A question before a second send: the report may be taken as arrived,
    // a photo given up.
    void ask(const std::string& question);
    // A job time record (its labels) and a consumable (its row) onto the form.
    void addRecord(const nlohmann::json& record);
    void addConsumable(const nlohmann::json& consumable);
    // A report of this job kept on the device: the form shown as it went,
    // locked, in the state it was left in.
    void restore();
    // What went and where it stands, onto the device (nothing: it is
    // settled). A step about to go is noted as the stage it leaves if cut.
    enum class Going { Nothing, Report, Photo };
    void keepNote(Going going = Going::Nothing);
    std::optional<nlohmann::json> firstPhotoInfo() const;
    void leave();
    // Locks or frees the form and shows the note, as reportState_ says.
    void showState();
    // A toast, with "确定" and the note kept in sight while it shows.
    void tell(const std::string& message);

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

    ReportState reportState_ = ReportState::Editing;
    Request request_ = Request::None;
    Look look_ = Look::Settle;                               // what the lists under way are read for
    std::string pending_;                                    // the report to go once the lists are read
    std::string sentReport_;                                 // the report of the last send
    std::string sentAt_;                                     // when it went
    int heldBefore_ = 0;                                     // the same report held before it went
    int nearBefore_ = 0;                                     // reports near it held before it went
    int alikeNow_ = 0;                                       // the same report, as the last look found it
    int nearNow_ = 0;                                        // reports near it, as the last look found it
    std::vector<nlohmann::json> photosTaken_;                // photo descriptions taken for the report
    nlohmann::json photosBefore_;                            // photos listed before the report went (null: unknown)
    std::weak_ptr<CCImagePickerView> unsettledSlot_;         // the photo whose answer was lost
    bool noteKept_ = false;                                  // the last keepNote was written
    nlohmann::json jobRecords_ = nlohmann::json::array();    // the job's records the lists showed
    std::shared_ptr<int> comparing_;                         // a compare under way off the loop
    std::shared_ptr<CCLabel> outcomeNote_;
    ListSettle::Asked asked_;                                // the question on screen
    std::shared_ptr<CCButton> submitButton_;
    std::vector<std::shared_ptr<ui::View>> inputs_;  // what changes the report: locked while it is out
};
