/*
 * Shows one service application from dict_ as a column of rows and folding panels, and lets the
 * user evaluate it while its status is "待评价". viewDidLoad builds the parts, then connects the
 * submission, which asks evaluationText for the record and reports its state to showState. The
 * confirmation panel and the evaluation fields exist only for some records, so their pointers may
 * be null and later code tests them. Whatever changes a height, be it a panel folding or the note
 * appearing, ends in layoutPanels, which stacks everything again.
 */
#include "office/RecordDetailController.h"

#include <algorithm>

#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCLabel.h"
#include "controls/CCRadioGroup.h"
#include "controls/CCToggleView.h"
#include "controls/CaptionRows.h"
#include "controls/TextField.h"
#include "Common/RecordText.h"
#include "kit/ServerReply.h"
#include "office/ApplyRecordView.h"
#include "office/NetPhotos.h"
#include "office/FormLock.h"
#include "office/OfficeSubmission.h"
#include "Common/ServerText.h"
#include "os/NotificationCenter.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {
constexpr double kPanelBar = 30, kGap = 5;
// The 5 points between photo height and pitch are the gap between two photos.
constexpr double kPhotoPitch = 70, kPhotoHeight = 65;

// Makes a folding panel whose bar is 30 points high. The delegate is told when it folds, which is
// how toggleAction comes to restack the page.
std::shared_ptr<CCToggleView> panel(const std::string& title, int tag, double y, double width,
                                    std::shared_ptr<ui::View> content, CCToggleViewDelegate* delegate) {
    auto toggle = std::make_shared<CCToggleView>(ui::Rect(0, y, width, kPanelBar), std::move(content), false);
    toggle->setToggleTitle(title, ui::ControlState::Normal);
    // The title has the same colour in both states, so folding does not change it.
    for (unsigned state : {unsigned(ui::ControlState::Normal), unsigned(ui::ControlState::Selected)})
        toggle->setToggleTitleColor(CCUITool::getDefaultTextColor(), state);
    toggle->setTag(tag);
    toggle->setDelegate(delegate);
    return toggle;
}
}  // namespace

RecordDetailController::RecordDetailController() : ScreenFrameController(TabBar::Hide) {}

RecordDetailController::~RecordDetailController() {
    // The submission's callbacks capture this, so it is cancelled before the controller goes.
    if (_netwrokHelper) _netwrokHelper->cancel();
}

