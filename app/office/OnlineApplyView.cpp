/*
 * Builds and runs a form for a service application: a title, an optional repair block, a
 * description with photos, and contact, priority and deadline rows. The system types and their
 * devices come from the server as one text, while a scanned label can fill the repair fields
 * instead. Choices in the boxes come back through selected(), which shows or hides the repair
 * block and refills the device box. A change in height ends in resetPickerView(), which restacks
 * the lower part. Sending, keeping and locking belong to the submission object, which calls back
 * for the record, for state changes and when done.
 */
#include "office/OnlineApplyView.h"

#include <algorithm>
#include <cmath>

#include "Common/BNetworkHelper.h"
#include "controls/CCUITool.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCLabel.h"
#include "controls/CommonZBarController.h"
#include "controls/TextField.h"
#include "Common/RecordText.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/Json.h"
#include "kit/KeyboardShift.h"
#include "office/FormLock.h"
#include "office/OfficeSubmission.h"
#include "Common/ServerText.h"
#include "kit/PhotoArea.h"
#include "os/DateFormat.h"
#include "os/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/DatePicker.h"
#include "ui/Keyboard.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"

namespace {
constexpr double kApplyRow = 35;         // one caption row
constexpr double kApplyControlX = 95;    // controls right of the captions
// Leaves 35 - 28 = 7 points between the controls of neighbouring rows; layoutPosition() adds the
// same gap back when the position field grows.
constexpr double kApplyControlH = 28;
// Also the mark for "no date chosen": canCommitData() and recordText() compare the link text with
// it, so the link must show exactly this text until a date is picked.
const char* const kPickTime = "选择时间";

// The items, showing the first (or nothing for none).
void showItems(CCComboBox& box, const std::vector<std::string>& items) {
    // resetScanUI() and showKept() count on this call reaching selected() for the first item, so
    // whatever selected() reads must be set beforehand.
    box.setDataArray(items);
    if (items.empty()) box.button()->setTitle("", ui::ControlState::Normal);
}

// Without a user model the name is empty and the contact field simply starts blank; loginPhone()
// treats a missing login the same way.
std::string userName() {
    auto user = StaticModel::getUserModel();
    return user ? user->Name() : std::string();
}

std::string loginPhone() {
    auto login = StaticModel::getUserLoginModel();
    return login ? login->UPhone() : std::string();
}
}  // namespace

