#include "maintenance/DoFunctionsServiceViewController.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "controls/CCUITool.h"
#include "Common/NetworkHelper.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCLabel.h"
#include "kit/ListTable.h"
#include "kit/PhotoArea.h"
#include "Common/RecordText.h"
#include "Common/ReplyEnvelope.h"
#include "kit/ServerReply.h"
#include "kit/ToastClearance.h"
#include "maintenance/HistoryListView.h"
#include "maintenance/OnlineListView.h"
#include "Model/ScreenSession.h"
#include "maintenance/AddConsumablesView.h"
#include "maintenance/WorkItemUpload.h"
#include "os/DateFormat.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/TextView.h"
#include "ui/AlertView.h"
#include "ui/Window.h"

namespace {
constexpr double kPhotoTop = 166;
// The result panel: its buttons end at 130, the note (when shown) below them.
constexpr double kResultPanelHeight = 160, kNoteTop = 134;

const std::vector<ListColumn>& consumableColumns() {
    static const std::vector<ListColumn> c = {
        {"耗材", 80, "haocai"}, {"型号", 80, "xinghao"}, {"单位", 80, "danwei"}, {"数量", 80, "shuliang"}};
    return c;
}

// The values of a key over the records, joined with ",".
std::string joined(const nlohmann::json& records, const std::function<std::string(const nlohmann::json&)>& value) {
    std::string out;
    bool first = true;
    for (const auto& r : records) {
        if (!first) out += ',';
        out += value(r);
        first = false;
    }
    return out;
}

std::string field(const nlohmann::json& r, const char* key) {
    auto it = r.is_object() ? r.find(key) : r.end();
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

std::string DoFunctionsServiceViewController::getNowTime() { return os::DateFormat::formatNow(kTimeFormat); }

std::string DoFunctionsServiceViewController::gettimeDuration(const std::string& timeS, const std::string& timeE) {
    auto start = os::DateFormat::parse(timeS, kTimeFormat), end = os::DateFormat::parse(timeE, kTimeFormat);
    if (!start || !end) return "0";
    const double seconds = std::chrono::duration<double>(*end - *start).count();
    return std::to_string(static_cast<int>(static_cast<float>(seconds / 60)));
}

std::string DoFunctionsServiceViewController::jobReport(const std::string& taskNo, const nlohmann::json& records,
                                                        const nlohmann::json& consumables,
                                                        const std::string& finishOrNot, const std::string& note) {
    auto of = [](const char* key) { return [key](const nlohmann::json& r) { return field(r, key); }; };
    return RecordText::json({
        {"No", taskNo},
        {"StartTime", joined(records, of("startTime"))},
        {"EndTime", joined(records, of("endTime"))},
        {"FinishOrnot", finishOrNot},
        {"FaultRRremark", note},
        {"ServiceResult", ""},
        {"ASecurityMeasure", ""},
        {"SuppliesOrnot", ""},
        {"SerialNo", ""},
        {"ProductName", joined(consumables, of("haocai"))},
        {"ProductModel", joined(consumables, of("xinghao"))},
        {"Unit", joined(consumables, of("danwei"))},
        {"Quantity", joined(consumables, of("shuliang"))},
        {"User", joined(records, of("Name"))},
        {"TaskExplain", joined(records, of("TaskExplain"))},
        {"Duration", joined(records,
                            [](const nlohmann::json& r) {
                                return gettimeDuration(field(r, "startTime"), field(r, "endTime"));
                            })},
        {"YesOrNo", joined(records, of("XianChang"))},
        {"YesOrNoFinish", "1"},
    });
}

DoFunctionsServiceViewController::DoFunctionsServiceViewController() : WorkItemScreen(0.7f) {
    setupBar("智能服务作业详细", Back);
    upload()->nextPhoto = [this](const std::string&) { return nextPhoto(); };
    upload()->photoAccepted = [this] {
        if (picView_) picView_->removeFirst();
    };
    // A photo not taken stays with those after it; the report is filed, so
    // the next "确定" sends only them.
    upload()->failed = [this] {
        ScreenSession::stopBusy();
        showState();
        tell("提交数据失败");
    };
}

std::string DoFunctionsServiceViewController::filedNote(std::size_t photosLeft) {
    return "作业报告已送达服务器，还有" + std::to_string(photosLeft) +
           "张照片未提交。表单已锁定；点“确定”继续提交照片。";
}

DoFunctionsServiceViewController::Held DoFunctionsServiceViewController::jobReportHeld(const nlohmann::json& jobRecords,
                                                                                       const std::string& report) {
    auto sent = ReplyEnvelope::parse(report);
    if (!sent || !sent->is_object() || !jobRecords.is_array()) return Held::CannotTell;
    bool listed = false;
    for (const auto& record : jobRecords) {
        auto reports = record.is_object() ? record.find("Reports") : record.end();
        if (reports == record.end() || !reports->is_array()) continue;
        listed = true;
        for (const auto& held : *reports) {
            if (!held.is_object()) continue;
            bool same = true;
            for (const auto& [key, value] : sent->items()) {
                auto it = held.find(key);
                if (it == held.end() || *it != value) {
                    same = false;
                    break;
                }
            }
            if (same) return Held::Yes;
        }
    }
    return listed ? Held::No : Held::CannotTell;
}

DoFunctionsServiceViewController::~DoFunctionsServiceViewController() {
    cancelRequests();
    if (entry_) entry_->removeFromSuperview();
    if (dataPicker_) dataPicker_->removeFromSuperview();
}

std::shared_ptr<ui::Button> DoFunctionsServiceViewController::timeButton(const ui::Rect& frame,
                                                                         const std::string& title, int tag) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setTitle(title);
    b->setTitleColor(ui::Color::blackColor());
    b->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Highlighted);
    b->titleLabel().setFont(ui::Font::systemFontOfSize(14));
    b->setBackgroundColor(ui::Color::lightGrayColor());
    b->layer().setBorderWidth(1);
    b->layer().setBorderColor(ui::Color::blackColor());
    b->layer().setCornerRadius(10);
    b->setTag(tag);
    b->addTarget(this, [this](ui::Control* s) { clickAction(s); }, ui::ControlEvent::TouchUpInside);
    scrollView_->addSubview(b);
    return b;
}