void RecordDetailController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("服务申请记录详情");
    double w = view()->bounds().width();
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, view()->bounds().height()));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    view()->addSubview(_scrollView);

    // The two arrays are read side by side: caption i belongs to key i, so an entry added to one
    // needs its partner in the other.
    _topFrontArray = {"申请编号：", "申请类型：", "申请标题：", "申请时间：", "申 请 人：", "申请状态："};
    _keyTopArray = {"Num", "ApplyType", "Title", "Applytime", "Applyuser", "Applystatus"};
    std::vector<CaptionRows::Row> head;
    for (std::size_t i = 0; i < _topFrontArray.size(); ++i)
        head.push_back({_topFrontArray[i], ServerReply::text(dict_, _keyTopArray[i])});
    // layout returns the y below the last row, which is where the first panel starts.
    double y = CaptionRows::layout(*_scrollView, head, 5, 0, nullptr);

    detailView_ = buildDetail(w);
    _toggleCenter = panel("申请详情", 0, y, w, detailView_, this);
    _scrollView->addSubview(_toggleCenter);

    recordsLabel_ = std::make_shared<CCLabel>(ui::Rect(5, 0, w - 10, 0), 0);
    recordsLabel_->setNumberOfLines(0);
    // The server marks line ends with "<br>", while the label needs real line breaks.
    dynamic_cast<CCLabel&>(*recordsLabel_)
        .setText(ServerText::replaceAll(ServerReply::text(dict_, "ProcessingRecords"), "<br>", "\n"));
    // The y of 0 is temporary; layoutPanels gives this panel and those after it their places.
    _toggleBottom = panel("服务单处理记录", 1, 0, w, recordsLabel_, this);
    _scrollView->addSubview(_toggleBottom);

    // Only a record with exactly this measure asks the user to confirm. For others _radioGoup and
    // _cuoshiField stay null, and evaluationText sends "" for both.
    if (ServerReply::text(dict_, "Proposedmeasures") == "建议停用系统") {
        _toggleBBottom = panel("确认处理", 2, 0, w, buildConfirmation(w), this);
        _scrollView->addSubview(_toggleBBottom);
    }
    buildComment(w);

    OfficeSubmission::Config config = OfficeSubmission::Config::evaluation();
    _netwrokHelper = OfficeSubmission::create(config);
    _netwrokHelper->recordText = [this] { return evaluationText(); };
    _netwrokHelper->done = [this] {
        // The list is told to reload before the pop, because popping can drop the navigation
        // stack's hold on this controller.
        os::NotificationCenter::defaultCenter().postNotification(ApplyRecordView::kReloadNotification);
        if (auto* nav = navigationController()) nav->popViewController(true);
    };
    _netwrokHelper->changed = [this] { showState(); };
    // An evaluation of this application sent before, its answer never read.
    _netwrokHelper->keep(ServerReply::text(dict_, "Num"));
    // Opened locked: the evaluation as it went.
    if (_netwrokHelper->locked() && _xiaolv) {
        // _xiaolv stands for all the fields buildComment makes: they exist together or not at all.
        // The confirmation fields come from another method and are tested on their own below.
        auto kept = [this](const char* key) { return _netwrokHelper->keptMember(key); };
        FormLock::select(*_xiaolv, kept("Efficiency"), false);
        FormLock::select(*_taidu, kept("Attitude"), false);
        FormLock::select(*_jieguo, kept("Result"), false);
        FormLock::select(*_yijian, kept("Complex"), false);
        _descField->setText(kept("Remark"));
        if (_radioGoup) {
            // The kept text is turned back into its index in kConfirmOptions. A text that is not
            // among them leaves the first option checked.
            auto it = std::find(kConfirmOptions.begin(), kConfirmOptions.end(), kept("Confirm"));
            if (it != kConfirmOptions.end()) _radioGoup->checkIndex(unsigned(it - kConfirmOptions.begin()));
        }
        if (_cuoshiField) _cuoshiField->setText(kept("Measure"));
    }
    // All panels exist and hold their content by now, so this gives the page its first complete
    // layout.
    layoutPanels();
}

// Builds the rows of the detail panel in two groups with the photos between them. The panel's
// final height is known only at the end, so the view starts at 0 and is resized last.
std::shared_ptr<ui::View> RecordDetailController::buildDetail(double width) {
    bool repair = ServerReply::text(dict_, "ApplyType") == "维修";
    _centerFrontArray.clear();
    _keyCenterArray.clear();
    // The three device rows apply to repairs only and come first, which shifts the index of the
    // description from 0 to 3.
    if (repair) {
        _centerFrontArray = {"故障部位：", "系统类别：", "设备名称："};
        _keyCenterArray = {"Faultlocation", "SystemType", "DeviceName"};
    }
    for (const auto& [caption, key] : std::vector<std::pair<std::string, std::string>>{
             {"故障情况描述：", "Description"},
             {"优先级：", "Priority"},
             {"要求完成时间：", "Time"},
             {"客户联系人：", "Contact"},
             {"服务地址：", "Address"},
             {"联系电话：", "Telno"}}) {
        _centerFrontArray.push_back(caption);
        _keyCenterArray.push_back(key);
    }
    auto detail = std::make_shared<ui::View>(ui::Rect(0, 0, width, 0));
    std::vector<CaptionRows::Row> upper, lower;
    for (std::size_t i = 0; i < _centerFrontArray.size(); ++i) {
        // The description is the last row above the photos. A repair has 9 rows, split into 4
        // above and 5 below; other types have 6, split into 1 and 5.
        bool beforePhotos = i < (repair ? 4u : 1u);
        (beforePhotos ? upper : lower).push_back({_centerFrontArray[i], ServerReply::text(dict_, _keyCenterArray[i])});
    }
    double y = CaptionRows::layout(*detail, upper, 5, 0, nullptr);
    photos_ = NetPhotos::add(*detail, dict_, {"Imageurl", "Imagetime", "Imageramker"}, ",",
                             ui::Rect(5, y, width - 10, kPhotoHeight), kPhotoPitch);
    // Two photos push the lower rows down by 140 points; with none they follow the upper rows
    // directly.
    y += kPhotoPitch * double(photos_.size());
    y = CaptionRows::layout(*detail, lower, y, 0, nullptr);
    detail->setFrame(ui::Rect(0, 0, width, y));
    return detail;
}