// The order matters: views first, then the submission and its callbacks, then the box contents,
// because filling the type box can run showRepairBlock(), which moves views that must already
// exist. Kept values go in after the defaults, so that they overwrite them.
OnlineApplyView::OnlineApplyView(const ui::Rect& frame) : ui::View(frame) {
    double w = frame.width();
    setBackgroundColor(ui::Color::whiteColor());
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, frame.height()));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    addSubview(_scrollView);
    ui::View& content = *_scrollView;

    auto heading = std::make_shared<CCLabel>(ui::Rect(10, 5, w - 140, 28), 1);
    heading->setFont(CCUITool::getDefaultFont(15));
    heading->setText("请填写您的服务申请");
    content.addSubview(heading);
    int tag = 0;
    for (const char* title : {"扫描", "拍照"}) {
        auto button = std::make_shared<CCButton>(ui::Rect(w - 125 + 60 * tag, 5, 55, kApplyControlH), CCButton::Blue, title);
        // For a width of 320 the buttons start at 195 and 255, and the second ends at 310, 10
        // short of the edge. The tag is raised in the next statement, so the test for 1 at the end
        // of the loop body is true for the first button, the scan button.
        button->setTag(tag++);
        button->addTarget(this, [this](ui::Control* c) { clickAction(c); }, ui::ControlEvent::TouchUpInside);
        content.addSubview(button);
        (tag == 1 ? scanButton_ : photoButton_) = button;
    }

    double y = 40;
    caption(content, "申请类型：", y);
    _applyTypeCombox = combo(content, y, 0);
    caption(content, "申请标题：", y += kApplyRow);
    _applyTitleField = field(content, y);

    // The repair block: shown only while the type is 维修.
    _btTypeAndDesc = std::make_shared<ui::View>(ui::Rect(0, y += kApplyRow, w, 3 * kApplyRow));
    // y has gone 40, 75, 110 by now, so the block covers 110 to 215. The part below it starts at
    // 220 while the block shows and moves up to 110 when it is hidden.
    content.addSubview(_btTypeAndDesc);
    caption(*_btTypeAndDesc, "系统类别：", 0);
    _sysTypeCombox = combo(*_btTypeAndDesc, 0, 1);
    caption(*_btTypeAndDesc, "设备名称：", kApplyRow);
    _equipCombox = combo(*_btTypeAndDesc, kApplyRow, 2);
    caption(*_btTypeAndDesc, "故障部位：", 2 * kApplyRow);
    _positionField = field(*_btTypeAndDesc, 2 * kApplyRow);
    // Remembered because layoutPosition() makes the field's text transparent while the wrapped
    // lines are shown, and needs this colour to bring it back.
    _positionColor = _positionField->textColor();
    _positionLines = std::make_shared<CCLabel>(ui::Rect(), 1);
    _positionLines->setNumberOfLines(0);
    _positionLines->setFont(_positionField->font());
    _positionLines->setTextColor(_positionColor);
    _positionLines->setUserInteractionEnabled(false);  // a tap edits the field under it
    _positionLines->setHidden(true);
    _btTypeAndDesc->addSubview(_positionLines);

    // Everything from the description down.
    _fromPosition = std::make_shared<ui::View>(ui::Rect(0, _btTypeAndDesc->frame().maxY() + 5, w, 0));
    content.addSubview(_fromPosition);
    caption(*_fromPosition, "申请描述：", 0);
    _descField = field(*_fromPosition, 0);
    _imagePickerView = std::make_shared<PhotoArea>(ui::Rect(0, kApplyRow, w, 0), PhotoArea::Config{});
    // The rows under the photos are placed from this area's height, so a change in it has to
    // restack them and the scrollable height.
    _imagePickerView->resized = [this] { resetPickerView(); };
    _fromPosition->addSubview(_imagePickerView);

    // Four rows of 35 plus 40 for the buttons give a height of 180. The rows start at the photo
    // area's own y, since that area has no height yet.
    _fromImagePicker = std::make_shared<ui::View>(ui::Rect(0, kApplyRow, w, 4 * kApplyRow + 40));
    _fromPosition->addSubview(_fromImagePicker);
    caption(*_fromImagePicker, "优 先 级：", 0);
    _piorityCombox = combo(*_fromImagePicker, 0, 3);
    caption(*_fromImagePicker, "联 系 人：", kApplyRow);
    _contactField = field(*_fromImagePicker, kApplyRow);
    caption(*_fromImagePicker, "联系电话：", 2 * kApplyRow);
    _phoneField = field(*_fromImagePicker, 2 * kApplyRow);
    auto timeCaption = caption(*_fromImagePicker, "要求完成时间：", 3 * kApplyRow, 110);
    // Starts at 120, where the wider caption (10 + 110) ends, rather than at the usual control
    // column.
    _timeLink = std::make_shared<CCLabel>(ui::Rect(120, 3 * kApplyRow + 6, w - 130, 0), 0);
    _timeLink->setDelegate(this);
    _fromImagePicker->addSubview(_timeLink);
    // The tags go on from the 0 and 1 of the top buttons, so clickAction() can serve all four. The
    // pair runs from w / 2 - 85 to w / 2 + 85 and is thus centred.
    for (int t : {2, 3}) {
        auto button = std::make_shared<CCButton>(ui::Rect(w / 2 - 85 + (t - 2) * 110, 4 * kApplyRow + 5, 60, 30),
                                                 t == 2 ? CCButton::Blue : CCButton::Orange, t == 2 ? "提交" : "重置");
        button->setTag(t);
        button->addTarget(this, [this](ui::Control* c) { clickAction(c); }, ui::ControlEvent::TouchUpInside);
        _fromImagePicker->addSubview(button);
    }
    // The height without a note, taken before one can be added. showState() starts from it each
    // time, so note heights never pile up.
    rowsHeight_ = _fromImagePicker->frame().height();
    note_ = FormLock::makeNote(10, rowsHeight_, w - 20);
    _fromImagePicker->addSubview(note_);

    _datePicker = std::make_shared<CCDatePickerView>(1);
    _datePicker->setDelegate(this);

    _submission = OfficeSubmission::create(OfficeSubmission::Config::serviceApply());
    _submission->recordText = [this] { return recordText(); };
    // Clears the form before telling the rest of the app, so whoever handles the notification
    // finds the form already reset.
    _submission->done = [this] {
        reset();
        os::NotificationCenter::defaultCenter().postNotification("ApplyRecordView");
    };
    _submission->setPhotoArea(_imagePickerView.get());
    _submission->changed = [this] { showState(); };

    _applyTypeCombox->setDataArray(kApplyTypes);
    _piorityCombox->setDataArray(kPriorities);
    _contactField->setText(userName());
    _phoneField->setText(loginPhone());
    _timeLink->setLinkText(kPickTime);
    resetPickerView();
    // An application sent before, its answer never read or its photos left: shown as it went, locked.
    _submission->keep();
    showKept();

    header_ = ui::RefreshHeaderView::create();
    header_->setScrollView(_scrollView.get());
    header_->beginRefreshingCallback = [this](ui::RefreshView*) { refresh(); };
    header_->beginRefreshing();
}