std::shared_ptr<ui::Button> DoFunctionsServiceViewController::checkBox(ui::View& into, const ui::Rect& frame, int tag) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setImage(ui::Image::imageNamed("checkbox_nocheck"));
    b->setTag(tag);
    b->addTarget(this, [this](ui::Control* s) { clickAction(s); }, ui::ControlEvent::TouchUpInside);
    into.addSubview(b);
    return b;
}

void DoFunctionsServiceViewController::viewDidLoad() {
    const double W = ui::Screen::mainBounds().width(), H = ui::Screen::mainBounds().height();
    view()->setBackgroundColor(ui::Color::whiteColor());
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, H));
    scrollView_->setScrollEnabled(true);
    scrollView_->setBounces(false);
    view()->addSubview(scrollView_);
    auto& scroll = *scrollView_;
    auto black = [](const std::shared_ptr<CCLabel>& l) { l->setTextColor(ui::Color::blackColor()); };

    buttonDoTask_ = checkBox(scroll, ui::Rect(10, 10, 20, 20), OnSite);
    black(label(scroll, ui::Rect(35, 10, 100, 20), "现场作业", 16));
    auto photo = button(scroll, ui::Rect(120, 10, 80, 25), 0, "作业拍照", Photo);
    auto consumables = button(scroll, ui::Rect(210, 10, 80, 25), 0, "添加耗材", Consumables);
    const char* captions[] = {"开始时间：", "结束时间：", "作业说明："};
    for (int i = 0; i < 3; ++i) {
        auto c = label(scroll, ui::Rect(10, 41 + 31 * i, 70, 30), captions[i], 14);
        black(c);
        c->setTag(10000 + i);
    }
    startButton_ = timeButton(ui::Rect(80, 41, 150, 30), getNowTime(), StartTime);
    endButton_ = timeButton(ui::Rect(80, 72, 150, 30), kNoEndTime, EndTime);
    inputView_ = makeNoteView(ui::Rect(80, 106, W - 100, 60));
    scroll.addSubview(inputView_);

    PhotoArea::Config photos = photoConfig(0);
    photos.timeFormat = kTimeFormat;
    photos.separator = "";  // a description travels alone
    photos.timeLinkSize = 14;
    picView_ = std::make_shared<PhotoArea>(ui::Rect(10, kPhotoTop, W - 10, 0), photos);
    picView_->setController(this);
    picView_->resized = [this] { restack(40); };
    scroll.addSubview(picView_);

    table_ = std::make_shared<ui::TableView>(ui::Rect(0, kPhotoTop, 0, 0), ui::TableView::Style::Plain);
    table_->setScrollEnabled(false);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setHidden(true);
    scroll.addSubview(table_);

    otherView_ = std::make_shared<ui::View>(ui::Rect(0, kPhotoTop + 5, W, 120));
    auto& other = *otherView_;
    label(other, ui::Rect(5, 10, 70, 25), "任务结果：", 14);
    spinner_ = comboBox(other, ui::Rect(75, 10, 150, 25), {"完成", "未完成"}, EndTime);
    taskresultButton_ = checkBox(other, ui::Rect(230, 12, 20, 20), Finished);
    black(label(other, ui::Rect(250, 12, 100, 20), "结束任务", 16));
    black(label(other, ui::Rect(10, 40, 70, 30), "结果说明：", 14));
    input2View_ = makeNoteView(ui::Rect(80, 38, W - 100, 60));
    other.addSubview(input2View_);
    submitButton_ = button(other, ui::Rect(105, 105, 40, 25), 1, "确定", Submit);
    button(other, ui::Rect(180, 105, 40, 25), 0, "取消", Cancel);
    auto save = button(other, ui::Rect(20, 105, 60, 25), 0, "保存记录", SaveRecord);
    outcomeNote_ = std::make_shared<CCLabel>(ui::Rect(10, kNoteTop, W - 20, 0), 0);
    outcomeNote_->setFont(CCUITool::getDefaultFont(12));
    outcomeNote_->setTextColor(ui::Color::fromRGB255(200, 60, 40));
    outcomeNote_->setHidden(true);
    other.addSubview(outcomeNote_);
    // The result list opens over what lies below the panel: the panel is added last.
    scroll.addSubview(otherView_);
    inputs_ = {buttonDoTask_,
               photo,
               consumables,
               startButton_,
               endButton_,
               inputView_,
               spinner_,
               taskresultButton_,
               input2View_,
               save,
               table_};

    addJobRecordContent_ = std::make_shared<ui::View>(ui::Rect(0, 291, 0, 0));
    scroll.setContentSize(ui::Size{W, addJobRecordContent_->frame().maxY() + 10});
}