std::shared_ptr<ui::View> RecordDetailController::buildConfirmation(double width) {
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, width, 0));
    _radioGoup = std::make_shared<CCRadioGroup>(ui::Rect(5, 5, width - 10, 0), kConfirmOptions, 1);
    // One option is checked from the start, so the record carries an answer even if the user never
    // touches the group.
    _radioGoup->checkIndex(0);
    view->addSubview(_radioGoup);
    double y = _radioGoup->frame().maxY() + 5;
    auto caption = std::make_shared<CCLabel>(ui::Rect(5, y, 110, 25), 1);
    caption->setText("安全保护措施：");
    view->addSubview(caption);
    // Starts where the caption ends, at 5 + 110, and stops 5 points before the right edge.
    _cuoshiField = std::make_shared<TextField>(ui::Rect(115, y, width - 120, 25));
    _cuoshiField->setDelegate(this);
    view->addSubview(_cuoshiField);
    // The 30 covers the 25-point field and a margin of 5 below it.
    view->setFrame(ui::Rect(0, 0, width, y + 30));
    return view;
}

// Puts a caption 73 points wide and a drop-down right after it into the given view, and returns
// the drop-down for the caller to keep. On a width of 320 the box is 160 - 80 = 80 wide; below a
// width of 240 the minimum of 40 applies.
std::shared_ptr<CCComboBox> RecordDetailController::comboRow(ui::View& into, const std::string& caption, double x,
                                                             double y, const std::vector<std::string>& items) {
    // Two rows to a line: a box keeps 7 points from its half's edge (80 wide on a 320-point screen).
    const double boxWidth = std::max(40.0, into.bounds().width() / 2 - 80);
    auto label = std::make_shared<CCLabel>(ui::Rect(x, y, 73, 25), 1);
    label->setText(caption);
    into.addSubview(label);
    auto box = std::make_shared<CCComboBox>(ui::Rect(x + 73, y, boxWidth, 25));
    box->setDataArray(items);
    into.addSubview(box);
    return box;
}

void RecordDetailController::buildComment(double width) {
    _commentView = std::make_shared<ui::View>(ui::Rect(0, 0, width, 0));
    _scrollView->addSubview(_commentView);
    // The empty view is added even when there is nothing to evaluate, because layoutPanels places
    // it and ends the page by it. Its height then stays 0, and note_ stays null.
    if (ServerReply::text(dict_, "Applystatus") != "待评价") return;
    auto heading = std::make_shared<CCLabel>(ui::Rect(5, 5, width - 10, 25), 1);
    heading->setFont(CCUITool::getDefaultFont(16));
    heading->setText("服务评价");
    _commentView->addSubview(heading);
    double right = width / 2;
    _xiaolv = comboRow(*_commentView, "服务效率：", 5, 35, {"满意", "一般", "差"});
    _taidu = comboRow(*_commentView, "服务态度：", right, 35, {"好", "一般", "差"});
    _jieguo = comboRow(*_commentView, "服务结果：", 5, 65, {"完成", "未完成"});
    _yijian = comboRow(*_commentView, "综合意见：", right, 65, {"满意", "不满意"});
    auto caption = std::make_shared<CCLabel>(ui::Rect(5, 95, 125, 25), 1);
    caption->setText("改进建议及备注：");
    _commentView->addSubview(caption);
    _descField = std::make_shared<TextField>(ui::Rect(130, 95, width - 135, 25));
    _descField->setDelegate(this);
    _commentView->addSubview(_descField);
    for (int tag : {1, 2}) {
        // On a width of 320 the buttons start at 185 and 250, 5 points apart, and end 10 points
        // before the right edge.
        auto button = std::make_shared<CCButton>(ui::Rect(width - 135 + 65 * (tag - 1), 128, 60, 30),
                                                 tag == 1 ? CCButton::Blue : CCButton::Orange, tag == 1 ? "提交" : "取消");
        button->setTag(tag);
        button->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
        _commentView->addSubview(button);
    }
    // 158 is the lower edge of the buttons, 128 + 30. The note starts 5 points below and lies
    // outside this height until showState makes room for it.
    _commentView->setFrame(ui::Rect(0, 0, width, 158));
    note_ = FormLock::makeNote(5, 163, width - 10);
    _commentView->addSubview(note_);
}

