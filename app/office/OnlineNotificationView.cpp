/*
 * Lays out the compose form for a notification, lets the user choose who receives it, and hands
 * the finished record to an OfficeSubmission. The selected kind drives the form: it decides the
 * link text, the picker a tap on the link opens, the checks before sending and the names put into
 * the record. Choices come back from the role picker or, through the notification center, from the
 * unit picker, and showLink then refreshes the link and the layout beneath it. Each state change
 * of the submission passes through showState, which locks or unlocks the fields and shows the
 * note.
 */
#include "office/OnlineNotificationView.h"

#include <cstdio>

#include "Common/BNetworkHelper.h"
#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "kit/KeyboardShift.h"
#include "Common/RecordText.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "office/NotificationChooseController.h"
#include "office/FormLock.h"
#include "office/OfficeSubmission.h"
#include "Common/ServerText.h"
#include "os/Json.h"
#include "os/NotificationCenter.h"
#include "ui/Font.h"
#include "ui/MultiSelectPickerView.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"
#include "ui/ViewController.h"

namespace {
constexpr const char* kAddPeople = "添加人员";
constexpr const char* kAddUnits = "添加单位";

// Puts commas between the items but not at the ends: {"A", "B"} gives "A,B", and an empty list
// gives "". An item that itself holds a comma is not escaped.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out;
}

// commitData compares the link with unitsLink(0) to find that no unit was chosen, so the text must
// be built here for both uses.
std::string unitsLink(std::size_t count) { return std::string(kAddUnits) + "（已添加数：" + std::to_string(count) + "）"; }

// rfind with position 0 can match only at the start, so the rest of the text is not searched.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The label starts with no size, and callers read its frame after the text is set. The layout
// therefore relies on the label growing to fit its text.
std::shared_ptr<CCLabel> noticeCaption(ui::View& into, const std::string& text, double y) {
    auto label = std::make_shared<CCLabel>(ui::Rect(5, y, 0, 0), 0);
    label->setText(text);
    into.addSubview(label);
    return label;
}
}  // namespace

