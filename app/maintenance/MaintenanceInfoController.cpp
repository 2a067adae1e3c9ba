/*
 * Lays out one work order from its JSON record and fills a grid of counters from the results
 * stored for it locally. The record has to be set before the view loads, because viewDidLoad turns
 * its fields into fixed label texts and also takes the number of counter labels from the task
 * type. recount reads the store by the order's "Num", lets counterValues tally the rows and writes
 * the results into those labels; when the store cannot be read, it shows a note there and
 * schedules itself again. The buttons and the back item share clickAction, which tells them apart
 * by tag and leads back, to the unit's record or, through goTaskList, to the item list.
 */
#include "maintenance/MaintenanceInfoController.h"

#include <algorithm>
#include <cstdio>

#include "controls/CCUITool.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "kit/ServerReply.h"
#include "maintenance/DoTaskListViewController.h"
#include "maintenance/DoTaskSystemListViewController.h"
#include "Model/ScreenSession.h"
#include "units/NetworkUnitDetailController.h"
#include "ui/BarButtonItem.h"
#include "ui/Image.h"
#include "ui/MarqueeLabel.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {
// clickAction switches on these values, so each control's tag has to stay distinct within this
// screen.
enum Tag { Back = 101, Detail = 102, Enter = 103, Submit = 104, Cancel = 105 };

// The integer of a count text; 0 when it is not one.
long long countOf(const std::string& text) {
    // stoll accepts a leading number and ignores what follows, so the consumed length is compared
    // with the whole text: "12" gives 12, "12a" gives 0. Empty text, text without a number and a
    // value too large for long long make stoll throw, which also ends in 0.
    try {
        std::size_t used = 0;
        long long v = std::stoll(text, &used);
        return used == text.size() ? v : 0;
    } catch (...) {
        return 0;
    }
}
}  // namespace

// The order is tied to counterValues: total, open and submitted first, then the three work
// results, then the three handling methods. Moving a caption here without moving its count there
// would put a number under the wrong heading.
const std::vector<std::string>& MaintenanceInfoController::titleArray() {
    static const std::vector<std::string> titles = {"作业总数:",   "待作业数:",   "已作业数:",   "位置报错数:", "不合格数:",
                                                    "作业合格数:", "标签报错数:", "现场处理数:", "服务申请数:"};
    return titles;
}

// The placement captions follow the same rule with six entries: the three totals, then the results
// in the order counterValues gives them for "布设".
const std::vector<std::string>& MaintenanceInfoController::busheTitleArray() {
    static const std::vector<std::string> titles = {"作业总数:",   "待作业数:",   "已作业数:",
                                                    "正常完成数:", "位置报错数:", "设备报错数:"};
    return titles;
}

// Tallies each row in up to three independent ways: as submitted, by its work result and by its
// handling method. A row with "已提交", "不合格" and "现场处理" in an ordinary order therefore raises three
// counters. With a total of "10" and four submitted rows, the first three values are "10", "6" and
// "4". Texts that match no known result or method are not counted.
std::vector<std::string> MaintenanceInfoController::counterValues(const std::vector<TaskDbHelper::Result>& rows,
                                                                  const std::string& tasktype,
                                                                  const std::string& total) {
    const bool placement = tasktype == "布设";
    const char* results[3] = {"位置报错", "不合格", "作业合格"};
    if (placement) {
        results[0] = "正常完成";
        results[1] = "位置报错";
        results[2] = "设备报错";
    }
    const char* handling[3] = {"标签报错", "现场处理", "服务申请"};
    // Slots 0 to 2 belong to results and slots 3 to 5 to handling. In an ordinary order "标签报错"
    // raises slot 3, which becomes value 6 and meets the caption "标签报错数:".
    long long submitted = 0, counts[6] = {0, 0, 0, 0, 0, 0};
    for (const auto& r : rows) {
        if (r.finishwork == "已提交") ++submitted;
        for (int i = 0; i < 3; ++i)
            if (r.workresult == results[i]) {
                ++counts[i];
                break;
            }
        for (int i = 0; i < 3; ++i)
            if (r.dealmethod == handling[i]) {
                ++counts[3 + i];
                break;
            }
    }
    // The total is passed on as the text received; it is parsed just for the subtraction.
    std::vector<std::string> values = {total, std::to_string(countOf(total) - submitted), std::to_string(submitted)};
    // A placement order has no handling captions, so slots 3 to 5 are left out and the result has
    // six values instead of nine.
    for (int i = 0; i < (placement ? 3 : 6); ++i) values.push_back(std::to_string(counts[i]));
    return values;
}

MaintenanceInfoController::MaintenanceInfoController() {
    setHidesBottomBarWhenPushed(true);
    // The bar reads the items when the screen is pushed: they are made with it.
    auto back = CCUITool::getDefaultBackView(Back);
    back->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(back));
    setTitle("任务基本信息");
}

// Looks the field up in the record at the time of the call. Labels made in viewDidLoad keep the
// text they got then, while recount and the button actions read the record as it is when they run.
std::string MaintenanceInfoController::text(const std::string& key) const { return ServerReply::text(dictionary_, key); }