void DoFunctionsServiceViewController::restack(double extra) {
    const double W = ui::Screen::mainBounds().width();
    const bool photos = !picView_->slots().empty();
    picView_->layer().setBorderWidth(photos ? 1 : 0);
    picView_->layer().setBorderColor(ui::Color::redColor());
    double y = picView_->frame().maxY();
    if (!mAllArray_.empty() && taskConsumablesView_) {
        taskConsumablesView_->setFrame(ui::Rect(0, y + 5, W, 22));
        table_->setFrame(ui::Rect(0, y + 5 + 22, W, 40 * double(mAllArray_.size())));
        y = table_->frame().maxY();
    }
    double panel = kResultPanelHeight;
    if (!outcomeNote_->isHidden()) panel = std::max(panel, outcomeNote_->frame().maxY() + 8);
    otherView_->setFrame(ui::Rect(0, y + 5, W, panel));
    addJobRecordContent_->setFrame(ui::Rect(0, otherView_->frame().maxY(), W, recordHigh_));
    scrollView_->setContentSize(ui::Size{W, addJobRecordContent_->frame().maxY() + extra});
}

void DoFunctionsServiceViewController::clickAction(ui::View* sender) {
    if (!sender) return;
    switch (sender->tag()) {
        case Back: {
            // Left now, the report's fate could no longer be looked up, nor its photos sent.
            const bool open = request_ == Request::None && !upload()->running() &&
                              (reportState_ == ReportState::Unsettled || reportState_ == ReportState::Filed);
            if (!open) {
                leave();
                break;
            }
            std::string question = reportState_ == ReportState::Unsettled
                                       ? std::string("上次提交的作业报告是否已送达尚未确认，离开后将无法确认。确定离开吗？")
                                       : filedNote(picView_->slots().size()) + "确定离开吗？";
            auto alert = std::make_shared<ui::AlertView>("温馨提示", question, this, "取消",
                                                         std::vector<std::string>{kLeave});
            alert->setTag(LeaveAlert);
            alert->show();
            break;
        }
        case OnSite:
            check_ = !check_;
            buttonDoTask_->setImage(ui::Image::imageNamed(check_ ? "checkbox_check" : "checkbox_nocheck"));
            break;
        case StartTime: std::printf("开始时间\n"); break;
        case Photo: picView_->choosePhoto(); break;
        case Consumables: addHaoCai(); break;
        case Finished:
            checkResult_ = !checkResult_;
            taskresultButton_->setImage(ui::Image::imageNamed(checkResult_ ? "checkbox_check" : "checkbox_nocheck"));
            break;
        case EndTime: setTime(); break;
        case Submit: conmitte(); break;
        case SaveRecord: saveJobRecord(); break;
        default: break;  // "取消" does nothing
    }
}