// Builds the form from top to bottom, each part placed from the frame of the one above, then
// connects the submission, restores a kept record and starts loading the roles. The order matters:
// callbacks reach the fields, so the fields must exist first.
OnlineNotificationView::OnlineNotificationView(const ui::Rect& frame) : ui::View(frame) {
    const double w = frame.width();
    setBackgroundColor(ui::Color::whiteColor());
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, frame.height()));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    addSubview(_scrollView);
    ui::View& content = *_scrollView;

    auto heading = std::make_shared<CCLabel>(ui::Rect(5, 5, w - 10, 30), 1);
    heading->setFont(CCUITool::getDefaultFont(16));
    heading->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    heading->setText("请填写您的通知信息");
    content.addSubview(heading);

    // c is reused for each caption in turn. A field sits 5 points under its caption, and the next
    // caption 10 points under that field.
    auto c = noticeCaption(content, "通知标题：", heading->frame().maxY() + 10);
    _titleFiled = std::make_shared<TextField>(ui::Rect(5, c->frame().maxY() + 5, w - 10, 30));
    _titleFiled->setPlaceholder("请填写通知标题");
    // Return puts the keyboard away.
    _titleFiled->addTarget(this, [](ui::Control* field) { field->resignFirstResponder(); },
                           ui::ControlEvent::EditingDidEndOnExit);
    content.addSubview(_titleFiled);

    c = noticeCaption(content, "通知内容：", _titleFiled->frame().maxY() + 10);
    _textView = std::make_shared<ui::TextView>(ui::Rect(5, c->frame().maxY() + 5, w - 10, 60));
    _textView->setFont(ui::Font::systemFontOfSize(16));
    _textView->layer().setBorderWidth(1);
    _textView->layer().setBorderColor(ui::Color::lightGrayColor());
    _textView->layer().setCornerRadius(5);
    content.addSubview(_textView);

    c = noticeCaption(content, "接  收  人：", _textView->frame().maxY() + 10);
    // The drop-down starts 5 points after the caption and ends 5 points before the right edge,
    // whatever width the caption took.
    const double boxX = c->frame().maxX() + 5;
    _comboBox = std::make_shared<CCComboBox>(ui::Rect(boxX, c->frame().y(), w - 5 - boxX, 25));
    content.addSubview(_comboBox);
    ui::Rect cf = c->frame();
    // A caption 17 points high moves down (25 - 17) / 2 = 4 points. The drop-down was already
    // placed from the caption's old position, so it stays where it is.
    cf.origin.y += (25 - cf.height()) / 2;  // the caption beside the drop-down's middle
    c->setFrame(cf);

    // No text yet: showLink fills the link in and moves the button bar below it.
    _linkLabel = std::make_shared<CCLabel>(ui::Rect(5, _comboBox->frame().maxY() + 10, 0, 0), 0);
    _linkLabel->setDelegate(this);
    content.addSubview(_linkLabel);

    _linkBottomView = std::make_shared<ui::View>(ui::Rect(0, 0, w, 25));
    // On a width of 320 the buttons start at 180 and 250, each 60 wide, which leaves 10 points
    // between them and 10 at the right. The tags are what clickAction tells them apart by.
    for (int tag : {0, 1}) {
        auto button = std::make_shared<CCButton>(ui::Rect(w - (tag == 0 ? 140 : 70), 0, 60, 25),
                                                 tag == 0 ? CCButton::Blue : CCButton::Orange,
                                                 tag == 0 ? "提交" : "重置");
        button->setTag(tag);
        button->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
        _linkBottomView->addSubview(button);
    }
    content.addSubview(_linkBottomView);

    _submission = OfficeSubmission::create(OfficeSubmission::Config::notification());
    // The submission calls back for the text, so the record is read from the fields at that time
    // and not when the form is built.
    _submission->recordText = [this] {
        std::string text = recordText();
        std::printf("notification: %s\n", text.c_str());
        return text;
    };
    _submission->done = [this] {
        // The form is cleared before sent runs, so whoever listens there finds it already empty.
        resetView();
        if (sent) sent();
    };
    _submission->changed = [this] { showState(); };
    // The note lies inside the button bar, below the 25-point buttons, so it moves with the bar;
    // showLink makes the bar taller while the note is visible.
    note_ = FormLock::makeNote(5, 30, w - 10);
    _linkBottomView->addSubview(note_);

    // Setting the items reports "全部", which lays out the link and the buttons.
    _comboBox->setDelegate(this);
    // The delegate is set before the items, otherwise the first selection would go unreported and
    // the bar would stay at the top of the form.
    _comboBox->setDataArray(kKinds);
    // A notification sent before whose answer was never read: shown as it went, locked.
    _submission->keep();
    // Roles and units are put back before the kind is selected, so that a link text built for that
    // kind already finds them.
    if (_submission->locked()) {
        // The people or units it went to, as it went.
        if (std::string roles = _submission->keptMember("rolenames"); !roles.empty())
            _allChoosedPeople = ServerText::split(roles, ",");
        if (std::string units = _submission->keptMember("orgnames"); !units.empty()) {
            // Only the unit names were kept, so each record is rebuilt with "Unitname" alone. That
            // is the one member recordText reads, so the same "orgnames" text comes out again.
            _allChoosedArray = nlohmann::json::array();
            for (const auto& unit : ServerText::split(units, ","))
                _allChoosedArray.push_back({{"Unitname", unit}});
        }
        FormLock::select(*_comboBox, _submission->keptMember("type"));
        _titleFiled->setText(_submission->keptMember("title"));
        _textView->setText(_submission->keptMember("content"));
    }

    // The observer captures this without owning it; the destructor has to remove it.
    os::NotificationCenter::defaultCenter().addObserver(
        this, NotificationChooseController::kChosenNotification,
        [this](const os::Notification& note) { notifyOnline(note.userInfo); });

    // A tap on the form outside its fields and buttons puts the keyboard away.
    KeyboardShift::endEditingOnTap(*_scrollView);

    header_ = ui::RefreshHeaderView::create();
    header_->setScrollView(_scrollView.get());
    header_->beginRefreshingCallback = [this](ui::RefreshView*) { refresh(); };
    header_->refreshStateChangeCallback = [](ui::RefreshView*, ui::RefreshView::State) {};
    header_->endStateChangeCallback = [](ui::RefreshView*) {};
    // Starting the header here makes the first load take the same path as a pull-down, through
    // refresh().
    header_->beginRefreshing();
}

