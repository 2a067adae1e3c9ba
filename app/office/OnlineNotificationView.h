#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCComboBoxDelegate.h"
#include "controls/CCLabelDelegate.h"
#include "ui/MultiSelectPickerViewDelegate.h"
#include "ui/View.h"

class BNetworkHelper;
class CCButton;
class CCComboBox;
class CCLabel;
class OfficeSubmission;
class TextField;
namespace ui {
class RefreshHeaderView;
class ScrollView;
class TextView;
class ViewController;
}  // namespace ui

// "在线通知": a notification's title and text and who gets it: everyone,
// the roles picked from the server's role list, the networked units, or
// the units picked in the unit picker. Sent as one record text; the roles
// load when the form is made and on each pull-down. The chosen roles and
// units last as long as the form.
class OnlineNotificationView : public ui::View,
                               public CCComboBoxDelegate,
                               public CCLabelDelegate,
                               public ui::MultiSelectPickerViewDelegate {
public:
    static constexpr double kTimeout = 25;
    static inline const std::vector<std::string> kKinds{"全部", "主管部门人员", "联网单位", "自定义"};
    // The role names of a role-list reply ("," separated); none when
    // "returnStatus" is null or missing; nothing for a refused reply or one whose "returnStatus" is a list or an object.
    static std::optional<std::vector<std::string>> rolesOf(const nlohmann::json& reply);

    explicit OnlineNotificationView(const ui::Rect& frame);
    ~OnlineNotificationView() override;

    // The screen that pushes the unit picker.
    ui::ViewController* controller() const { return controller_; }
    void setController(ui::ViewController* controller) { controller_ = controller; }
    // The server took a notification (after "提交成功" and the form's reset).
    std::function<void()> sent;

    // Tag 0 "提交", any other "重置".
    void clickAction(ui::View* sender);
    OfficeSubmission& submission() const { return *_submission; }
    // Asks for the role names.
    void refresh();
    // The checks, then the record.
    void commitData();
    // Empty texts and the kind back on "全部" (the choices stay).
    void resetView();
    // The record text of the form as it stands.
    std::string recordText() const;

    void selected(CCComboBox* comboBox, unsigned index) override;
    void linkClickAction(CCLabel* label) override;
    void multiSelectPickerViewDidChoose(ui::MultiSelectPickerView* picker, const std::vector<std::string>& entries,
                                        const std::vector<int>& positions) override;
    // The unit picker's choice (a JSON array of unit records; anything else is ignored).
    void notifyOnline(const nlohmann::json& units);

    TextField* titleField() const { return _titleFiled.get(); }
    ui::TextView* textView() const { return _textView.get(); }
    CCComboBox* comboBox() const { return _comboBox.get(); }
    CCLabel* linkLabel() const { return _linkLabel.get(); }
    ui::View* linkBottomView() const { return _linkBottomView.get(); }
    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    ui::RefreshHeaderView* header() const { return header_.get(); }
    // The picker shown over the window by the last "添加人员" (nullptr before).
    ui::MultiSelectPickerView* rolePicker() const { return picker_.get(); }
    const std::vector<std::string>& allRoles() const { return _all_roles; }
    const std::vector<std::string>& allChoosedPeople() const { return _allChoosedPeople; }
    const nlohmann::json& allChoosedArray() const { return _allChoosedArray; }

private:
    std::string kind() const;
    // The link text for the kind shown, and the button bar under it.
    void showLink();

    ui::ViewController* controller_ = nullptr;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<ui::RefreshHeaderView> header_;
    std::shared_ptr<TextField> _titleFiled;
    std::shared_ptr<ui::TextView> _textView;
    std::shared_ptr<CCComboBox> _comboBox;
    std::shared_ptr<CCLabel> _linkLabel;
    std::shared_ptr<ui::View> _linkBottomView;
    std::shared_ptr<ui::MultiSelectPickerView> picker_;
    std::vector<std::string> _all_roles, _allChoosedPeople;
    nlohmann::json _allChoosedArray = nlohmann::json::array();
    std::shared_ptr<BNetworkHelper> _networkHelper;
    std::shared_ptr<OfficeSubmission> _submission;
    std::shared_ptr<CCLabel> note_;  // the submission's state, under the buttons
    // Locks the form while what it sent may be on the server, and says so.
    void showState();
};
