/*
 * Runs one placement item from a scrolling form of boxes laid under one another. The buttons and
 * the scanner's callback feed a single error state, kept as a flag and a word; when it flips, the
 * handling panel is built or dropped and the boxes below are laid out again. Submitting turns that
 * state, the panel's inputs and the first photo into a record, writes the result to the local
 * store and sends the record. The upload then asks back for the photo, and the final callback
 * marks the item and leaves the screen. The views exist only after viewDidLoad(), which the layout
 * and submission steps rely on.
 */
#include "maintenance/DoTaskEmplacedInfoViewController.h"

#include <cstdio>

#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCLabel.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/CommonZBarController.h"
#include "maintenance/TaskDbHelper.h"
#include "maintenance/WorkItemRecord.h"
#include "kit/PhotoArea.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"

namespace {
// Holds the panel's two rows: the note starts at 30 and is 50 high, so it ends at 80 and leaves 5
// below. reloadViews() adds this height to the result box through the panel's frame.
constexpr double kEmplacedPanelHeight = 85;
}

DoTaskEmplacedInfoViewController::DoTaskEmplacedInfoViewController() : WorkItemScreen(1.0f) {
    setupBar("维护管理布设任务", Back);
    upload()->nextPhoto = [this](const std::string&) { return nextPhoto(); };
}

void DoTaskEmplacedInfoViewController::viewDidLoad() {
    const double W = view()->bounds().width();
    buildFrame();
    basic_ = box(ui::Rect(5, 20, W - 10, 95 + 12.5 + 25), "任务基本信息");
    label(*basic_, ui::Rect(10, 25, W, 20), "系统名称:" + text("Systemname"), 14);
    label(*basic_, ui::Rect(10, 45, W, 20), "设备名称:" + text("EquipmentType"), 14);
    label(*basic_, ui::Rect(10, 65, W, 20), "安装位置:" + text("Layoutposition"), 14);
    button(*basic_, ui::Rect(W - 60, 65, 40, 25), CCButton::Orange, "定位", Locate);
    button(*basic_, ui::Rect(20, 95, 80, 25), CCButton::Orange, "设备报错", DeviceError);
    button(*basic_, ui::Rect(120, 95, 80, 25), CCButton::Orange, "位置报错", LocationError);

    workBox_ = box(ui::Rect(5, basic_->frame().maxY() + 5, W - 10, 130), "检查内容");
    const std::string rows[] = {"设备标签", "类型：" + text("TagType"), "标签：" + text("Tagnumber"), "设备照片"};
    // Rows fall at y 30, 55, 80 and 105, which puts the scan button beside the first and the photo
    // button beside the fourth.
    for (int i = 0; i < 4; ++i) label(*workBox_, ui::Rect(20, 30 + 25 * i, W, 15), rows[i], 14);
    button(*workBox_, ui::Rect(W - 100, 25, 80, 25), CCButton::Orange, "扫描验证", Scan);
    button(*workBox_, ui::Rect(W - 100, 100, 80, 25), CCButton::Orange, "拍照", Photo);
    auto config = photoConfig(1);
    config.fullToast = "最多选择一张图片，请删除后再添加！";
    // The area starts with no height at the box's lower edge, 130; reloadViews() gives the box 60
    // more once a photo is held.
    photoArea_ = std::make_shared<PhotoArea>(ui::Rect(0, 130, W, 0), config);
    photoArea_->setController(this);
    workBox_->addSubview(photoArea_);

    resultBox_ = box(ui::Rect(5, workBox_->frame().maxY() + 5, W - 10, 80), "作业结果");
    label(*resultBox_, ui::Rect(20, 30, W, 15), "作业状态：" + text("Status"), 14);
    resultRow_ = label(*resultBox_, ui::Rect(20, 55, W, 15), "作业结果：", 14);
    resultRow_->setTag(ResultRow);

    buttonRow_ = std::make_shared<ui::View>(ui::Rect(0, resultBox_->frame().maxY() + 10, W, 25));
    button(*buttonRow_, ui::Rect(180, 0, 40, 25), CCButton::Blue, "提交", Submit);
    button(*buttonRow_, ui::Rect(250, 0, 40, 25), CCButton::Orange, "取消", Cancel);
    scrollView_->addSubview(buttonRow_);
    scrollView_->setContentSize(ui::Size{W, buttonRow_->frame().y() + 50});
    // Hooked up last because reloadViews() dereferences all the boxes and the button row, which
    // must exist by the time the area reports a change.
    photoArea_->resized = [this] { reloadViews(); };
}

