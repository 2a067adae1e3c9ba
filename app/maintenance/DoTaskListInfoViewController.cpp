/*
 * Runs the execution form of one check item and keeps two things in step: the views and the record
 * to be sent. The constructor lays out the record's keys, viewDidLoad gives a few of them their
 * defaults and builds the views, and each choice in a combo box then updates the result arrays,
 * the record and the layout. submitContent completes the record and sends it. The upload object
 * then draws the pictures through nextPhoto, always from the front of the photo area, and
 * photoAccepted removes that front picture so that the next call finds the following one.
 */
#include "maintenance/DoTaskListInfoViewController.h"

#include <algorithm>

#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCLabel.h"
#include "maintenance/TaskDbHelper.h"
#include "maintenance/WorkItemRecord.h"
#include "kit/PhotoArea.h"
#include "Model/ScreenSession.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"

namespace {
constexpr double kPanelHeight = 125;  // the note box and the 25 points above it
const char* const kFail = "不合格";
}  // namespace

DoTaskListInfoViewController::DoTaskListInfoViewController() : WorkItemScreen(0.7f) {
    setupBar("维护管理部件作业", Back);
    // Every key gets its place here, in the order of WorkItemRecord::keys(). setField only
    // overwrites existing entries, so a key missing from this list never reaches the record.
    for (const auto& key : WorkItemRecord::keys()) resultRecord_.push_back({key, ""});
    upload()->nextPhoto = [this](const std::string& id) { return nextPhoto(id); };
    upload()->photoAccepted = [this] {
        // The photo area exists only after viewDidLoad, hence the check.
        if (photoArea_) photoArea_->removeFirst();
    };
}

// An unknown key gives an empty string, the same answer as a key whose value is still empty.
std::string DoTaskListInfoViewController::field(const std::string& key) const {
    for (const auto& [k, v] : resultRecord_)
        if (k == key) return v;
    return {};
}

// An unknown key is ignored without a sign. The value is moved into its match, so this relies on
// each key occurring once in the record.
void DoTaskListInfoViewController::setField(const std::string& key, std::string value) {
    for (auto& [k, v] : resultRecord_)
        if (k == key) v = std::move(value);
}

void DoTaskListInfoViewController::viewDidLoad() {
    setField("No", text("No"));
    // Matches the "合格" that addCheckContent puts into checkResultArray_ for each point, so a form
    // submitted untouched is consistent as a pass.
    setField("TaskResults", "合格");
    setField("TaskApproach", "现场处理");
    loadSubViews();
}

void DoTaskListInfoViewController::loadSubViews() {
    const double W = view()->bounds().width();
    buildFrame();
    // A system item has no location, so its box is 90 high instead of 140 and leaves out the
    // locate and location error buttons.
    const bool system = ScreenSession::systemBujian() == 1;
    auto basic = box(ui::Rect(5, 20, W - 10, system ? 90 : 140), "任务基本信息");
    label(*basic, ui::Rect(10, 25, W, 20), "系统名称:" + text("Systemname"), 13);
    if (system) {
        label(*basic, ui::Rect(10, 45, W, 20), "系统编号:" + text("SystemNumber"), 13);
        label(*basic, ui::Rect(10, 65, W / 2, 20), "网关地址:" + text("GatewayAddress"), 13);
        label(*basic, ui::Rect(170, 65, 100, 20), "系统地址:" + text("SystemAddress"), 13);
    } else {
        label(*basic, ui::Rect(10, 45, W, 20), "设备名称:" + text("EquipmentType"), 13);
        label(*basic, ui::Rect(10, 65, W, 20), "安装位置:" + text("Layoutposition"), 13);
        button(*basic, ui::Rect(180, 85, 40, 25), CCButton::Orange, "定位", Locate);
        auto error = button(*basic, ui::Rect(230, 85, 65, 25), CCButton::Orange, "位置报错", LocationError);
        error->setEnabled(!submittedBefore());
        label(*basic, ui::Rect(10, 115, W, 20), "设备标签:" + text("Tagnumber"), 13);
    }
    const double boxHeight = basic->frame().height();
    // For an item already submitted, neither this button nor the submit button is created. Their
    // pointers stay null, which relayout has to allow for.
    if (!submittedBefore())
        photoButton_ = button(*scrollView_, ui::Rect(5, boxHeight + 25, 40, 25), CCButton::Blue, "拍照", Photo);
    // The photo area starts 12.5 points below the button's foot. With the 140-point box the button
    // covers 165 to 190 and the area starts at 202.5.
    photoTop_ = boxHeight + 25 + 12.5 + 25;
    photoArea_ = std::make_shared<PhotoArea>(ui::Rect(5, photoTop_, W - 10, 0), photoConfig(3));
    photoArea_->setController(this);
    scrollView_->addSubview(photoArea_);
    addCheckContent();
    double y = checkArea_->frame().maxY() + 10;
    if (!submittedBefore())
        submitButton_ = button(*scrollView_, ui::Rect(180, y, 40, 25), CCButton::Blue, "提交", Submit);
    cancelButton_ = button(*scrollView_, ui::Rect(250, y, 40, 25), CCButton::Orange, "取消", Back);
    scrollView_->setContentSize(ui::Size{W, y + 100});
    // Set last because relayout uses the check area, the status box and the buttons, which must
    // all exist before the first resize is reported.
    photoArea_->resized = [this] { relayout(); };
}