void DoFunctionsServiceViewController::saveJobRecord() {
    if (endButton_->titleForState(ui::ControlState::Normal) == kNoEndTime) {
        ScreenSession::toast("请填写任务结束时间");
        return;
    }
    if (inputView_->text().empty()) {
        ScreenSession::toast("请填写作业说明");
        return;
    }
    const double W = ui::Screen::mainBounds().width();
    auto user = StaticModel::getUserModel();
    nlohmann::json record = {{"startTime", startButton_->titleForState(ui::ControlState::Normal)},
                             {"endTime", endButton_->titleForState(ui::ControlState::Normal)},
                             {"Name", user ? user->Name() : std::string()},
                             {"XianChang", check_ ? "是" : "否"},
                             {"TaskExplain", inputView_->text()}};
    addJobRecordArray_.push_back(record);
    double y = recordHigh_;
    if (recordHigh_ == 0) {
        addJobRecordTitleView_ = CCUITool::getTableViewTitleView({"作业时间", "作业员", "是否现场"}, {120, 100, 100});
        addJobRecordTitleView_->setFrame(ui::Rect(0, 20, W, 22));
        addJobRecordContent_->addSubview(addJobRecordTitleView_);
        y = 42;
        recordHigh_ = 80;
    } else {
        recordHigh_ += 30;
    }
    const char* keys[] = {"startTime", "Name", "XianChang"};
    for (int i = 0; i < 3; ++i) {
        auto l = label(*addJobRecordContent_, ui::Rect(110 * i, y, 120, 30), record[keys[i]].get<std::string>(), 14);
        l->setTextColor(ui::Color::blackColor());
        l->setTextAlignment(ui::TextAlignment::Center);
        recordLabels_.push_back(l);
    }
    if (!addJobRecordContent_->superview()) scrollView_->addSubview(addJobRecordContent_);
    startButton_->setTitle(getNowTime());
    endButton_->setTitle(kNoEndTime);
    restack(10);
}

void DoFunctionsServiceViewController::setTime() {
    if (dataPicker_ && dataPicker_->superview()) return;
    ui::Window* window = ui::Window::keyWindow();
    if (!window) return;
    dataPicker_ = std::make_shared<CCDatePickerView>(2);
    dataPicker_->setDelegate(this);
    ui::Rect f = dataPicker_->frame();
    dataPicker_->setFrame(ui::Rect(0, window->bounds().height() - f.height(), f.width(), f.height()));
    window->addSubview(dataPicker_);
}

void DoFunctionsServiceViewController::datePicker(ui::DatePicker* picker) {
    if (picker) endButton_->setTitle(os::DateFormat::format(picker->date(), kTimeFormat));
}

void DoFunctionsServiceViewController::selected(CCComboBox*, unsigned index) {
    std::printf("任务结果 %u\n", index);  // read when the report is sent
}

void DoFunctionsServiceViewController::addHaoCai() {
    if (entry_) {
        std::printf("耗材输入已打开\n");
        return;
    }
    ui::Window* window = ui::Window::keyWindow();
    if (!window) return;
    entry_ = std::make_shared<AddConsumablesView>(ui::Rect(20, 50, 280, 250));
    entry_->setController(shared_from_this());
    entry_->setConsumablesdelegate(this);
    entry_->setBackgroundColor(ui::Color::lightGrayColor());
    entry_->setAlpha(1);
    window->addSubview(entry_);
    entry_->appear();
}

void DoFunctionsServiceViewController::removeHaoCai() {
    if (!entry_) return;
    entry_->removeFromSuperview();
    entry_.reset();
}

void DoFunctionsServiceViewController::returnConsumablesContents(const nlohmann::json& contents, bool contentNull) {
    if (contentNull || !contents.is_object()) {
        removeHaoCai();
        std::printf("耗材输入取消\n");
        return;
    }
    if (firstAddConsumables_ == 0) {
        const double W = ui::Screen::mainBounds().width();
        std::vector<std::string> titles;
        std::vector<int> widths;
        for (const auto& c : consumableColumns()) {
            titles.push_back(c.title);
            widths.push_back(int(c.width));
        }
        taskConsumablesView_ = std::make_shared<ui::View>(ui::Rect(0, picView_->frame().maxY() + 5, W, 22));
        taskConsumablesView_->addSubview(CCUITool::getTableViewTitleView(titles, widths));
        scrollView_->addSubview(taskConsumablesView_);
        table_->setHidden(false);
    }
    mAllArray_.push_back(contents);
    ui::Rect t = table_->frame();
    table_->setFrame(ui::Rect(t.x(), t.y(), t.width(), 40 * double(mAllArray_.size())));
    table_->reloadData();
    removeHaoCai();
    ++firstAddConsumables_;
    restack(40);
}