// The callbacks of the header, the request and the submission hold a plain this, and the picker
// holds this form as its delegate. Each may outlive the form, so each is cut off here.
OnlineNotificationView::~OnlineNotificationView() {
    os::NotificationCenter::defaultCenter().removeObserver(this);
    if (header_) header_->beginRefreshingCallback = nullptr;
    if (_networkHelper) _networkHelper->cancel();
    _submission->cancel();
    if (picker_) picker_->setDelegate(nullptr);
}

void OnlineNotificationView::clickAction(ui::View* sender) {
    if (!sender) return;
    // Editing ends before either action, so the keyboard is away when the record is read or the
    // form is cleared.
    endEditing(true);
    if (sender->tag() == 0)
        commitData();
    else if (_submission->mayReset())
        resetView();
}

void OnlineNotificationView::refresh() {
    // A second pull-down replaces the request still running, so a late answer to the earlier one
    // cannot overwrite newer roles.
    if (_networkHelper) _networkHelper->cancel();
    _networkHelper = BNetworkHelper::create();
    _networkHelper->getWithUrl(
        ScreenSession::url("port/myoffice/OnlineNotification/RoleTypes", {}), {{"name", ScreenSession::account()}},
        kTimeout, [this](const std::optional<std::string>& data, bool ok, const std::string& message) {
            // Ends the header's spinner before looking at the result, so that every early return
            // below leaves it stopped. On a failure _all_roles keeps the names loaded before.
            header_->endRefreshing();
            if (!ok) {
                ScreenSession::toast(message);
                return;
            }
            auto reply = ServerReply::object(data);
            auto roles = reply ? rolesOf(*reply) : std::nullopt;
            // nullopt means the reply was refused or not understood, while an empty list is a
            // valid answer with no roles; the two get different messages.
            if (!roles) {
                ScreenSession::toast("获取角色失败");
                return;
            }
            _all_roles = std::move(*roles);
            if (_all_roles.empty()) ScreenSession::toast("暂无相关数据");
        });
}

std::optional<std::vector<std::string>> OnlineNotificationView::rolesOf(const nlohmann::json& reply) {
    if (!ReplyEnvelope::succeeded(reply)) return std::nullopt;
    // "A,B" gives two names. A null is answered before the split, because splitting an empty text
    // would give one empty name instead of none.
    const auto& roles = os::Json::value(reply, "returnStatus");
    if (roles.is_null()) return std::vector<std::string>{};
    // A list or an object is no text of roles: the reply is not understood.
    if (roles.is_structured()) return std::nullopt;
    // "" is one empty role name, as the server's text splits.
    return ServerText::split(ServerReply::text(reply, "returnStatus"), ",");
}

std::string OnlineNotificationView::kind() const { return _comboBox->getComboBoxSelectedItem(); }

void OnlineNotificationView::selected(CCComboBox*, unsigned) { showLink(); }

// Runs after a change of kind, choice or note, and redoes the whole lower part. The kinds at 0 and
// 2 need no choice, so their link is empty.
void OnlineNotificationView::showLink() {
    const std::string k = kind();
    if (k == kKinds[1]) {
        // With two roles the link reads "添加人员（已添加：A,B）"; with none it is the bare "添加人员", which
        // commitData takes as nothing chosen.
        std::string chosen = joined(_allChoosedPeople);
        _linkLabel->setLinkText(std::string(kAddPeople) + (_allChoosedPeople.empty() ? "" : "（已添加：" + chosen + "）"));
    } else if (k == kKinds[3]) {
        _linkLabel->setLinkText(unitsLink(_allChoosedArray.size()));
    } else {
        _linkLabel->setLinkText("");
    }
    ui::Rect bar = _linkBottomView->frame();
    // The link's height depends on its text, so the bar can only be placed after the text is set.
    bar.origin.y = _linkLabel->frame().maxY() + 5;
    bar.size.height = note_ && !note_->isHidden() ? note_->frame().maxY() : 25;
    _linkBottomView->setFrame(bar);
    // The content is at least one point taller than the view, so there is something to scroll even
    // when the form fits. A longer form ends 10 points below the bar.
    _scrollView->setContentSize({frame().width(), std::max(frame().height() + 1, bar.maxY() + 10)});
}