// The check area first takes the photo area's own top, since that area has no height while it
// holds no photo; relayout pushes it down later. Two points put the rows at 30 and 60, the status
// box at 90, and make the area 140 high.
void DoTaskListInfoViewController::addCheckContent() {
    const double W = view()->bounds().width();
    auto points = WorkItemRecord::checkPoints(text("TaskContent"));
    const double statusY = 30 + 30 * double(points.size());
    checkArea_ = box(ui::Rect(5, photoTop_, W - 10, statusY + 40 + 10), "检查内容");
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double y = 30 + 30 * double(i);
        label(*checkArea_, ui::Rect(5, y, 70, 25), points[i].title, 14);
        std::vector<std::string> items;
        // A point may define fewer than two choices; an empty one gets no entry in the box.
        for (const auto* c : {&points[i].first, &points[i].second})
            if (!c->empty()) items.push_back(*c);
        pointBoxes_.push_back(comboBox(*checkArea_, ui::Rect(80, y, 150, 25), items, int(i)));
        auto hint = std::make_shared<CCButton>(ui::Rect(240, y, 40, 25), CCButton::Orange, "提示");
        hint->setTag(int(i));
        // The hint has its own handler because its tag is a point index. The third point's hint
        // has tag 2, which clickAction would take for Locate.
        hint->addTarget(this, [this](ui::Control* sender) { pointMation(sender); }, ui::ControlEvent::TouchUpInside);
        checkArea_->addSubview(hint);
        // These three arrays grow together with pointBoxes_. One index must mean the same point in
        // all four, as selected, pointMation and submitContent rely on it.
        allCheckResultTitleArray_.push_back(points[i].title);
        checkResultArray_.push_back("合格");
        noteArray_.push_back(points[i].hint);
    }
    statusBox_ = std::make_shared<ui::View>(ui::Rect(5, statusY, W - 10, 40));
    label(*statusBox_, ui::Rect(0, 0, W, 25), "作业状态：" + text("Status"), 14);
    resultLabel_ = label(*statusBox_, ui::Rect(0, 20, W, 25), "作业结果：合格", 14);
    checkArea_->addSubview(statusBox_);
}