// The callbacks of both requests and of the submission hold a plain pointer to this view, so
// outstanding work is cancelled here. The helpers are created on first use and may be null; the
// submission is made in the constructor.
OnlineApplyView::~OnlineApplyView() {
    if (_networkHelper) _networkHelper->cancel();
    if (_scanHelper) _scanHelper->cancel();
    _submission->cancel();
}

// While the controller is null the scan button does nothing and the fields are not shifted for the
// keyboard. The photo area needs the same controller, so both are set together.
void OnlineApplyView::setController(ui::ViewController* controller) {
    controller_ = controller;
    _imagePickerView->setController(controller);
}

std::shared_ptr<CCLabel> OnlineApplyView::caption(ui::View& into, const std::string& text, double y, double width) {
    auto label = std::make_shared<CCLabel>(ui::Rect(10, y, width, kApplyControlH), 1);
    label->setText(text);
    into.addSubview(label);
    return label;
}

// The width is reckoned from this view and not from the parent, so the parent must start at x 0
// and be as wide as the view for the field to end 10 short of the edge. combo() relies on the
// same.
std::shared_ptr<TextField> OnlineApplyView::field(ui::View& into, double y, double x) {
    auto f = std::make_shared<TextField>(ui::Rect(x, y, frame().width() - x - 10, kApplyControlH));
    f->setDelegate(this);
    into.addSubview(f);
    return f;
}

// The tag is how selected() tells the boxes apart: 0 is the application type, 1 the system type, 2
// the device, 3 the priority. The last two need no follow-up there.
std::shared_ptr<CCComboBox> OnlineApplyView::combo(ui::View& into, double y, int tag) {
    auto box = std::make_shared<CCComboBox>(ui::Rect(kApplyControlX, y, frame().width() - kApplyControlX - 10, kApplyControlH));
    box->setTag(tag);
    box->setDelegate(this);
    into.addSubview(box);
    return box;
}

// The slot is taken by reference so that a new request cancels the earlier one of its own kind and
// replaces it. The type list and the scan lookup have separate slots and do not cancel each other.
std::shared_ptr<BNetworkHelper> OnlineApplyView::newHelper(std::shared_ptr<BNetworkHelper>& slot) {
    if (slot) slot->cancel();
    slot = BNetworkHelper::create();
    return slot;
}

void OnlineApplyView::clickAction(ui::View* sender) {
    if (!sender) return;
    switch (sender->tag()) {
        case 0: {
            // The scanner is pushed on the navigation stack, so without one there is nowhere to
            // show it.
            if (!controller_ || !controller_->navigationController()) return;
            auto scanner = std::make_shared<CommonZBarController>();
            // The scanned text comes back through zbarController().
            scanner->setDelegate(this);
            controller_->navigationController()->pushViewController(scanner, true);
            break;
        }
        case 1:
            _imagePickerView->choosePhoto();
            break;
        case 2:
            // A locked form sends what went, not what it shows: no checks.
            if (_submission->locked() || canCommitData()) commitData();
            break;
        case 3:
            // The submission has the say, since a form that has been sent may not be free to
            // clear.
            if (_submission->mayReset()) reset();
            break;
        default:
            break;
    }
}