// Restacks the boxes from top to bottom; the order matters, as each frame is computed from the
// maxY() just set above it. The basic box ends at 152.5, so with a photo and the panel open the
// work box spans 157.5 to 347.5, the result box 352.5 to 517.5 (80 + 85), and the buttons start at
// 527.5.
void DoTaskEmplacedInfoViewController::reloadViews() {
    const double W = view()->bounds().width();
    const bool photo = !photoArea_->slots().empty();
    workBox_->setFrame(ui::Rect(5, basic_->frame().maxY() + 5, W - 10, 130 + (photo ? 60 : 0)));
    resultBox_->setFrame(
        ui::Rect(5, workBox_->frame().maxY() + 5, W - 10, 80 + (panel_ ? panel_->frame().height() : 0)));
    buttonRow_->setFrame(ui::Rect(0, resultBox_->frame().maxY() + 10, W, 25));
    scrollView_->setContentSize(ui::Size{W, buttonRow_->frame().y() + 80});
}

// Brings the result row and panel in line with workTag_, which the caller sets beforehand. The
// frames of the surrounding boxes are left alone, so reloadViews() has to follow. Opening builds a
// new panel each time, so a note typed earlier is not carried over.
void DoTaskEmplacedInfoViewController::checkContent(const std::string& word) {
    const double W = view()->bounds().width();
    if (workTag_) {
        workString_ = word;
        resultRow_->setText("作业结果：" + word);
        if (panel_) panel_->removeFromSuperview();
        // Top 80 is the closed height of the result box, so the panel fills exactly the part
        // reloadViews() adds.
        panel_ = std::make_shared<ui::View>(ui::Rect(20, 80, W - 10, kEmplacedPanelHeight));
        label(*panel_, ui::Rect(0, 0, 75, 25), "处理方式:", 14);
        label(*panel_, ui::Rect(0, 25, 75, 25), "处理说明:", 14);
        note_ = makeNoteView(ui::Rect(75, 30, 200, 50));
        panel_->addSubview(note_);
        handlingBox_ = comboBox(*panel_, ui::Rect(75, 0, 200, 25), {"现场处理", "不需要解决"}, Handling);
        resultBox_->addSubview(panel_);
    } else {
        workString_.clear();
        resultRow_->setText("作业结果：");
        if (panel_) panel_->removeFromSuperview();
        panel_.reset();
        // These two are dropped with the panel because submitContent() takes a null pointer to
        // mean that no handling or note was given.
        handlingBox_.reset();
        note_.reset();
    }
}

// One flag serves every error word: a call with no error open reports the given word, and a call
// with one open clears it, whichever word is passed.
void DoTaskEmplacedInfoViewController::toggleError(const std::string& word) {
    workTag_ = !workTag_;
    checkContent(word);
    reloadViews();
}

void DoTaskEmplacedInfoViewController::clickAction(ui::View* sender) {
    if (!sender) return;
    auto* nav = navigationController();
    switch (sender->tag()) {
        case Back:
        case Cancel:
            if (nav) nav->popViewController(true);
            break;
        case Locate:
            localLocationController_ = std::make_shared<CommonLocalLocaionController>();
            localLocationController_->setUrl(text("Flat"));
            localLocationController_->setFlatX(text("FloorPlanX"));
            localLocationController_->setFlatY(text("FloorPlanY"));
            if (nav) nav->pushViewController(localLocationController_, true);
            break;
        case DeviceError: toggleError("设备报错"); break;
        case LocationError: toggleError("位置报错"); break;
        case Scan: {
            auto scanner = std::make_shared<CommonZBarController>();
            scanner->setDelegate(this);
            if (nav) nav->pushViewController(scanner, true);
            break;
        }
        case Photo: photoArea_->choosePhoto(); break;
        case Submit:
            // This test is made for the button only; submitResult() goes straight to
            // submitContent(), which doesn't look at workTag_.
            if (!workTag_) break;
            submitContent();
            std::printf("可以提交\n");
            break;
        default: break;
    }
}