// Works from the inside out: the panel decides the status box's height, that box decides the check
// area's, and the area's foot places the buttons and the scroll height. With two points, an open
// panel makes the status box 40 + 125 = 165 high, ending at 255, and the check area 275. Call it
// after any change to the panel or the photos.
void DoTaskListInfoViewController::relayout() {
    const double W = view()->bounds().width();
    const std::size_t photos = photoArea_->slots().size();
    photoArea_->layer().setBorderWidth(photos ? 1 : 0);
    photoArea_->layer().setBorderColor(ui::Color::redColor());
    ui::Rect s = statusBox_->frame();
    statusBox_->setFrame(ui::Rect(s.x(), s.y(), s.width(), 40 + (panel_ ? panel_->frame().height() : 0)));
    ui::Rect c = checkArea_->frame();
    checkArea_->setFrame(
        ui::Rect(c.x(), photoArea_->frame().maxY() + (photos ? 10 : 0), c.width(), statusBox_->frame().maxY() + 20));
    const double y = checkArea_->frame().maxY() + 10;
    for (auto* b : {submitButton_.get(), cancelButton_.get()})
        if (b) b->setFrame(ui::Rect(b->frame().x(), y, b->frame().width(), b->frame().height()));
    scrollView_->setContentSize(ui::Size{W, y + 100});
}

void DoTaskListInfoViewController::showPanel() {
    // A location error asks for the panel even when a failed point has already opened it; a second
    // one would replace the note being written.
    if (panel_) return;
    const double W = view()->bounds().width();
    panel_ = std::make_shared<ui::View>(ui::Rect(0, 40, W - 10, kPanelHeight));
    label(*panel_, ui::Rect(0, 10, 70, 25), "处理方式", 14);
    auto caption = label(*panel_, ui::Rect(0, 40, 70, 25), "处理说明", 14);
    caption->setTag(1);
    note_ = makeNoteView(ui::Rect(75, 40, W - 100, 100));
    panel_->addSubview(note_);
    handlingBox_ = comboBox(*panel_, ui::Rect(75, 10, 150, 25), {"现场处理", "服务申请"}, Handling);
    statusBox_->addSubview(panel_);
}

// The note and the handling choice go with the panel. Clearing both pointers matters, because
// submitContent and selected test them to learn whether a panel is there.
void DoTaskListInfoViewController::removePanel() {
    if (!panel_) return;
    panel_->removeFromSuperview();
    panel_.reset();
    handlingBox_.reset();
    note_.reset();
}

void DoTaskListInfoViewController::selected(CCComboBox* comboBox, unsigned) {
    // Without a panel handlingBox_ is null, so a null sender would pass for the handling box
    // below.
    if (!comboBox) return;
    if (comboBox == handlingBox_.get()) {
        setField("TaskApproach", comboBox->getComboBoxSelectedItem());
        return;
    }
    auto it = std::find_if(pointBoxes_.begin(), pointBoxes_.end(), [&](const auto& b) { return b.get() == comboBox; });
    if (it == pointBoxes_.end()) return;
    // The handling way is emptied on each change of a point; for a failed item submitContent takes
    // it again from the handling box.
    setField("TaskApproach", "");
    checkResultArray_[std::size_t(it - pointBoxes_.begin())] = comboBox->getComboBoxSelectedItem();
    // The item fails as long as one point fails. If points 1 and 2 both fail and 1 is set back to
    // "合格", the panel stays; it closes when 2 passes too. An open panel means the result is
    // already "不合格", so a further failure changes only the array.
    bool anyFail = std::find(checkResultArray_.begin(), checkResultArray_.end(), kFail) != checkResultArray_.end();
    if (anyFail && !panel_) {
        setField("TaskResults", kFail);
        resultLabel_->setText("作业结果：不合格");
        showPanel();
    } else if (!anyFail) {
        setField("TaskResults", "合格");
        resultLabel_->setText("作业结果：合格");
        removePanel();
    }
    relayout();
}

void DoTaskListInfoViewController::pointMation(ui::View* sender) {
    // The tag is the index into noteArray_; one outside the array shows nothing.
    if (!sender || sender->tag() < 0 || std::size_t(sender->tag()) >= noteArray_.size()) return;
    alert_ = std::make_shared<ui::AlertView>(noteArray_[std::size_t(sender->tag())], "", this, "确定");
    alert_->show();
}