// Fetches the types and devices. A failed request or a reply not understood leaves the lists as
// they were and shows a message.
void OnlineApplyView::refresh() {
    std::weak_ptr<ui::View> self = weak_from_this();
    newHelper(_networkHelper)->getWithUrl(
        ScreenSession::url("port/myoffice/applyOnline/Systemtype", {}), {{"name", ScreenSession::account()}},
        kTimeout, [this, self](const std::optional<std::string>& data, bool ok, const std::string& message) {
            // Checked before any member is used: the plain pointer is valid only while the view
            // lives.
            if (!self.lock()) return;
            auto reply = ok ? ServerReply::object(data) : std::nullopt;
            // The types come as one text: a list or an object there is not understood.
            const bool understood = reply && ReplyEnvelope::succeeded(*reply) &&
                                    !os::Json::value(*reply, "returnStatus").is_structured();
            if (!ok) {
                ScreenSession::toast(message);
            } else if (understood) {
                _allTypeStr = ServerReply::text(*reply, "returnStatus");
                // A reload rebuilds the lists from the new text; after a scan
                // they stay the scanned type's until the form is reset.
                typesBuilt_ = false;
                if (!scannedDevices_) {
                    resetSystemType(0);
                } else {
                    // Kept for the reset; the boxes keep what was scanned (or went).
                    typesBuilt_ = true;
                    parseSystemTypes(_allTypeStr, _allTypeArray, _allNameArray);
                }
            } else {
                // A refusal's own words; a reply not understood says nothing of its own.
                std::string said =
                    reply && !ReplyEnvelope::succeeded(*reply) ? ServerReply::text(*reply, "returnMsg") : std::string();
                ScreenSession::toast(said.empty() ? "获取数据失败" : said);
            }
            // Reached after success, refusal and failure alike; a return added above would leave
            // the header spinning.
            header_->endRefreshing();
        });
}

// Groups are split by Ω, and within a group Φ parts the type from its devices. "AΦxΦyΩBΦz" gives
// the types A, B and the names {x, y}, {z}. Both lists grow together, so one index serves both; a
// type without devices still gets an empty list to keep them in step.
void OnlineApplyView::parseSystemTypes(const std::string& text, std::vector<std::string>& types,
                                       std::vector<std::vector<std::string>>& names) {
    types.clear();
    names.clear();
    if (text.empty()) return;
    for (const auto& group : ServerText::split(text, "Ω")) {
        auto fields = ServerText::split(group, "Φ");
        // A group without a type name is dropped whole, devices included, so that neither list
        // gets an entry for it.
        if (fields.front().empty()) continue;  // nothing between two separators, or after the last
        types.push_back(fields.front());
        std::vector<std::string> devices;
        for (std::size_t i = 1; i < fields.size(); ++i)
            if (!fields[i].empty()) devices.push_back(fields[i]);
        names.push_back(std::move(devices));
    }
}

// Offers the devices of the type at index, first rebuilding the type list if a new text has come.
// refresh() asks for the rebuild by clearing typesBuilt_.
void OnlineApplyView::resetSystemType(unsigned index) {
    if (!typesBuilt_) {
        // Set before the boxes are filled, because showItems() can come back here through
        // selected(). With the flag still false that inner call would rebuild again, and so on
        // without end.
        typesBuilt_ = true;
        parseSystemTypes(_allTypeStr, _allTypeArray, _allNameArray);
        showItems(*_sysTypeCombox, _allTypeArray);  // reports type 0, which offers its devices
        // With no types the name list is empty too, so the line after this block would not run and
        // the old devices would stay on offer.
        if (_allTypeArray.empty()) showItems(*_equipCombox, {});
    }
    if (index < _allNameArray.size()) showItems(*_equipCombox, _allNameArray[index]);
}

void OnlineApplyView::selected(CCComboBox* comboBox, unsigned index) {
    if (!comboBox) return;
    switch (comboBox->tag()) {
        case 0:
            // Goes by the item's text and not its index, so the order of the types can change
            // without touching this.
            showRepairBlock(comboBox->getComboBoxSelectedItem() == "维修");
            break;
        case 1: {
            // After a scan the one type offered is the scanned one, with its device.
            if (scannedDevices_) {
                showItems(*_equipCombox, *scannedDevices_);
                break;
            }
            if (index < _allTypeArray.size()) resetSystemType(index);
            break;
        }
        default:
            break;
    }
}