void OnlineNotificationView::linkClickAction(CCLabel* label) {
    // The start of the link text decides which picker opens; the counts and names after it do not
    // matter. An empty link matches neither.
    const std::string text = label ? label->getLinkText() : std::string();
    if (startsWith(text, kAddUnits)) {
        ui::NavigationController* nav = controller_ ? controller_->navigationController() : nullptr;
        if (!nav) return;
        auto chooser = std::make_shared<NotificationChooseController>();
        // The chooser begins with the units already chosen, so the user changes that choice and
        // does not start over.
        chooser->setChoosedArray(_allChoosedArray);
        nav->pushViewController(chooser, true);
    } else if (startsWith(text, kAddPeople)) {
        endEditing(true);
        // A picker opened earlier may still be alive elsewhere. Without its delegate it can no
        // longer change this form's choice.
        if (picker_) picker_->setDelegate(nullptr);
        picker_ = std::make_shared<ui::MultiSelectPickerView>(CCUITool::multiSelectPickerFrame(), _all_roles);
        picker_->setDelegate(this);
        picker_->show();
    }
}

void OnlineNotificationView::multiSelectPickerViewDidChoose(ui::MultiSelectPickerView*,
                                                            const std::vector<std::string>& entries,
                                                            const std::vector<int>&) {
    std::printf("selectedArray=%s\n", joined(entries).c_str());
    _allChoosedPeople = entries;
    // The choice is stored whatever kind is showing, but the link is redrawn only if it belongs to
    // that kind.
    if (kind() == kKinds[1]) showLink();
}

void OnlineNotificationView::notifyOnline(const nlohmann::json& units) {
    // The payload replaces the whole earlier choice; an empty array is accepted and clears it.
    if (!units.is_array()) return;
    _allChoosedArray = units;
    if (kind() == kKinds[3]) showLink();
}

// showNote comes before showLink, because showLink measures the bar by whether the note is
// visible. Scrolling comes last, when the note has its final place.
void OnlineNotificationView::showState() {
    const bool locked = _submission->locked();
    if (locked) endEditing(true);
    FormLock::apply({_titleFiled.get(), _textView.get(), _comboBox.get(), _linkLabel.get()}, nullptr, locked);
    bool noted = FormLock::showNote(*note_, _submission->note()) > 0;
    showLink();
    if (noted) _scrollView->scrollRectToVisible(note_->convertRectToView(note_->bounds(), _scrollView.get()), false);
}

void OnlineNotificationView::commitData() {
    // What went (or may have gone) is what "提交" settles: the form's checks have passed.
    if (_submission->locked()) return _submission->commitData();
    const std::string k = kind();
    if (_titleFiled->text().empty()) return ScreenSession::toast("通知标题不能为空");
    if (_textView->text().empty()) return ScreenSession::toast("通知内容不能为空");
    // Both checks read the link text, which showLink keeps in step with the choice, so they hold
    // only as long as those texts are built the same way.
    if (k == kKinds[1] && _linkLabel->getLinkText() == kAddPeople) return ScreenSession::toast("请添加人员");
    if (k == kKinds[3] && _linkLabel->getLinkText() == unitsLink(0)) return ScreenSession::toast("请添加单位");
    _submission->commitData();
}

// Only the member that fits the kind is filled. For "自定义" with units A and B, "orgnames" is "A,B"
// and "rolenames" is empty, even if roles were picked earlier under another kind.
std::string OnlineNotificationView::recordText() const {
    const std::string k = kind();
    std::string roles, units;
    if (k == kKinds[1]) {
        roles = joined(_allChoosedPeople);
    } else if (k == kKinds[3]) {
        std::vector<std::string> names;
        for (const auto& unit : _allChoosedArray) names.push_back(ServerReply::text(unit, "Unitname"));
        units = joined(names);
    }
    return RecordText::json({{"name", ScreenSession::account()},
                             {"title", _titleFiled->text()},
                             {"content", _textView->text()},
                             {"type", k},
                             {"rolenames", roles},
                             {"orgnames", units}});
}

void OnlineNotificationView::resetView() {
    _titleFiled->setText("");
    _textView->setText("");
    // Index 0 is "全部" in kKinds.
    _comboBox->setComboBoxSelected(0);
}