int DoFunctionsServiceViewController::numberOfRowsInSection(ui::TableView*, int) { return int(mAllArray_.size()); }

std::shared_ptr<ui::TableViewCell> DoFunctionsServiceViewController::cellForRowAtIndexPath(
    ui::TableView* tableView, const ui::IndexPath& indexPath) {
    const bool inRange = indexPath.row >= 0 && std::size_t(indexPath.row) < mAllArray_.size();
    return ListTable::cell(*tableView, consumableColumns(),
                           inRange ? mAllArray_[std::size_t(indexPath.row)] : nlohmann::json::object());
}

void DoFunctionsServiceViewController::commitEditingStyle(ui::TableView* tableView, ui::TableViewCellEditingStyle style,
                                                          const ui::IndexPath& indexPath) {
    if (style != ui::TableViewCellEditingStyle::Delete || !tableView) return;
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= mAllArray_.size()) return;
    std::printf("删除耗材 %d\n", indexPath.row);
    mAllArray_.erase(mAllArray_.begin() + indexPath.row);
    tableView->deleteRowsAtIndexPaths({indexPath}, ui::TableView::RowAnimation::Automatic);
    if (mAllArray_.empty()) {
        firstAddConsumables_ = 0;
        if (taskConsumablesView_) taskConsumablesView_->removeFromSuperview();
        taskConsumablesView_.reset();
        table_->setHidden(true);
    }
    restack(10);
}

void DoFunctionsServiceViewController::conmitte() {
    if (request_ != Request::None || upload()->running()) return;
    switch (reportState_) {
        case ReportState::Filed:
            // The server holds the report: only the photos still to go.
            ScreenSession::startBusy("正在提交照片信息");
            upload()->startPhotos();
            return;
        case ReportState::Unsettled: lookUp(); return;
        case ReportState::Editing:
            sendReport(jobReport(taskNo(), addJobRecordArray_, mAllArray_, spinner_->getComboBoxSelectedItem(),
                                 input2View_->text()));
            return;
    }
}

void DoFunctionsServiceViewController::request(Request kind, const std::string& url) {
    if (networkHelper_) networkHelper_->cancel();
    networkHelper_ = NetworkHelper::create();
    networkHelper_->setDelegate(this);
    if (kind != Request::Report) networkHelper_->setReplyLimits(ReplyEnvelope::kWholeList);
    request_ = kind;
    networkHelper_->obtainDataWithUrl(url);
}

void DoFunctionsServiceViewController::sendReport(const std::string& report) {
    ScreenSession::startBusy("正在提交数据！");
    std::printf("添加耗材：%s\n", report.c_str());
    sentReport_ = report;
    request(Request::Report,
            ScreenSession::url(StaticModel::returnPlistUrl("url_MyTask_functionServiceSubmit").value_or(""), {report}));
}

void DoFunctionsServiceViewController::receiveData(const nlohmann::json& data, bool isSuccess, bool,
                                                   const std::string&) {
    const Request kind = request_;
    request_ = Request::None;
    if (kind == Request::Report) reportAnswered(data);
    else if (kind != Request::None) jobsListed(kind, data, isSuccess);
}

void DoFunctionsServiceViewController::reportAnswered(const nlohmann::json& reply) {
    ScreenSession::stopBusy();
    switch (ReplyEnvelope::outcome(reply)) {
        case ReplyEnvelope::Outcome::Taken: reportTaken(); return;
        case ReplyEnvelope::Outcome::Refused: {
            reportState_ = ReportState::Editing;
            showState();
            std::string message = ServerReply::text(reply, "returnMsg");
            tell(message.empty() ? "数据提交失败" : "数据提交失败：\n" + message);
            return;
        }
        case ReplyEnvelope::Outcome::Unknown:
            // No answer that says what became of it: the server may hold it.
            reportState_ = ReportState::Unsettled;
            showState();
            tell(kOutcomeUnknown);
            return;
    }
}