// The lower part closes the gap when the block is hidden. layoutPosition() also calls this with
// the present visibility, just to move things after a change in the block's height.
void OnlineApplyView::showRepairBlock(bool shown) {
    _btTypeAndDesc->setHidden(!shown);
    ui::Rect f = _fromPosition->frame();
    double y = shown ? _btTypeAndDesc->frame().maxY() + 5 : _btTypeAndDesc->frame().y();
    _fromPosition->setFrame(ui::Rect(f.x(), y, f.width(), f.height()));
    resetPickerView();
}

// Stacks the rows under the photos, then fits the enclosing view and the scrollable height to
// them. Without photos the rows sit at 35 and, at 180 high, make the lower part 215. A photo area
// 80 high ends at 115, puts the rows at 120 and makes it 300.
void OnlineApplyView::resetPickerView() {
    ui::Rect area = _imagePickerView->frame();
    ui::Rect rows = _fromImagePicker->frame();
    double rowsY = area.height() > 0 ? area.maxY() + 5 : area.y();
    _fromImagePicker->setFrame(ui::Rect(rows.x(), rowsY, rows.width(), rows.height()));
    ui::Rect lower = _fromPosition->frame();
    _fromPosition->setFrame(ui::Rect(lower.x(), lower.y(), lower.width(), rowsY + rows.height()));
    // Must come last, as it reads the frame just set. With the repair block shown, no photos and
    // no note, this gives 220 + 215 + 10 = 445.
    _scrollView->setContentSize(ui::Size{frame().width(), _fromPosition->frame().maxY() + 10});
}

void OnlineApplyView::zbarController(CommonZBarController*, const std::string& info) {
    if (controller_ && controller_->navigationController()) controller_->navigationController()->popViewController(true);
    obtainData(info);
}

// Looks the scanned text up on the server. Exactly one row counts as a match; none, several or an
// unreadable reply are reported as an invalid label.
void OnlineApplyView::obtainData(const std::string& scanned) {
    ScreenSession::startBusy("获取数据中...");
    std::weak_ptr<ui::View> self = weak_from_this();
    std::string format = StaticModel::returnPlistUrl("url_certification_url").value_or("");
    newHelper(_scanHelper)->getWithUrl(ScreenSession::url(format, {scanned}), {}, kTimeout,
                            [this, self](const std::optional<std::string>& data, bool ok, const std::string&) {
                                if (!self.lock()) return;
                                ScreenSession::stopBusy();
                                if (!ok) return ScreenSession::toast("获取数据失败");
                                auto rows = ServerReply::rows(data);
                                if (rows && rows->size() == 1) return resetScanUI((*rows)[0]);
                                ScreenSession::toast("标签不合法");
                            });
}

void OnlineApplyView::resetScanUI(const nlohmann::json& record) {
    std::string system = ServerReply::text(record, "System");
    _applyTitleField->setText(system + "故障报修");
    // Set before the type box is filled: selected() looks at it to offer this one device instead
    // of those from the server's list.
    scannedDevices_ = std::vector<std::string>{ServerReply::text(record, "DeviceName")};
    showItems(*_sysTypeCombox, {system});  // reports the type, which offers the scanned device
    // The building, its floor and the place on it, joined as they come.
    _positionField->setText(ServerReply::text(record, "Building") + ServerReply::text(record, "Flat") +
                            ServerReply::text(record, "Layoutposition"));
    // The field's text was set by code, not typed, so the wrapping has to be worked out here;
    // other places that set it do the same.
    layoutPosition();
}

