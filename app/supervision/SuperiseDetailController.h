#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/CCComboBoxDelegate.h"
#include "controls/CCDatePickerDelegate.h"
#include "controls/CCLabelDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "kit/KeyboardShift.h"
#include "kit/ScreenFrameController.h"
#include "supervision/SuperiseChecklist.h"
#include "supervision/SuperiseTask.h"
#include "supervision/SuperiseUpload.h"
#include "ui/AlertViewDelegate.h"
#include "ui/TextFieldDelegate.h"
#include "ui/TextViewDelegate.h"

class CCButton;
class CCComboBox;
class CCDatePickerView;
class CCLabel;
class CCToggleView;
class PhotoArea;
class SuperviseOffline;
class TextField;
class ToggleSubView;
namespace ui {
class AlertView;
class ScrollView;
class TextView;
}  // namespace ui

// The inspection form "作业监督记录": the task, its checklist with an answer
// and a remark per item, photos kept as files, the result with its deadline
// and, for "中网格员", the legal block, and a handling note. "提交" (an
// online task, `from` 1) first saves the answers on the device and then
// submits them with SuperiseUpload, so nothing entered is lost whatever
// happens to the request; "保存" (an offline task) saves them as "待提交".
class SuperiseDetailController : public ScreenFrameController,
                                 public CCLabelDelegate,
                                 public CCComboBoxDelegate,
                                 public CCDatePickerDelegate,
                                 public CCToggleViewDelegate,
                                 public ui::AlertViewDelegate,
                                 public ui::TextFieldDelegate,
                                 public ui::TextViewDelegate {
public:
    // What the form lets change. Accepted: the server holds the result
    // record; it shows read-only and only the photos it names may still go
    // (none is added). Unsettled: the answer to its last send never came; it
    // shows read-only, photos too, until a resend of that same record is answered.
    enum class Lock { None, Accepted, Unsettled };
    static inline const std::vector<std::string> kOptions{"检查合格", "检查不合格", "责令当场改正", "责令限期改正",
                                                          "依法实施处罚"};
    static inline const std::vector<std::string> kRecheckOptions{"改正后合格", "整改后不合格", "责令当场改正",
                                                                 "责令限期改正", "依法实施处罚"};
    static constexpr const char* kLegalRole = "中网格员";
    static constexpr const char* kSaved = "已保存到本地";
    static constexpr const char* kSaveFailed = "保存失败";
    static constexpr const char* kEarlyDeadline = "期限时间小于当前时间";
    static constexpr const char* kLockedNote = "结果已提交，仅可补传照片";
    // The last send's answer never came: the form shows what went, and "提交" sends it again.
    static constexpr const char* kUnknownNote = "上次提交结果未知，请再次提交";
    // The held record names a photo whose file is gone: it can never follow.
    static constexpr const char* kMissingNote = "照片文件已丢失，无法补传";
    // A task that cannot finish is given up: its stored answers, progress and photo files go.
    static constexpr const char* kGiveUp = "放弃提交";
    static constexpr const char* kGivenUp = "已放弃提交";
    // What the give-up's confirmation says will not be sent.
    static std::string giveUpQuestion(Lock lock, std::size_t photos);
    // Tags of the buttons (clickAction) and links (linkClickAction).
    enum Tag { Back = 0, Photo = 2, Commit = 3, Cancel = 4, GiveUp = 5 };
    enum Link { UnitLink = 1, AddressLink = 2, DeadlineLink = 3 };

    SuperiseDetailController();
    ~SuperiseDetailController() override;

    const SuperiseTask& dictionary() const { return dictionary_; }
    void setDictionary(SuperiseTask task) { dictionary_ = std::move(task); }
    int from() const { return from_; }
    void setFrom(int from) { from_ = from; }
    const std::string& orgID() const { return orgID_; }
    void setOrgID(std::string id) { orgID_ = std::move(id); }
    void setIDCode(std::string code) { IDCode_ = std::move(code); }
    void setWorkType(std::string type) { workType_ = std::move(type); }
    const std::shared_ptr<SuperviseOffline>& offline() const { return offline_; }
    void setOffline(std::shared_ptr<SuperviseOffline> store) { offline_ = std::move(store); }
    // Attempts per photo and the pause between them (seconds) of a submission.
    void setRetry(int attempts, double pause) {
        retryAttempts_ = attempts;
        retryPause_ = pause;
    }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    void clickAction(ui::View* sender) override;
    void linkClickAction(CCLabel* label) override;
    void selected(CCComboBox* comboBox, unsigned index) override;
    void datePicker(ui::DatePicker* datePicker) override;
    void toggleAction(CCToggleView* toggleView) override;
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;
    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;
    void textViewDidBeginEditing(ui::TextView* textView) override;
    void textViewDidEndEditing(ui::TextView* textView) override;
    // Ends editing in the whole form (the keyboard goes).
    void keyboardHide();
    // Told of every step of a submission the form runs (tests, the tour).
    void setStepObserver(SuperiseUpload::StepReport observer) { stepObserver_ = std::move(observer); }
    // A submission is on its way (a request, or the pause before a photo's next attempt).
    bool submitting() const { return upload_ && upload_->running(); }
    Lock lock() const { return lock_; }
    bool recordLocked() const { return lock_ != Lock::None; }
    // The line that says so, under the result heading (null or hidden while editable).
    CCLabel* lockedNote() const { return lockedNote_.get(); }
    CCButton* photoButton() const { return photoButton_.get(); }

    // The commit, or the offline save, as the confirmation starts it.
    void commitData();
    // The task as the form stands: the stored record with the form's answers.
    SuperiseTask formRecord() const;
    // The checklist answers as the form shows them.
    std::string encloseContent() const;
    bool isRecheck() const { return isZhelinxianqigaizheng_; }

    // What tests and the tour look at.
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    CCComboBox* checkCombox() const { return _checkCombox.get(); }
    CCLabel* deadlineLink() const { return _setTimeLabel.get(); }
    ui::View* checkSubView() const { return _checkSubView.get(); }
    ui::View* legalBlock() const { return _fromSetTime.get(); }
    ui::View* handlingBlock() const { return _fromTask.get(); }
    ui::View* resultSection() const { return _fromPickerView.get(); }
    PhotoArea* photos() const { return photos_.get(); }
    CCDatePickerView* dateSheet() const { return _datePicker.get(); }
    const std::vector<std::shared_ptr<CCToggleView>>& panels() const { return _toggleViewArray; }
    const std::vector<std::vector<std::shared_ptr<ToggleSubView>>>& rows() const { return rows_; }
    TextField* field(const std::string& key) const;
    ui::TextView* qita() const { return _qita.get(); }
    ui::TextView* handlingNote() const { return _textTask.get(); }
    CCButton* commitButton() const { return commitButton_.get(); }
    // "放弃提交": shown while the device holds unsent work of the task.
    CCButton* giveUpButton() const { return giveUpButton_.get(); }

private:
    double buildHeader(double y);
    double buildChecklist(double y);
    void buildResultArea(double y);
    std::shared_ptr<ui::View> buildLegalBlock(double w);
    std::shared_ptr<TextField> numberField(ui::View& into, const ui::Rect& frame, const std::string& key);
    std::shared_ptr<ui::TextView> noteView(ui::View& into, const ui::Rect& frame, const std::string& text);
    void decideShowPunish();
    void setLock(Lock lock);
    // The line under the result heading, as the lock and the photos stand.
    void showNote();
    // The first photo slot whose file is gone, or -1.
    int missingPhoto() const;
    // Whether the store holds unsent work of the task (a saved result, a
    // submission begun or unsettled); "放弃提交" shows while it does.
    bool storedWork();
    void showGiveUp();
    // Drops the task's stored answers, progress and photo files, and leaves.
    void giveUp();
    // The photo files the task's stored row lists; none when the store cannot be read.
    std::optional<std::vector<std::string>> storedPhotos();
    // A slot's "删除": a photo the stored row lists keeps its files until the
    // form is saved; one taken since goes at once.
    void photoDropped(const std::string& path);
    // After a save: the files of the photos "删除" took that the new row no longer lists go.
    void removeDropped();
    // Leaves without saving: the stored row and the files it lists stay as
    // they were; photos taken since go with their files.
    void leaveUnsaved();
    // The lock the store's state of the task calls for.
    Lock storedLock();
    void restack();
    void stackPanels();
    void restorePhotos();
    bool deadlineShown() const;
    void showAlert(std::shared_ptr<ui::AlertView>& slot, int tag, const std::string& message,
                   std::vector<std::string> others);
    void submit();
    void saveToLocal();
    // Tells the person the task store could not be written.
    void storeFailed();
    // A toast about the submission, the form's "提交" kept clear of it.
    void tell(const std::string& message);
    void delayBack(bool saved);

    SuperiseTask dictionary_;
    int from_ = 1;
    std::string orgID_, IDCode_, workType_;
    std::shared_ptr<SuperviseOffline> offline_;
    int retryAttempts_ = 3;
    double retryPause_ = 3.0;
    bool isZhelinxianqigaizheng_ = false;
    SuperiseChecklist checklist_;

    std::shared_ptr<ui::ScrollView> _scrollView;
    double checklistTop_ = 0;
    std::shared_ptr<ui::View> _superToggleView;
    std::vector<std::shared_ptr<CCToggleView>> _toggleViewArray;
    std::vector<std::vector<std::shared_ptr<ToggleSubView>>> rows_;
    std::shared_ptr<ui::View> _fromCapterView, _fromPickerView, _checkSubView, _fromSetTime, _fromTask;
    std::shared_ptr<PhotoArea> photos_;
    std::shared_ptr<CCComboBox> _checkCombox;
    std::shared_ptr<CCLabel> _time, _setTimeLabel, lockedNote_;
    std::vector<std::pair<std::string, std::shared_ptr<TextField>>> fields_;
    std::shared_ptr<ui::TextView> _qita, _textTask;
    std::shared_ptr<CCButton> commitButton_, cancelButton_, giveUpButton_, photoButton_;
    std::shared_ptr<CCDatePickerView> _datePicker;
    std::shared_ptr<ui::AlertView> exitAlert_, commitAlert_, giveUpAlert_;
    std::shared_ptr<SuperiseUpload> upload_;
    // Photos of the stored row the person deleted; their files go with the next save.
    std::vector<std::string> dropped_;
    KeyboardShift shift_;
    bool busy_ = false;
    Lock lock_ = Lock::None;
    SuperiseUpload::StepReport stepObserver_;
};