// Fails the item as a whole. checkResultArray_ is left alone, so the points sent in TaskContent
// keep their own results.
void DoTaskListInfoViewController::biaoQianBaoCuo() {
    weizhibaocuo_ = !weizhibaocuo_;
    setField("TaskResults", kFail);
    resultLabel_->setText("作业结果：不合格");
    showPanel();
    if (weizhibaocuo_) TaskDbHelper::updateData(text("No"), "workresult", "位置报错");
    relayout();
}

void DoTaskListInfoViewController::clickAction(ui::View* sender) {
    if (!sender) return;
    switch (sender->tag()) {
        case LocationError: biaoQianBaoCuo(); break;
        case Photo:
            if (photoArea_->slots().size() < 3) {
                photoArea_->choosePhoto();
            } else {
                alert_ = std::make_shared<ui::AlertView>("提示", "最多添加三张图片，请删除后再添加", this, "确定");
                alert_->show();
            }
            break;
        case Back:
            if (auto* nav = navigationController()) nav->popViewController(true);
            break;
        case Submit: submitContent(); break;
        default: break;  // "定位" has nothing to show here
    }
}

// The store gets the result before the record is sent, so it is kept there whatever the reply; the
// "finishwork" mark is left to submitted().
void DoTaskListInfoViewController::submitContent() {
    if (upload()->running() || settlesFirst()) return;
    setField("TaskContent", WorkItemRecord::taskContent(allCheckResultTitleArray_, checkResultArray_));
    setField("Laidtime", getDateTime());
    // The record always carries this fixed name, not the system name shown on the form.
    setField("Systemname", "通用");
    const std::string no = text("No");
    if (field("TaskResults") == kFail) {
        setField("Remark", note_ ? note_->text() : "");
        if (handlingBox_) setField("TaskApproach", handlingBox_->getComboBoxSelectedItem());
        TaskDbHelper::updateData(no, "workresult", kFail);
        TaskDbHelper::updateData(no, "dealmethod", field("TaskApproach"));
    } else {
        TaskDbHelper::updateData(no, "workresult", "作业合格");
    }
    // Both lists are joined by commas in slot order, so the n-th time belongs to the n-th
    // description. They must be gathered before sending, since accepted photos leave the area.
    // Without photos both are empty.
    std::string descriptions, times;
    for (std::size_t i = 0; i < photoArea_->slots().size(); ++i) {
        const auto& slot = *photoArea_->slots()[i];
        descriptions += (i ? "," : "") + photoArea_->uploadDescription(slot);
        times += (i ? "," : "") + photoArea_->timeOf(slot);
    }
    setField("ImageDescription", descriptions);
    setField("Imagetime", times);
    send(WorkItemRecord::body("Status2", resultRecord_));
}

// Gives the front photo without removing it, so asking again before it is accepted gives the same
// one. An empty area gives nullopt, which means no photo is left.
std::optional<WorkItemUpload::Photo> DoTaskListInfoViewController::nextPhoto(const std::string& id) {
    if (!photoArea_ || photoArea_->slots().empty()) return std::nullopt;
    const auto& slot = *photoArea_->slots().front();
    WorkItemUpload::Photo photo;
    photo.image = photoArea_->pictureOf(slot);
    photo.info.ImageDescription = photoArea_->uploadDescription(slot);
    photo.info.Imagetime = photoArea_->timeOf(slot);
    // An id shorter than two characters is not used, and the photo is filed under the item's
    // number alone. Otherwise both are sent: id "57" and number "W1" give "57,W1", and the type
    // tells whether a service application belongs to it.
    if (WorkItemRecord::characters(id) < 2) {
        photo.info.Type = ImageUploadInfo::kWorkItem;
        photo.info.Serverid = text("No");
    } else {
        photo.info.Type = field("TaskApproach") == "服务申请" ? ImageUploadInfo::kWorkItemWithApply : ImageUploadInfo::kWorkItem;
        photo.info.Serverid = id + "," + text("No");
    }
    return photo;
}

void DoTaskListInfoViewController::submitted() { TaskDbHelper::updateData(text("No"), "finishwork", "已提交"); }

std::size_t DoTaskListInfoViewController::photosLeft() const { return photoArea_ ? photoArea_->slots().size() : 0; }