void MaintenanceInfoController::loadView() {
    auto root = std::make_shared<ui::View>(loadFrame());
    root->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    root->setBackgroundColor(ui::Color::whiteColor());
    setView(root);
}

// Needs scrollView_ to exist, since the label is put straight into it. The returned pointer
// matters just for labels that change later, such as the counters; the others are left to the
// scroll view.
std::shared_ptr<CCLabel> MaintenanceInfoController::row(double x, double y, double width, const std::string& caption,
                                                        const std::string& value) {
    auto label = std::make_shared<CCLabel>(ui::Rect(x, y, width, 20));
    label->setFont(ui::Font::systemFontOfSize(14));
    label->setText(caption + value);
    scrollView_->addSubview(label);
    return label;
}

// Like row, this needs scrollView_ first. The tag is what gives the button its action in
// clickAction, so a new button also needs a case there.
std::shared_ptr<CCButton> MaintenanceInfoController::button(const ui::Rect& frame, int style, const std::string& title,
                                                            int tag) {
    auto b = std::make_shared<CCButton>(frame, style, title);
    b->setTag(tag);
    b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    scrollView_->addSubview(b);
    return b;
}

void MaintenanceInfoController::viewDidLoad() {
    // The store has to exist before recount, further down, reads it.
    if (!TaskDbHelper::exists())
        TaskDbHelper::createDB();
    else
        std::printf("数据库已经存在\n");

    const double W = view()->bounds().width();
    scrollView_ = std::make_shared<ui::ScrollView>(view()->bounds());
    // Height alone is flexible: the rows are placed once from the width W measured here and are
    // not laid out again if it changes.
    scrollView_->setAutoresizingMask(ui::View::FlexibleHeight);
    scrollView_->setScrollEnabled(true);
    scrollView_->setBounces(false);
    view()->addSubview(scrollView_);

    auto user = StaticModel::getUserModel();
    // A staff number may be a whole phone number: its half of the row takes
    // the room a name leaves, so "作业员编号：" and eleven digits show whole.
    const double staff = std::max(W / 2, W - 130);
    row(0, 0, W - staff, "作业员：", user ? user->Name() : "");
    row(W - staff, 0, staff, "作业员编号：", user ? user->Num() : "");
    row(0, 30, W / 2, "任务编号：", text("Num"));
    row(W / 2, 30, W / 2, "任务类型：", text("Tasktype"));
    row(0, 50, W, "任务标题：", text("Taskname"));
    row(0, 70, W / 2, "任务来源：", text("Taskfrom"));
    row(W / 2, 70, W / 2, "系统/部件：", text("Type"));
    row(0, 90, W, "任务说明：", text("TaskDescription"));
    row(0, 110, 80, "联网单位:", "");
    // On a width of 320 the text runs from 75 to 235 and so stops 5 points short of the "详情"
    // button, which begins at 240.
    unitLabel_ = std::make_shared<ui::MarqueeLabel>(ui::Rect(75, 110, view()->frame().width() - 160, 20), 8.0, 10);
    unitLabel_->setFont(ui::Font::fontWithName("Helvetica-Bold", 14));
    unitLabel_->setTextColor(ui::Color(0.234, 0.234, 0.234, 1));
    unitLabel_->setTextAlignment(ui::TextAlignment::Left);
    unitLabel_->setBackgroundColor(ui::Color::clearColor());
    unitLabel_->setText(text("NetworkUnite"));
    scrollView_->addSubview(unitLabel_);
    button(ui::Rect(W - 80, 110, 60, 20), CCButton::Blue, "详情", Detail);
    // A generation time with its hour is too wide for half a row: the deadline
    // stands beside the creator instead, the generation time has the row.
    row(0, 130, W / 2, "创建人：", text("Created"));
    row(W / 2, 130, W / 2, "截止时间：", text("Cutofftime"));
    row(0, 150, W, "生成时间：", text("Generationtime"));
    auto heading = std::make_shared<CCLabel>(ui::Rect(0, 180, W - 100, 20));
    heading->setFont(ui::Font::systemFontOfSize(17));
    heading->setText("任务情况");
    scrollView_->addSubview(heading);

    // Uses the same "布设" test as counterValues, so the number of labels agrees with the number of
    // values. Change both together.
    const std::size_t counters = text("Tasktype") == "布设" ? busheTitleArray().size() : titleArray().size();
    // Fills three columns from left to right: counter 4 lands in column 1 of the second line, at y
    // 220. Nine counters end at y 260, the same area that the 60-point note covers when it takes
    // their place.
    for (std::size_t i = 0; i < counters; ++i)
        counterLabels_.push_back(row(double(i % 3) * W / 3, 200 + 20 * double(i / 3), W / 3, "", ""));
    storeNote_ = std::make_shared<CCLabel>(ui::Rect(0, 200, W, 60));
    storeNote_->setFont(ui::Font::systemFontOfSize(14));
    storeNote_->setTextColor(ui::Color::redColor());
    storeNote_->setNumberOfLines(0);
    storeNote_->setText(kStoreUnreadable);
    storeNote_->setHidden(true);
    scrollView_->addSubview(storeNote_);
    // Called after both the labels and the note exist, because it shows one and hides the other.
    recount();

    button(ui::Rect(10, 265, 70, 25), CCButton::Blue, "进入作业", Enter);
    row(0, 285, W, "任务状态：", "待作业");
    row(0, 305, W, "任务完成说明：", "");
    noteField_ = std::make_shared<TextField>(ui::Rect(0, 325, W, 60));
    noteField_->setBackground(ui::Image::imageNamed("textfield_bg"));
    noteField_->setPlaceholder("请输入任务完成说明情况");
    noteField_->setDelegate(this);
    scrollView_->addSubview(noteField_);
    button(ui::Rect(W / 2 - 70, 405, 60, 25), CCButton::Blue, "提交", Submit);
    button(ui::Rect(W / 2 + 40, 405, 60, 25), CCButton::Orange, "取消", Cancel);
    // Down to the foot of the buttons, so the page scrolls to them.
    scrollView_->setContentSize(ui::Size{W, 405 + 25 + 10});
}