void DoTaskEmplacedInfoViewController::zbarController(CommonZBarController* controller, const std::string& info) {
    auto* nav = navigationController();
    // Pops only while the scanner is still on top, so a late callback can't remove another screen.
    if (nav && controller && nav->topViewController() == controller) nav->popViewController(true);
    std::printf("二维码%s\n", info.c_str());
    // A code equal to the item's tag number leaves the error state as it was.
    if (info != text("Tagnumber")) toggleError("标签错误");
}

// Does nothing while an upload is running or settlesFirst() holds. Otherwise the local result is
// written before the record is sent, so it is in the store whatever the server answers.
void DoTaskEmplacedInfoViewController::submitContent() {
    if (upload()->running() || settlesFirst()) return;
    const std::string note = note_ ? note_->text() : "";
    const bool photo = !photoArea_->slots().empty();
    const std::string result = workString_ == "位置报错" || workString_ == "设备报错" ? workString_ : "正常完成";
    TaskDbHelper::updateData(text("No"), "workresult", result);
    // The whole record is replaced on each submission and its field order is kept. The note fills
    // both TaskExplain and Remark, and the image fields describe slot 0, the same slot nextPhoto()
    // sends.
    record_ = {{"No", text("No")},
               {"TaskContent", ""},
               {"TaskResults", ""},
               {"Laidtime", ""},
               {"TaskApproach", handlingBox_ ? handlingBox_->getComboBoxSelectedItem() : ""},
               {"TaskExplain", note},
               {"Systemname", ""},
               {"RequireFinishTime", ""},
               {"TagType", text("TagType")},
               {"EquipmentTag", text("Tagnumber")},
               {"Remark", note},
               {"EmplacedTime", getDateTime()},
               {"EmplacedResult", workString_},
               {"ImageDescription", photo ? photoArea_->uploadDescription(*photoArea_->slots()[0]) : ""},
               {"Imagetime", photo ? photoArea_->timeOf(*photoArea_->slots()[0]) : ""},
               {"EquipmentType", text("EquipmentType")}};
    send(WorkItemRecord::body("Status1", record_));
}

std::optional<WorkItemUpload::Photo> DoTaskEmplacedInfoViewController::nextPhoto() {
    // One photo, sent once in a run: the record's reply asks for it, the photo's ends the run.
    if (upload()->inPhotoPhase() || photoArea_->slots().empty()) return std::nullopt;
    const auto& slot = *photoArea_->slots()[0];
    WorkItemUpload::Photo p;
    p.image = photoArea_->pictureOf(slot);
    // Description and time come from the same calls as the record's ImageDescription and
    // Imagetime, and the item's number ties the picture to that record.
    p.info = {photoArea_->uploadDescription(slot), photoArea_->timeOf(slot), ImageUploadInfo::kWorkItem, text("No")};
    return p;
}

void DoTaskEmplacedInfoViewController::submitted() {
    TaskDbHelper::updateData(text("No"), "finishwork", "已提交");
    // Leaves only if this screen is still on top; otherwise the pop would close whatever the user
    // has since opened.
    if (auto* nav = navigationController(); nav && nav->topViewController() == this) nav->popViewController(true);
}

// The photo area is made in viewDidLoad(), so before that the count is 0.
std::size_t DoTaskEmplacedInfoViewController::photosLeft() const { return photoArea_ ? photoArea_->slots().size() : 0; }