// Shows a long place on several lines while the field is not being edited, and grows the field and
// its block to fit. During editing the plain one-line field is shown instead. It can be called
// repeatedly, since it starts again from the text and the basic row height.
void OnlineApplyView::layoutPosition() {
    constexpr double kInsetX = 5, kInsetY = 4;  // the field's own text inset, and room above and below the lines
    ui::Rect f = _positionField->frame();
    double inner = f.width() - 2 * kInsetX;
    const std::string& text = _positionField->text();
    _positionLines->setText(text);
    // The bounds are practically unlimited, so this is the width the text would need on a single
    // line; anything wider than the field's inner width gets wrapped.
    double oneLine = _positionLines->textRectForBounds(ui::Rect(0, 0, 1e6, 1e6), 1).width();
    bool wrapped = !_positionField->isEditing() && !text.empty() && oneLine > inner;
    _positionLines->setHidden(!wrapped);
    // While the lines show, the field's own one line (cut) is not drawn under them.
    _positionField->setTextColor(wrapped ? ui::Color::clearColor() : _positionColor);
    if (_positionField->isEditing()) return;  // keeps its height until the editing ends
    double height = kApplyControlH;
    if (wrapped) {
        double lines = _positionLines->textRectForBounds(ui::Rect(0, 0, inner, 1e6), 0).height();
        height = std::max(height, std::ceil(lines) + 2 * kInsetY);
        _positionLines->setFrame(ui::Rect(f.x() + kInsetX, f.y() + kInsetY, inner, height - 2 * kInsetY));
    }
    _positionField->setFrame(ui::Rect(f.x(), f.y(), f.width(), height));
    ui::Rect block = _btTypeAndDesc->frame();
    // The field is the block's last row, so its end sets the block's height: 70 + 28 + 7 = 105 for
    // one line, 70 + 42 + 7 = 119 in the example above.
    _btTypeAndDesc->setFrame(ui::Rect(block.x(), block.y(), block.width(), f.y() + height + kApplyRow - kApplyControlH));
    showRepairBlock(!_btTypeAndDesc->isHidden());
}

void OnlineApplyView::linkClickAction(CCLabel*) {
    // A second tap while the picker is open changes nothing.
    if (_datePicker->superview()) return;
    ui::Rect f = _datePicker->frame();
    _datePicker->setFrame(ui::Rect(0, frame().height() - f.height(), f.width(), f.height()));
    addSubview(_datePicker);
}

void OnlineApplyView::datePicker(ui::DatePicker* picker) {
    // Replaces the prompt text, which is what makes canCommitData() accept the deadline.
    if (picker) _timeLink->setLinkText(os::DateFormat::format(picker->date(), "yyyy-MM-dd"));
}

// Checks from the top of the form down and names the first gap, one message at a time. The
// position counts only while the repair block is shown. Contact and phone are not checked and may
// go out empty.
bool OnlineApplyView::canCommitData() {
    const char* missing = nullptr;
    if (_applyTitleField->text().empty())
        missing = "请填写申请标题";
    else if (!_btTypeAndDesc->isHidden() && _positionField->text().empty())
        missing = "请填写故障部位";
    else if (_descField->text().empty())
        missing = "请填写申请描述";
    else if (_timeLink->getLinkText() == kPickTime)
        missing = "请选择完成时间";
    if (missing) ScreenSession::toast(missing);
    return missing == nullptr;
}

void OnlineApplyView::commitData() { _submission->commitData(); }

// Fills the form from the record the submission kept, and does nothing unless it is locked. The
// keys must match those written by recordText(), or a value would not be found again.
void OnlineApplyView::showKept() {
    if (!_submission->locked()) return;
    auto kept = [this](const char* key) { return _submission->keptMember(key); };
    FormLock::select(*_applyTypeCombox, kept("Type"));  // shows or hides the repair block
    _applyTitleField->setText(kept("Title"));
    // The system type and device as they went, whatever the server's types say meanwhile.
    if (!kept("SystemType").empty()) {
        // Set ahead of the type box for the same reason as after a scan. It also makes refresh()
        // leave both boxes alone when the server's list arrives.
        scannedDevices_ = std::vector<std::string>{kept("SystemName")};
        showItems(*_sysTypeCombox, {kept("SystemType")});
    }
    _positionField->setText(kept("Faultlocation"));
    layoutPosition();
    _descField->setText(kept("Description"));
    FormLock::select(*_piorityCombox, kept("Priority"), false);
    _contactField->setText(kept("Contact"));
    _phoneField->setText(kept("Telno"));
    std::string time = kept("Time");
    // recordText() sends an empty time when none was chosen, so an empty one is turned back into
    // the prompt.
    _timeLink->setLinkText(time.empty() ? kPickTime : time);
}