// An empty result and an unreadable store differ: a store that was read but holds no rows gives
// real zeros, while a missing value hides the counters and shows the note. Safe to repeat, as it
// overwrites texts and visibility and adds no views.
void MaintenanceInfoController::recount() {
    auto stored = TaskDbHelper::selectTaskData(text("Num"));
    // A store that cannot be read counts nothing as zero: the note stands in
    // place of the counters, and the store is read again later.
    for (const auto& label : counterLabels_) label->setHidden(!stored);
    if (storeNote_) storeNote_->setHidden(stored.has_value());
    // The retry runs this whole method again, so a store that stays unreadable schedules another
    // attempt, and a successful read brings the counters back and hides the note.
    if (!stored) return storeRetry_.schedule([this] { recount(); });
    auto values = counterValues(*stored, text("Tasktype"), text("Total"));
    // The captions are picked by the number of values, six or nine, so both come from the same
    // decision in counterValues.
    const auto& captions = values.size() == 6 ? busheTitleArray() : titleArray();
    // Bounded by the labels too, since these were created for the record held at viewDidLoad,
    // which setDictionary may have replaced since.
    for (std::size_t i = 0; i < values.size() && i < counterLabels_.size(); ++i)
        counterLabels_[i]->setText(captions[i] + values[i]);
}

void MaintenanceInfoController::viewWillAppear(bool) {
    // Back from the item lists: the results recorded there count at once.
    if (!counterLabels_.empty()) recount();
}

std::string MaintenanceInfoController::storeNote() const {
    return storeNote_ && !storeNote_->isHidden() ? storeNote_->text() : std::string();
}

// Hidden labels are included: while the note shows, this gives the texts of the last successful
// count, or empty ones if there was none.
std::vector<std::string> MaintenanceInfoController::counterTexts() const {
    std::vector<std::string> out;
    for (const auto& l : counterLabels_) out.push_back(l->text());
    return out;
}

void MaintenanceInfoController::clickAction(ui::View* sender) {
    if (!sender) return;
    auto* nav = navigationController();
    switch (sender->tag()) {
        case Back:
            if (nav) nav->popViewController(false);
            break;
        case Detail: {
            auto detail = std::make_shared<NetworkUnitDetailController>();
            detail->setId(text("UniteId"));
            if (nav) nav->pushViewController(detail, false);
            break;
        }
        case Enter: goTaskList(); break;
        case Submit: std::printf("104\n"); break;
        case Cancel:
            if (nav) nav->popViewController(true);
            break;
        default: break;
    }
}

// Just the exact type "部件" opens the part list; another or a missing type opens the system list.
// The session's mode is set before the list is constructed, so it is already in place when the
// list's own code runs.
void MaintenanceInfoController::goTaskList() {
    std::shared_ptr<ui::ViewController> list;
    if (text("Type") == "部件") {
        ScreenSession::setSystemBujian(0);
        auto parts = std::make_shared<DoTaskListViewController>();
        parts->setTaskId(text("Num"));
        list = parts;
    } else {
        ScreenSession::setSystemBujian(1);
        auto systems = std::make_shared<DoTaskSystemListViewController>();
        systems->setTaskId(text("Num"));
        list = systems;
    }
    if (auto* nav = navigationController()) nav->pushViewController(list, false);
}

// Starts the keyboard shift that textFieldDidEndEditing ends; the two calls belong together.
void MaintenanceInfoController::textFieldDidBeginEditing(ui::TextField* textField) {
    if (textField) shift_.began(view(), *textField);
}

bool MaintenanceInfoController::textFieldShouldReturn(ui::TextField* textField) {
    if (textField) textField->resignFirstResponder();
    return true;
}

void MaintenanceInfoController::textFieldDidEndEditing(ui::TextField*) { shift_.ended(); }
