#pragma once
#include <array>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/HttpConmiteDelegate.h"
#include "Common/NetworkHelperDelegate.h"
#include "controls/CCImagePickerViewDelegate.h"
#include "controls/CCLabelDelegate.h"
#include "controls/CommonZBarControllerDelegate.h"
#include "kit/KeyboardShift.h"
#include "os/LocationService.h"
#include "ui/ActionSheetDelegate.h"
#include "ui/AlertViewDelegate.h"
#include "ui/ImagePickerControllerDelegate.h"
#include "ui/TextFieldDelegate.h"
#include "ui/View.h"
#include "units/ApplicationPhotoStore.h"

class AreaBoxes;
class CCButton;
class CCComboBox;
class CCImagePickerView;
class CCLabel;
class HttpNetWork;
class NetworkHelper;
class TextField;
namespace ui {
class Button;
class ScrollView;
class ViewController;
}  // namespace ui

// The application form: a unit's grid area, name, tag, address, position,
// type, contact, buildings and remark, a site plan and up to five
// appearance photos. Without a record it files a new unit; with a unit's
// basic-information record it is prefilled and files a change of that unit.
// "提交" sends the application (the site plan as its body), then each
// appearance photo tied to the id the server gave it.
class ApplicationAddView : public ui::View,
                           public CCLabelDelegate,
                           public ui::ActionSheetDelegate,
                           public ui::AlertViewDelegate,
                           public ui::ImagePickerControllerDelegate,
                           public CCImagePickerViewDelegate,
                           public CommonZBarControllerDelegate,
                           public os::LocationServiceDelegate,
                           public NetworkHelperDelegate,
                           public HttpConmiteDelegate,
                           public ui::TextFieldDelegate {
public:
    enum Tag { Locate = 1, Commit = 2, Reset = 3, Scan = 4 };
    enum LinkTag { SitePlanLink = 1, AppearanceLink = 2, BuildingLink = 11 };
    enum AlertTag { CommitAlert = 1, ResetAlert = 2 };
    static constexpr std::size_t kMaxAppearance = 5;
    static constexpr double kContentHeight = 552, kSlotHeight = 70;
    static constexpr const char* kTitle = "请填写单位申请信息";
    // The heading once the server holds the application and photos are still to go.
    static constexpr const char* kFiledTitle = "申请已提交，仅可补传照片";
    // The server kept an earlier send of the application and ignored this changed one.
    static constexpr const char* kChangeIgnored = "服务器已有此前提交的申请，本次修改未被接受";
    // No answer that could be read came to the application: the server may
    // have filed it. Why: no answer came (a time-out, a reset), or one came
    // that is no reply (a page, cut JSON, JSON without the envelope). One
    // clause a line: the toast is narrow.
    static std::string outcomeUnknown(bool answered);
    // The alert that tells of a draft note that could not be read.
    static constexpr const char* kNoteTroubleTitle = "温馨提示";
    static constexpr const char* kNoteTroubleOk = "知道了";
    // The busy cover over the window while a request of the form is out.
    static constexpr const char* kSendingCover = "提交数据中...";
    // The line the form shows meanwhile, beside "提交", which sends it again.
    static constexpr const char* kUnknownNote = "上次提交结果未知，请再次提交";
    // Once the server holds the application, until each appearance photo is
    // there: the form's line, and what a photo that did not get there says.
    static std::string filedNote(std::size_t photosToGo);
    static std::string photosToGoMessage(std::size_t photosToGo);
    // A photo whose upload's outcome is unknown: kept, sent again only at the next 提交.
    static std::string photoUnknownMessage(bool answered);
    static constexpr const char* kPhotoUnknownNote = "已提交，上次上传的外观图结果未知，可能已送达；再次提交将重新上传";
    bool photoOut() const { return photoOut_; }
    // "重置" then drops the photos still to go: it asks first.
    static std::string resetFiledQuestion(std::size_t photosToGo);

    ApplicationAddView(const ui::Rect& frame, const nlohmann::json& dict);
    ~ApplicationAddView() override;

    // The application screen: presents the photo picker, pushes the scanner,
    // moves for the keyboard.
    ui::ViewController* controller() const { return _controller; }
    void setController(ui::ViewController* controller) { _controller = controller; }

    void clickAction(ui::View* sender);
    void linkClickAction(CCLabel* label) override;
    void clickedButtonAtIndex(ui::ActionSheet* actionSheet, int buttonIndex) override;
    void clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) override;
    void didFinishPickingMediaWithInfo(ui::ImagePickerController* picker, const ui::MediaInfo& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController* picker) override;
    void deleteAction(CCImagePickerView* slot) override;
    void zbarController(CommonZBarController* controller, const std::string& info) override;
    void didUpdateUserLocation(double latitude, double longitude) override;
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;
    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;
    void descriptionDidEndEditing(CCImagePickerView* slot) override;
    // Leaving the screen (a page or tab switch, a screen over it): the draft is kept.
    void willMoveToWindow(ui::Window* newWindow) override;

    // Clears the entries and the photos; the position stays.
    void resetData();
    // Takes the site-plan slot, or an appearance slot, off the form.
    void resetTotalPicFrame(CCImagePickerView* slot);
    void resetWaiPicFrame(CCImagePickerView* slot);

    // The checks before "提交", in order; false after the first failure's toast.
    bool canCommit();
    // The pictures the confirmation counts: those the submit sends (the site
    // plan and the appearance photos; once the application is filed, the
    // photos still to go).
    int pictureCount() const;
    // The next request: the application until it is accepted, then the next photo.
    void commitData();
    // The application as it stands.
    nlohmann::json encloseData() const;

    void httpConmiteSucess(const nlohmann::json& reply) override;
    void httpConmiteFail(const nlohmann::json& reply) override;

    // The steps of a submission, as the device records them.
    enum class Step {
        ApplicationAnswered,  // the server took the application
        ApplicationNoted,     // ... and the device knows its id
        PhotoAnswered,        // the server took a photo
        PhotoNoted,           // ... and the device knows it
        FileDeleted,          // ... and its file is gone
        DraftCleared,         // every photo is there: the draft is gone
        Finished,             // ... and the site plan's file: nothing of the application is left on the device
    };
    // Told of every step (tests).
    void setStepObserver(std::function<void(Step)> observer) { stepObserver_ = std::move(observer); }

    const nlohmann::json& mDict() const { return _mDict; }
    bool hasRecord() const { return _mDict.is_object(); }
    bool isObtainDataSuccess() const { return _isObtainDataSuccess; }
    bool isCommitDataSuccess() const { return _isCommitDataSuccess; }
    // A request of the form is under way: the window is held under the busy
    // cover and the screen's 返回 does nothing.
    bool isSending() const { return sending_; }
    // The answer to the last send of the application never came: the form
    // shows what went, read-only with a line that says so, and "提交" sends
    // that again before any change is taken.
    bool outcomeUnknown() const { return open_.has_value(); }
    // The server holds the application and photos are still to go: the
    // form shows what went read-only (the site plan with it) with a line
    // that says so, and "提交" sends only those photos.
    bool filed() const { return _isCommitDataSuccess; }
    CCLabel* outcomeNote() const { return outcomeNote_.get(); }
    CCLabel* title() const { return title_.get(); }
    const std::string& commitId() const { return _id; }
    const std::string& siteId() const { return _siteId; }
    const std::vector<std::string>& siteNames() const { return _siteNameArray; }
    CCComboBox* countieBox() const { return _countieBox.get(); }
    CCComboBox* streetBox() const { return _streetBox.get(); }
    CCComboBox* communityBox() const { return _communityBox.get(); }
    CCComboBox* typeBox() const { return _typeBox.get(); }
    TextField* nameField() const { return _nameField.get(); }
    TextField* unitTag() const { return _unitTag.get(); }
    TextField* addressField() const { return _addressField.get(); }
    TextField* contactField() const { return _contactField.get(); }
    TextField* phoneNo() const { return _phoneNo.get(); }
    TextField* buildingField() const { return _buildingField.get(); }
    TextField* remarkField() const { return _remarkField.get(); }
    ui::Button* locationButton() const { return _btnLocation.get(); }
    CCLabel* xLabel() const { return _xLabel.get(); }
    CCLabel* yLabel() const { return _yLabel.get(); }
    CCLabel* buildingCaption() const { return _buildingCaption.get(); }
    CCLabel* totalPicLabel() const { return _totalPicLabel.get(); }
    CCLabel* waiPicLabel() const { return _waiPicLabel.get(); }
    CCImagePickerView* sitePlanSlot() const { return _totalPic.get(); }
    const std::vector<std::shared_ptr<CCImagePickerView>>& waiArray() const { return _waiArray; }
    ui::View* lowerBlock() const { return _lowerBlock.get(); }
    ui::View* remarkBlock() const { return _remarkBlock.get(); }
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    os::LocationService* locationManager() const { return locationManager_.get(); }