void OnlineApplyView::showState() {
    const bool locked = _submission->locked();
    // Ends the editing first, so that the keyboard closes and the position field gets its wrapped
    // layout before the controls are locked.
    if (locked) endEditing(true);
    // What went (or may have gone) to the server stays as it went.
    FormLock::apply({_applyTypeCombox.get(), _sysTypeCombox.get(), _equipCombox.get(), _piorityCombox.get(),
                     _applyTitleField.get(), _positionField.get(), _positionLines.get(), _descField.get(),
                     _contactField.get(), _phoneField.get(), _timeLink.get(), scanButton_.get(), photoButton_.get()},
                    _imagePickerView.get(), locked);
    // Read before showNote() changes the note; scrollBack() needs the old height to compare with
    // the new.
    const double was = note_->isHidden() ? 0 : note_->frame().height();
    double noteHeight = FormLock::showNote(*note_, _submission->note());
    ui::Rect rows = _fromImagePicker->frame();
    // A note 40 high makes the rows 180 + 40 = 220; without one they return to 180.
    // resetPickerView() then carries the change on to the scrollable height.
    _fromImagePicker->setFrame(ui::Rect(rows.x(), rows.y(), rows.width(), rowsHeight_ + noteHeight));
    resetPickerView();
    if (noteHeight > 0) {
        // The note and "提交" in sight.
        _scrollView->scrollRectToVisible(note_->convertRectToView(note_->bounds(), _scrollView.get()), false);
    } else {
        FormLock::scrollBack(*_scrollView, was, noteHeight);
    }
}

// Builds the record from what the form shows at the time of the call, including the present time
// as Applytime. With the repair block hidden its three values go out empty, even though the boxes
// may still hold something. The contact fills both Contact and Applyuser.
std::string OnlineApplyView::recordText() const {
    bool repair = !_btTypeAndDesc->isHidden();
    std::string contact = _contactField->text();
    return RecordText::json({
        {"SystemType", repair ? _sysTypeCombox->getComboBoxSelectedItem() : ""},
        {"Type", _applyTypeCombox->getComboBoxSelectedItem()},
        {"Title", _applyTitleField->text()},
        {"Faultlocation", repair ? _positionField->text() : ""},
        {"User", ScreenSession::account()},
        {"Contact", contact},
        {"Telno", _phoneField->text()},
        {"Description", _descField->text()},
        {"Time", _timeLink->getLinkText() == kPickTime ? "" : _timeLink->getLinkText()},
        {"Priority", _piorityCombox->getComboBoxSelectedItem()},
        {"Applytime", os::DateFormat::formatNow("yyyy-MM-dd HH:mm")},
        {"Applyuser", contact},
        {"ImageDescription", ""},
        {"Imagetime", ""},
        {"SystemName", repair ? _equipCombox->getComboBoxSelectedItem() : ""},
    });
}

// Puts the form back to its starting values, both for the reset button and after a finished
// submission. Name and phone are read afresh from the models.
void OnlineApplyView::reset() {
    _applyTypeCombox->setComboBoxSelected(0);
    _applyTitleField->setText("");
    // Cleared before the type box is refilled; otherwise selected() would go on offering the
    // scanned device.
    scannedDevices_.reset();
    showItems(*_sysTypeCombox, _allTypeArray);
    resetSystemType(0);
    _positionField->setText("");
    layoutPosition();
    _descField->setText("");
    _imagePickerView->removeAll();
    _piorityCombox->setComboBoxSelected(0, false);
    _contactField->setText(userName());
    _phoneField->setText(loginPhone());
    _timeLink->setLinkText(kPickTime);
    _submission->reset();
}

void OnlineApplyView::textFieldDidBeginEditing(ui::TextField* textField) {
    // Swaps the wrapped lines for the field's own text, which would otherwise be transparent while
    // the user types.
    if (textField == _positionField.get()) layoutPosition();
    if (controller_ && textField) shift_.began(controller_->view(), *textField);
}

void OnlineApplyView::textFieldDidEndEditing(ui::TextField* textField) {
    shift_.ended();
    // Now that the editing is over, the new text is measured and the field takes the height it
    // kept back while being typed in.
    if (textField == _positionField.get()) layoutPosition();
}

bool OnlineApplyView::textFieldShouldReturn(ui::TextField* textField) {
    // Giving up the focus closes the keyboard and leads on to textFieldDidEndEditing().
    if (textField) textField->resignFirstResponder();
    return true;
}