void RecordDetailController::showState() {
    // Without the evaluation part there is no note and no form to lock.
    if (!note_) return;
    const bool locked = _netwrokHelper->locked();
    if (locked) view()->endEditing(true);
    // The list may contain null pointers, as the confirmation fields exist for some records only.
    FormLock::apply({_xiaolv.get(), _taidu.get(), _jieguo.get(), _yijian.get(), _descField.get(), _radioGoup.get(),
                     _cuoshiField.get()},
                    nullptr, locked);
    double noteHeight = FormLock::showNote(*note_, _netwrokHelper->note());
    ui::Rect f = _commentView->frame();
    // A note 40 points high makes the view 163 + 40 = 203 high; without a note it goes back to
    // 158.
    _commentView->setFrame(ui::Rect(f.x(), f.y(), f.width(), noteHeight > 0 ? 163 + noteHeight : 158));
    layoutPanels();
    // Scrolling waits for layoutPanels, since the note's place and the content size are settled
    // only there.
    if (noteHeight > 0)
        _scrollView->scrollRectToVisible(note_->convertRectToView(note_->bounds(), _scrollView.get()), false);
}

// Works from top to bottom, because each panel's place comes from the finished frame of the one
// above. If the first panel ends at 200, the next starts at 205. The first panel itself never
// moves.
void RecordDetailController::layoutPanels() {
    auto below = [](const ui::View& above, ui::View& view) {
        ui::Rect f = view.frame();
        view.setFrame(ui::Rect(f.x(), above.frame().maxY() + kGap, f.width(), f.height()));
    };
    below(*_toggleCenter, *_toggleBottom);
    // last is the lowest panel present, so the evaluation closes up when there is no confirmation
    // panel.
    ui::View* last = _toggleBottom.get();
    if (_toggleBBottom) {
        below(*_toggleBottom, *_toggleBBottom);
        last = _toggleBBottom.get();
    }
    below(*last, *_commentView);
    // The evaluation view is the lowest part, even when empty, so its lower edge plus 10 points
    // ends the page.
    _scrollView->setContentSize(ui::Size{_scrollView->frame().width(), _commentView->frame().maxY() + 10});
}

void RecordDetailController::toggleAction(CCToggleView*) { layoutPanels(); }

void RecordDetailController::clickAction(ui::View* sender) {
    // Only tag 1 submits. "取消", other buttons of the frame and a null sender all count as leaving,
    // and reach the base class only if no question had to be asked.
    if (sender && sender->tag() == 1)
        commitData();
    else if (!FormLock::askBeforeLeaving(*this, _netwrokHelper.get(), sender))
        ScreenFrameController::clickAction(sender);
}

void RecordDetailController::commitData() {
    // The submission is made in viewDidLoad, so before that a call does nothing.
    if (_netwrokHelper) _netwrokHelper->commitData();
}

// Reads the fields as they stand when the submission asks for the record. A field that was not
// built gives "", so the record has the same members for every application. The names must match
// those read back with keptMember in viewDidLoad.
std::string RecordDetailController::evaluationText() const {
    auto shown = [](const std::shared_ptr<CCComboBox>& box) { return box ? box->getComboBoxSelectedItem() : ""; };
    return RecordText::json({
        {"Confirm", _radioGoup ? _radioGoup->checkIndexItem().value_or("") : ""},
        {"Measure", _cuoshiField ? _cuoshiField->text() : ""},
        {"Efficiency", shown(_xiaolv)},
        {"Attitude", shown(_taidu)},
        {"Complex", shown(_yijian)},
        {"Result", shown(_jieguo)},
        {"Remark", _descField ? _descField->text() : ""},
        // Which application the verdict is for.
        {"Num", ServerReply::text(dict_, "Num")},
    });
}

// Serves both text fields, the protective measure and the remark; shift_ gets the field in use so
// that it can work from that field's place.
void RecordDetailController::textFieldDidBeginEditing(ui::TextField* textField) {
    if (textField) shift_.began(view(), *textField);
}

void RecordDetailController::textFieldDidEndEditing(ui::TextField*) { shift_.ended(); }

bool RecordDetailController::textFieldShouldReturn(ui::TextField* textField) {
    // Return puts the keyboard away and does not submit anything.
    if (textField) textField->resignFirstResponder();
    return true;
}