private:
    void build();
    void requestArea();
    std::shared_ptr<CCLabel> caption(ui::View& into, double y, const std::string& text);
    std::shared_ptr<TextField> field(ui::View& into, double y, double width = 0);
    std::shared_ptr<CCButton> button(ui::View& into, const ui::Rect& frame, int style, const std::string& title, int tag);
    void addPhoto(int kind, const std::shared_ptr<ui::Image>& picture);
    void addSlot(int kind, const std::shared_ptr<ui::Image>& shown, const std::string& time,
                 const std::string& description, const std::string& path);
    // The form's draft kept on the device when it was last left: its
    // entries, its photos and the submission they belong to, which goes on.
    void restoreDraft();
    // The entries as the draft keeps them, and back.
    nlohmann::json draftTexts() const;
    void restoreTexts(const nlohmann::json& texts);
    // The draft's key: the new-unit form, or the change of the record's unit.
    static std::string formKey(const nlohmann::json& record);
    ApplicationPhotoStore::Note formNote() const;
    // The form's photos and progress onto the device; the failure when that failed.
    os::Status noteForm();
    static std::shared_ptr<ui::Image> keptImage(const CCImagePickerView& slot);
    void layoutAppearance();
    void growContent(double by);
    void setSending(bool on);
    void sendFailed(const std::string& message);
    // The first photo the next request would send whose file is gone, with
    // its name ("总平图", "第N张外观图"); such a photo is never passed over.
    std::pair<CCImagePickerView*, std::string> missingPhoto() const;
    // What may change, and the line under the remark, as the submission stands:
    // read-only while the application is on its way, unsettled or filed.
    void showState();

    nlohmann::json _mDict;
    nlohmann::json _queryArray = nlohmann::json::array();
    bool _isObtainDataSuccess = false;
    bool _isCommitDataSuccess = false;
    bool sending_ = false;
    std::string _id;
    std::vector<std::string> _siteNameArray, _siteIdArray;
    std::string _siteId;
    ui::ViewController* _controller = nullptr;

    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<CCComboBox> _countieBox, _streetBox, _communityBox, _typeBox;
    std::unique_ptr<AreaBoxes> area_;
    std::shared_ptr<TextField> _nameField, _unitTag, _addressField, _contactField, _phoneNo, _buildingField,
        _remarkField;
    std::shared_ptr<CCLabel> _xLabel, _yLabel, _buildingCaption, _totalPicLabel, _waiPicLabel;
    std::shared_ptr<ui::Button> _btnLocation;
    std::shared_ptr<CCButton> _btnScan, _btnCommit, _btnReset;
    std::shared_ptr<ui::View> _lowerBlock, _remarkBlock;
    std::shared_ptr<CCImagePickerView> _totalPic;
    std::vector<std::shared_ptr<CCImagePickerView>> _waiArray;
    int pickingKind_ = 0;  // the link whose photo the picker brings
    std::optional<std::string> open_;  // see ApplicationPhotoStore::Note::open
    std::vector<std::string> unsure_;  // see ApplicationPhotoStore::Note::unsure
    bool photoOut_ = false;            // see ApplicationPhotoStore::Note::photoOut
    std::shared_ptr<CCLabel> outcomeNote_, title_;
    nlohmann::json builtTexts_;        // the entries as the form was built (prefilled or empty)
    std::string sendingText_;         // the application of the send under way
    std::optional<std::array<std::string, 3>> draftArea_;  // county, street, community of a restored draft

    std::shared_ptr<NetworkHelper> _networkHelper;
    std::shared_ptr<HttpNetWork> _network;
    std::shared_ptr<os::LocationService> locationManager_;
    KeyboardShift shift_{0};
    ApplicationPhotoStore photoStore_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<void(Step)> stepObserver_;
    void report(Step step) {
        if (stepObserver_) stepObserver_(step);
    }
};