void DoFunctionsServiceViewController::reportTaken() {
    ScreenSession::toast("数据提交成功");
    if (picView_->slots().empty()) {
        reportState_ = ReportState::Editing;
        showState();
        return;
    }
    reportState_ = ReportState::Filed;
    showState();
    ScreenSession::startBusy("正在提交照片信息");
    upload()->startPhotos();
}

void DoFunctionsServiceViewController::lookUp() {
    ScreenSession::startBusy(kLookingUp);
    jobRecords_ = nlohmann::json::array();
    request(Request::OpenJobs, ServiceJobList::listUrlOf(OnlineListView::twinData()));
}

void DoFunctionsServiceViewController::jobsListed(Request kind, const nlohmann::json& reply, bool isSuccess) {
    if (!isSuccess) {
        ScreenSession::stopBusy();
        // An answer that shows no list: this server offers no way to look.
        if (ReplyEnvelope::isEnvelope(reply)) askResend();
        // None, or none that could be read: the report stays unsettled till it can be looked up.
        else tell(kCannotLook);
        return;
    }
    const auto& rows = reply.contains("returnStatus") ? reply.at("returnStatus") : nlohmann::json();
    if (rows.is_array())
        for (const auto& row : rows)
            if (ServerReply::text(row, "No") == taskNo()) jobRecords_.push_back(row);
    if (kind == Request::OpenJobs) {
        request(Request::FinishedJobs, ServiceJobList::listUrlOf(HistoryListView::twinData()));
        return;
    }
    ScreenSession::stopBusy();
    switch (jobReportHeld(jobRecords_, sentReport_)) {
        case Held::Yes: reportTaken(); return;
        case Held::No: sendReport(sentReport_); return;
        case Held::CannotTell: askResend(); return;
    }
}

void DoFunctionsServiceViewController::askResend() {
    auto alert = std::make_shared<ui::AlertView>("温馨提示", kAskResend, this, "取消", std::vector<std::string>{kResend});
    alert->setTag(AskResendAlert);
    alert->show();
}

void DoFunctionsServiceViewController::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    if (!alertView || buttonIndex == alertView->cancelButtonIndex()) return;
    if (alertView->tag() == AskResendAlert && reportState_ == ReportState::Unsettled) sendReport(sentReport_);
    if (alertView->tag() == LeaveAlert) leave();
}

void DoFunctionsServiceViewController::leave() {
    cancelRequests();
    removeHaoCai();
    if (auto* nav = navigationController()) nav->popViewController(true);
}

void DoFunctionsServiceViewController::submitted() {
    reportState_ = ReportState::Editing;
    showState();
}

void DoFunctionsServiceViewController::showState() {
    const bool locked = reportState_ != ReportState::Editing;
    if (locked) view()->endEditing(true);
    for (const auto& v : inputs_) {
        v->setUserInteractionEnabled(!locked);
        v->setAlpha(locked ? 0.55 : 1.0);
    }
    for (const auto& slot : picView_->slots()) slot->setLocked(locked);
    std::string note = reportState_ == ReportState::Unsettled ? kUnsettledNote
                       : reportState_ == ReportState::Filed   ? filedNote(picView_->slots().size())
                                                              : std::string();
    const double W = ui::Screen::mainBounds().width();
    outcomeNote_->setFrame(ui::Rect(10, kNoteTop, W - 20, 0));
    outcomeNote_->setText(note);
    outcomeNote_->setHidden(note.empty());
    restack(40);
}

void DoFunctionsServiceViewController::tell(const std::string& message) {
    ScreenSession::toast(message);
    ToastClearance::reveal(*scrollView_, {submitButton_.get(), outcomeNote_->isHidden() ? nullptr : outcomeNote_.get()});
}

std::optional<WorkItemUpload::Photo> DoFunctionsServiceViewController::nextPhoto() const {
    if (!picView_ || picView_->slots().empty()) return std::nullopt;
    const auto& slot = *picView_->slots().front();
    WorkItemUpload::Photo photo;
    photo.image = picView_->pictureOf(slot);
    photo.info.ImageDescription = picView_->uploadDescription(slot);
    photo.info.Imagetime = picView_->timeOf(slot);
    photo.info.Type = ImageUploadInfo::kServiceJob;
    photo.info.Serverid = taskNo();
    return photo;
}

void DoFunctionsServiceViewController::cancelRequests() {
    const bool running = (networkHelper_ && networkHelper_->urlConnection()) || upload()->running();
    if (networkHelper_) networkHelper_->cancel();
    request_ = Request::None;
    upload()->cancel();
    if (running) ScreenSession::stopBusy();
}
