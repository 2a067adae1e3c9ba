/*
 * Collects a job's time records, consumables and photos, sends them as one report and then sends
 * the photos one at a time. A press on the submit button first reads the open and finished job
 * lists and counts what they hold, so that a later look can tell this report from older ones.
 * reportState_ decides what the next press does, and a lost answer keeps the form locked until the
 * lists or the person settle it. request_, comparing_ and the upload keep a second run from
 * starting. keepNote writes the state to the device before something goes, and restore takes it up
 * again.
 */
#include "maintenance/DoFunctionsServiceViewController.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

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
#include "Common/SameMeaning.h"
#include "Common/SettleTexts.h"
#include "Common/TakenRecords.h"
#include "kit/ServerReply.h"
#include "kit/ToastClearance.h"
#include "maintenance/HistoryListView.h"
#include "maintenance/OnlineListView.h"
#include "Model/NoteFile.h"
#include "Model/ScreenSession.h"
#include "maintenance/AddConsumablesView.h"
#include "maintenance/ServiceJobReportStore.h"
#include "maintenance/WorkItemUpload.h"
#include "os/DateFormat.h"
#include "os/Json.h"
#include "os/OffLoop.h"
#include "Common/ImageUploadInfo.h"
#include "Common/PhotoFiles.h"
#include "controls/CCImagePickerView.h"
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
// The explanation field starts at 106 and is 60 high, so the photo area begins directly below it
// at 166.
constexpr double kPhotoTop = 166;
// NetworkHelper's messages of a request that brought no reply: no
// connection or no answer in time, and a non-2xx reply with no envelope.
constexpr const char* kNoConnection = "网络链接错误";
constexpr const char* kNotDelivered = "获取数据失败";
// The result panel: its buttons end at 130, the note (when shown) below them.
constexpr double kResultPanelHeight = 160, kNoteTop = 134;

// One list feeds both the title bar built in addConsumable and the cells in cellForRowAtIndexPath,
// so headings and values stay in the same order. The keys are those of the record that
// AddConsumablesView gives.
const std::vector<ListColumn>& consumableColumns() {
    static const std::vector<ListColumn> c = {
        {"耗材", 80, "haocai"}, {"型号", 80, "xinghao"}, {"单位", 80, "danwei"}, {"数量", 80, "shuliang"}};
    return c;
}

// The values of a key over the records, joined with ",".
std::string joined(const nlohmann::json& records, const std::function<std::string(const nlohmann::json&)>& value) {
    std::string out;
    // A flag and not out.empty(): a first value that is empty must still be followed by its comma.
    // Values "" and "B" give ",B", so the nth piece of a joined list belongs to the nth record.
    bool first = true;
    for (const auto& r : records) {
        if (!first) out += ',';
        out += value(r);
        first = false;
    }
    return out;
}

// A missing member, a member that is not a text, or a record that is no object gives an empty
// string. A number under the key is therefore dropped, not converted.
std::string field(const nlohmann::json& r, const char* key) {
    auto it = r.is_object() ? r.find(key) : r.end();
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

std::string DoFunctionsServiceViewController::getNowTime() { return os::DateFormat::formatNow(kTimeFormat); }

// Gives the minutes between the two times as text, cut toward zero: a gap of 90 seconds gives "1",
// and an end before the start gives a negative number. If either time does not parse in
// kTimeFormat the result is "0".
std::string DoFunctionsServiceViewController::gettimeDuration(const std::string& timeS, const std::string& timeE) {
    auto start = os::DateFormat::parse(timeS, kTimeFormat), end = os::DateFormat::parse(timeE, kTimeFormat);
    if (!start || !end) return "0";
    const double seconds = std::chrono::duration<double>(*end - *start).count();
    return std::to_string(static_cast<int>(static_cast<float>(seconds / 60)));
}

// Each list is joined in the order of its array. The pieces at one position of StartTime, EndTime,
// User, TaskExplain, Duration and YesOrNo describe one record, and those of ProductName,
// ProductModel, Unit and Quantity one consumable. recordAgreement compares these members by name
// with what the server lists, so renaming one here changes what is recognised later.
std::string DoFunctionsServiceViewController::jobReport(const std::string& taskNo, const nlohmann::json& records,
                                                        const nlohmann::json& consumables,
                                                        const std::string& finishOrNot, const std::string& note) {
    // Makes a reader for one key. The inner lambda copies only the pointer, which holds because
    // the keys passed below are string literals.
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
                                // The duration is worked out anew from the two times, as a record
                                // does not store it.
                                return gettimeDuration(field(r, "startTime"), field(r, "endTime"));
                            })},
        {"YesOrNo", joined(records, of("XianChang"))},
        {"YesOrNoFinish", "1"},
    });
}

// Connects the upload to the photo area. For each photo the upload calls nextPhoto, then
// photoAccepted or failed, and a run with nothing more to send ends in done. The callbacks hold a
// plain this, which is why the destructor cancels the upload first.
DoFunctionsServiceViewController::DoFunctionsServiceViewController() : WorkItemScreen(0.7f) {
    setupBar("智能服务作业详细", Back);
    upload()->nextPhoto = [this](const std::string&) -> std::optional<WorkItemUpload::Photo> {
        auto photo = nextPhoto();
        // A picture that cannot be read never goes: the run ends with it first (done).
        if (!photo || !photo->image) return std::nullopt;
        // Should the app stop before its answer, the form opened again looks first.
        keepNote(Going::Photo);
        return photo;
    };
    upload()->photoAccepted = [this] { photoTaken(); };
    upload()->failed = [this] { photoFailed(); };
    upload()->done = [this] {
        ScreenSession::stopBusy();
        // photoTaken removes the slot of each accepted photo, so a slot left at the end means the
        // run stopped at a picture that could not be read. That must not be reported as a full
        // success.
        if (!picView_->slots().empty()) return photoMissing();
        ScreenSession::toast("提交数据成功");
        submitted();
    };
}

std::string DoFunctionsServiceViewController::filedNote(std::size_t photosLeft) {
    return "作业报告已送达服务器，还有" + std::to_string(photosLeft) +
           "张照片未提交。表单已锁定；点“确定”继续提交照片，不再提交的照片可删除。";
}

std::string DoFunctionsServiceViewController::photoUnsettledNote(std::size_t photosLeft) {
    return "作业报告已送达服务器；上一张照片的提交结果未知，可能已送达。还有" + std::to_string(photosLeft) +
           "张照片未确认。表单已锁定；点“确定”将先向服务器核对，无法确认时会先询问您是否再次提交；不再提交的照片可删除。";
}

// answered tells a reply that could not be understood from no reply at all. In both cases the
// server may hold the report, so the text asks for another press, which starts the lookup.
std::string DoFunctionsServiceViewController::outcomeUnknown(bool answered) {
    return std::string(answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) +
           "，\n作业报告可能已送达，\n请再次点“确定”核对";
}

// jobReport writes these members, and recordAgreement treats a plain difference in one of them as
// another report. Adding a key here makes the match stricter; removing one makes more listed
// reports count as near.
const std::vector<std::string>& DoFunctionsServiceViewController::reportKeys() {
    static const std::vector<std::string> keys = {"No", "StartTime", "EndTime", "User"};
    return keys;
}

// ImageDescription is not among these, so a photo listed back with another description counts as a
// near match and not as a different photo.
const std::vector<std::string>& DoFunctionsServiceViewController::photoKeys() {
    static const std::vector<std::string> keys = {"Serverid", "Type", "Imagetime"};
    return keys;
}

namespace {

// Cuts at each comma and keeps empty pieces: "a,,b" gives three pieces, and an empty text gives
// one empty piece. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t from = 0;;) {
        std::size_t at = text.find(',', from);
        out.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return out;
        from = at + 1;
    }
}

// A value sent against the one listed back: a ","-joined list piece by
// piece when both have as many pieces, else whole.
SameMeaning::Agreement compareJoined(const std::string& sent, const std::string& listed) {
    auto a = split(sent), b = split(listed);
    // A single piece, or lists of unequal length, cannot be paired, so the whole texts are
    // compared. "8,9" against "8, 9" is paired instead: "8" with "8", then "9" with " 9".
    if (a.size() < 2 || a.size() != b.size()) return SameMeaning::compare(sent, listed);
    auto agreement = SameMeaning::Agreement::Same;
    for (std::size_t i = 0; i < a.size(); ++i) agreement = SameMeaning::both(agreement, SameMeaning::compare(a[i], b[i]));
    return agreement;
}

// A listed member as text: a text as it is, a number as the server wrote it;
// nothing for anything else.
std::optional<std::string> listedText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
    return std::nullopt;
}

// How a listed record stands to the one sent: Differs when a member that
// identifies it differs; Maybe when one of those is not listed back or
// agrees only roughly, or another member listed back differs; Same when
// every member listed back agrees. Members the server adds do not count.
SameMeaning::Agreement recordAgreement(const nlohmann::json& sent, const nlohmann::json& listed,
                                       const std::vector<std::string>& identifying) {
    using A = SameMeaning::Agreement;
    if (!listed.is_object()) return A::Differs;
    // Two tallies, because a plain difference means something else in each: in who it would be
    // another record, in rest it only casts doubt.
    A who = A::Same, rest = A::Same;
    for (const auto& [key, value] : sent.items()) {
        const bool identifies = std::find(identifying.begin(), identifying.end(), key) != identifying.end();
        auto it = listed.find(key);
        auto text = it == listed.end() ? std::nullopt : listedText(*it);
        // A null, a boolean, a list or an object has no text from listedText and is treated like a
        // member that was not listed. For a member that does not identify the record this leaves
        // the result untouched.
        if (!text) {
            if (identifies) who = SameMeaning::both(who, A::Maybe);
            continue;
        }
        // A sent value that is not a text is compared in its JSON form, the same way listedText
        // writes a listed number.
        A agreement = compareJoined(value.is_string() ? value.get<std::string>() : value.dump(), *text);
        if (identifies && agreement == A::Differs) return A::Differs;
        (identifies ? who : rest) = SameMeaning::both(identifies ? who : rest, agreement);
    }
    // A plain difference outside the identifying members is lowered to Maybe. A report with the
    // same No, StartTime, EndTime and User but another FaultRRremark is thus one to ask about, not
    // one to pass over.
    return SameMeaning::both(who, rest == A::Differs ? A::Maybe : rest);
}

// What the job's records list under `key` of the record sent.
struct Scan {
    int same = 0;           // plainly it
    int maybe = 0;          // agree only roughly
    bool listed = false;    // a record lists `key`
    int entries = 0;        // entries listed under `key`
    nlohmann::json last;    // the last of them
    nlohmann::json nearOne; // the first that agrees only roughly
};

// Compares the sent record with each entry under the key, over the job's rows together. If the
// sent value is no object or the rows are no list, the empty Scan comes back with listed false,
// which heldOf answers with CannotTell.
Scan scan(const nlohmann::json& jobRecords, const char* key, const nlohmann::json& sent,
          const std::vector<std::string>& identifying) {
    Scan out;
    if (!sent.is_object() || !jobRecords.is_array()) return out;
    for (const auto& record : jobRecords) {
        // For a row that is no object, held is the row's own end(), so the test below skips it
        // without a lookup.
        auto held = record.is_object() ? record.find(key) : record.end();
        if (held == record.end() || !held->is_array()) continue;
        out.listed = true;
        for (const auto& one : *held) {
            ++out.entries;
            // entries counts whatever the list holds, but last takes objects only, so that shown
            // has members to read from it.
            if (one.is_object()) out.last = one;
            auto agreement = recordAgreement(sent, one, identifying);
            if (agreement == SameMeaning::Agreement::Same) ++out.same;
            // The increment runs only for a near match, and its old value is 0 just once: nearOne
            // keeps the first of them while maybe goes on counting.
            if (agreement == SameMeaning::Agreement::Maybe && out.maybe++ == 0) out.nearOne = one;
        }
    }
    return out;
}

// Puts the scan and the earlier counts into the form ListSettle judges. A negative e.before means
// that the earlier count is unknown and is passed as no count, not as 0, which would claim that
// nothing alike was there.
ListSettle::Verdict verdictOf(const Scan& s, const DoFunctionsServiceViewController::Expected& e) {
    std::optional<ListSettle::Count> before;
    if (e.before >= 0) before = ListSettle::Count{e.before, std::max(0, e.nearBefore)};
    return ListSettle::judge(before, {s.same, s.maybe}, e.ownEarlier, e.ownSince);
}

// Turns the verdict into the answer the screen acts on. Held::Yes is the case for which the
// question builders return an empty text, and that lets settleCompared go on without asking the
// person.
DoFunctionsServiceViewController::Held heldOf(const Scan& s, const DoFunctionsServiceViewController::Expected& e) {
    using Held = DoFunctionsServiceViewController::Held;
    using V = ListSettle::Verdict;
    // Nothing listed of the job's reports: what it holds cannot be read.
    if (!s.listed) return Held::CannotTell;
    switch (verdictOf(s, e)) {
        case V::Held: return Held::Yes;
        case V::Several: return Held::Several;
        case V::Near: return Held::Maybe;
        // With no count from before the send, a near match is reported as Maybe even if exact ones
        // are listed too. Without a near one the exact matches are put down as Earlier, since
        // nothing shows that one of them is new.
        case V::BeforeUnknown: return s.maybe ? Held::Maybe : Held::Earlier;
        case V::Earlier: return Held::Earlier;
        case V::Absent: break;
    }
    return Held::No;
}

// A member as listed, cut for a question: a server may list anything.
std::string shown(const nlohmann::json& row, const char* key) {
    // A missing member, a null or a nested value has no text and shows as "（无）", so the question
    // still has something in that place.
    auto it = row.is_object() ? row.find(key) : row.end();
    auto text = it == row.end() ? std::nullopt : listedText(*it);
    return text ? SettleTexts::shortened(*text, 40) : "（无）";
}

// A photo's upload description as the job lists it back.
nlohmann::json infoJson(const ImageUploadInfo& info) {
    // The dump of this object is also the key in photosBefore_, and photosTaken_ is compared in
    // the same form. A member added or changed here alters those lookups, also against a note
    // already saved on a device.
    return nlohmann::json{{"ImageDescription", info.ImageDescription},
                          {"Imagetime", info.Imagetime},
                          {"Type", info.Type},
                          {"Serverid", info.Serverid}};
}

// A report text that does not parse becomes null, which scan takes as nothing to compare.
nlohmann::json sentReportJson(const std::string& report) {
    auto sent = ReplyEnvelope::parse(report);
    return sent.value_or(nlohmann::json());
}

}  // namespace

DoFunctionsServiceViewController::Held DoFunctionsServiceViewController::jobReportHeld(const nlohmann::json& jobRecords,
                                                                                       const std::string& report,
                                                                                       Expected expected) {
    return heldOf(scan(jobRecords, "Reports", sentReportJson(report), reportKeys()), expected);
}

DoFunctionsServiceViewController::Held DoFunctionsServiceViewController::photoHeld(const nlohmann::json& jobRecords,
                                                                                   const nlohmann::json& info,
                                                                                   Expected expected) {
    return heldOf(scan(jobRecords, "Photos", info, photoKeys()), expected);
}

// Returns kBeforeUnknown when no row lists reports. That is not the same as 0, which says that a
// list was read and holds no exact match.
int DoFunctionsServiceViewController::reportsAlike(const nlohmann::json& jobRecords, const std::string& report) {
    const Scan s = scan(jobRecords, "Reports", sentReportJson(report), reportKeys());
    return s.listed ? s.same : kBeforeUnknown;
}

// Without a Reports list this gives 0 as well, so the caller has to look at reportsAlike to tell
// unknown from none.
int DoFunctionsServiceViewController::reportsNear(const nlohmann::json& jobRecords, const std::string& report) {
    return scan(jobRecords, "Reports", sentReportJson(report), reportKeys()).maybe;
}

int DoFunctionsServiceViewController::photosAlike(const nlohmann::json& jobRecords, const nlohmann::json& info) {
    const Scan s = scan(jobRecords, "Photos", info, photoKeys());
    return s.listed ? s.same : kBeforeUnknown;
}

namespace {

// The questions from one pass over the job's records.
std::string jobReportQuestionOf(const Scan& s, DoFunctionsServiceViewController::Expected expected) {
    using Held = DoFunctionsServiceViewController::Held;
    const int before = expected.before;
    auto shows = [](const nlohmann::json& row) {
        return JobSettleTexts::reportShows(shown(row, "StartTime"), shown(row, "EndTime"), shown(row, "User"));
    };
    switch (heldOf(s, expected)) {
        case Held::Yes: return "";
        case Held::Several: return SettleTexts::kListSeveralNew;
        case Held::Earlier:
            // More exact matches are listed than before, yet heldOf answered Earlier, and reports
            // like this were taken from this device. With before 1, s.same 2 and ownSince 1, the
            // text tells the person that those are their own.
            if (expected.ownEarlier + expected.ownSince > 0 && before >= 0 && s.same > before)
                return SettleTexts::kListOnlyOwn;
            // before can be negative here, when the earlier count is unknown; the text builder
            // receives it as it is.
            return JobSettleTexts::earlierReports(s.same, before);
        case Held::Maybe: return shows(s.nearOne);
        case Held::No:
            // entries counts what is under Reports whether it is like this report or not, so 0
            // means an empty list. Otherwise the last entry is shown for the person to judge by.
            if (s.entries == 0) return SettleTexts::kListLacks;
            return JobSettleTexts::otherReports(s.entries, shown(s.last, "StartTime"), shown(s.last, "EndTime"),
                                                shown(s.last, "User"));
        case Held::CannotTell: break;
    }
    return JobSettleTexts::kReportsUnlisted;
}

// Follows the same cases as the report's question, but its Earlier case has no separate text for
// photos that went from this device.
std::string jobPhotoQuestionOf(const Scan& s, DoFunctionsServiceViewController::Expected expected) {
    using Held = DoFunctionsServiceViewController::Held;
    auto shows = [](const nlohmann::json& row) {
        return JobSettleTexts::photoShows(shown(row, "Imagetime"), shown(row, "ImageDescription"));
    };
    switch (heldOf(s, expected)) {
        case Held::Yes: return "";
        case Held::Several: return JobSettleTexts::kPhotoSeveralNew;
        case Held::Earlier: return JobSettleTexts::earlierPhotos(s.same, expected.before);
        case Held::Maybe: return shows(s.nearOne);
        case Held::No:
            if (s.entries == 0) return JobSettleTexts::kPhotoLacks;
            return JobSettleTexts::otherPhotos(s.entries, shown(s.last, "Imagetime"), shown(s.last, "ImageDescription"));
        case Held::CannotTell: break;
    }
    return JobSettleTexts::kPhotosUnlisted;
}

}  // namespace

// Scans the records itself. finishedJobsPicked calls jobReportQuestionOf directly, so that one
// pass there serves both the count and the question.
std::string DoFunctionsServiceViewController::reportQuestion(const nlohmann::json& jobRecords, const std::string& report,
                                                             Expected expected) {
    return jobReportQuestionOf(scan(jobRecords, "Reports", sentReportJson(report), reportKeys()), expected);
}

std::string DoFunctionsServiceViewController::photoQuestion(const nlohmann::json& jobRecords, const nlohmann::json& info,
                                                            Expected expected) {
    return jobPhotoQuestionOf(scan(jobRecords, "Photos", info, photoKeys()), expected);
}

// Requests are cancelled first, because their callbacks reach into this object. The entry and the
// date picker were added to the key window and not to this screen's view, so they would stay up if
// they were not taken out here.
DoFunctionsServiceViewController::~DoFunctionsServiceViewController() {
    cancelRequests();
    if (entry_) entry_->removeFromSuperview();
    if (dataPicker_) dataPicker_->removeFromSuperview();
}

// Adds the button to scrollView_, so viewDidLoad must have made that already. The tag is what
// clickAction goes by.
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

// Draws the unticked picture only. The ticked state lives in check_ or checkResult_, so whoever
// changes one of these must also set the picture, as clickAction and restore do.
std::shared_ptr<ui::Button> DoFunctionsServiceViewController::checkBox(ui::View& into, const ui::Rect& frame, int tag) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setImage(ui::Image::imageNamed("checkbox_nocheck"));
    b->setTag(tag);
    b->addTarget(this, [this](ui::Control* s) { clickAction(s); }, ui::ControlEvent::TouchUpInside);
    into.addSubview(b);
    return b;
}

// Builds the views from top to bottom and calls restore at the end. That order is needed: restore
// fills the fields, and showState and restack use the note label, inputs_ and the records'
// container.
void DoFunctionsServiceViewController::viewDidLoad() {
    // The view's room, which the page follows.
    const double W = view()->bounds().width(), H = view()->bounds().height();
    view()->setBackgroundColor(ui::Color::whiteColor());
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, H));
    scrollView_->setAutoresizingMask(ui::View::FlexibleHeight);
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
        // Rows are 31 points apart: the captions sit at 41, 72 and 103, level with the two time
        // buttons at 41 and 72 and next to the explanation field at 106.
        auto c = label(scroll, ui::Rect(10, 41 + 31 * i, 70, 30), captions[i], 14);
        black(c);
        c->setTag(10000 + i);
    }
    // The start time is taken when the form opens and again after each saved record; a tap on the
    // button does not change it.
    startButton_ = timeButton(ui::Rect(80, 41, 150, 30), getNowTime(), StartTime);
    endButton_ = timeButton(ui::Rect(80, 72, 150, 30), kNoEndTime, EndTime);
    inputView_ = makeNoteView(ui::Rect(80, 106, W - 100, 60));
    scroll.addSubview(inputView_);

    PhotoArea::Config photos = photoConfig(0);
    photos.timeFormat = kTimeFormat;
    photos.separator = "";  // a description travels alone
    photos.timeLinkSize = 14;
    // The area starts without height. When it reports a new size, restack moves what lies below
    // it.
    picView_ = std::make_shared<PhotoArea>(ui::Rect(10, kPhotoTop, W - 10, 0), photos);
    picView_->setController(this);
    picView_->resized = [this] { restack(40); };
    scroll.addSubview(picView_);

    // Stays hidden and without size until addConsumable brings the first row. Its own scrolling is
    // off because restack gives it the full height of its rows inside the outer scroll view.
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
    // What showState dims and blocks while a report is not settled. The submit button is left out
    // because it starts the lookup or the remaining photos, and the photo area because its slots
    // are locked one by one.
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

    // 291 is the foot of the result panel: 166 + 5 + 120. The container joins the scroll view in
    // addRecord with the first record; until then it only serves to work out the content height,
    // here 291 + 0 + 10 = 301.
    addJobRecordContent_ = std::make_shared<ui::View>(ui::Rect(0, 291, 0, 0));
    scroll.setContentSize(ui::Size{W, addJobRecordContent_->frame().maxY() + 10});
    picView_->dropped = [this](CCImagePickerView& slot) { slotDropped(slot); };
    // A report of this job that went from here before and was not seen through comes first.
    restore();
    // A note that cannot be read, or one set aside that may have held this job's report: said.
    if (std::string trouble = NoteFile::troubleFor(ServiceJobReportStore::notePath(), "service job note",
                                                   ScreenSession::account(), taskNo());
        !trouble.empty()) {
        asked_.show(SettleTexts::kAskTitle, trouble, this, {ListSettle::Choice::Ok}, SetAsideAlert);
    }
}

// Stacks the photo area, the consumables, the result panel and the saved records below one
// another. It has to run after a change to the height of one of them. extra is the room left under
// the last.
void DoFunctionsServiceViewController::restack(double extra) {
    const double W = ui::Screen::mainBounds().width();
    const bool photos = !picView_->slots().empty();
    picView_->layer().setBorderWidth(photos ? 1 : 0);
    picView_->layer().setBorderColor(ui::Color::redColor());
    double y = picView_->frame().maxY();
    // With the photo area ending at 166 and two consumables, the title goes to 171, the table to
    // 193 and ends at 273, and the result panel starts at 278. Without consumables the panel
    // starts at 171.
    if (!mAllArray_.empty() && taskConsumablesView_) {
        taskConsumablesView_->setFrame(ui::Rect(0, y + 5, W, 22));
        table_->setFrame(ui::Rect(0, y + 5 + 22, W, 40 * double(mAllArray_.size())));
        y = table_->frame().maxY();
    }
    double panel = kResultPanelHeight;
    // The panel grows when the note needs it: a note that ends at 200 makes it 208 high instead of
    // 160. What follows is placed from the panel's foot, so it moves down as well.
    if (!outcomeNote_->isHidden()) panel = std::max(panel, outcomeNote_->frame().maxY() + 8);
    otherView_->setFrame(ui::Rect(0, y + 5, W, panel));
    addJobRecordContent_->setFrame(ui::Rect(0, otherView_->frame().maxY(), W, recordHigh_));
    scrollView_->setContentSize(ui::Size{W, addJobRecordContent_->frame().maxY() + extra});
}

// The single handler of the form's buttons, which are told apart by tag.
void DoFunctionsServiceViewController::clickAction(ui::View* sender) {
    if (!sender) return;
    switch (sender->tag()) {
        case Back: {
            // Left now, the report's fate is looked up when the form is opened again.
            const bool open = request_ == Request::None && !upload()->running() && reportState_ != ReportState::Editing;
            // While something runs, or with nothing sent and unsettled, the screen closes without
            // a question. leave cancels a running send, and the note written before it lets the
            // form take it up later.
            if (!open) {
                leave();
                break;
            }
            std::string question;
            // The wording depends on noteKept_: if the note could not be saved in full, leaving
            // loses what is needed to settle the report or send the photos, and the person has to
            // know that first.
            if (reportState_ == ReportState::Unsettled)
                question = noteKept_ ? SettleTexts::kLeaveAsk
                                     : "上次提交的作业报告是否已送达尚未确认，离开后将无法确认。确定离开吗？";
            else
                question = (reportState_ == ReportState::Filed ? filedNote(picView_->slots().size())
                                                                : photoUnsettledNote(picView_->slots().size())) +
                           (noteKept_ ? JobSettleTexts::kLeaveKept : JobSettleTexts::kLeaveNotKept);
            using C = ListSettle::Choice;
            std::vector<C> choices{C::Cancel, C::Leave};
            // Photos still to go are kept for later, or given up: the report stands either way.
            if (reportState_ != ReportState::Unsettled) choices.push_back(C::GiveUpPhotos);
            asked_.show(SettleTexts::kAskTitle, question, this, std::move(choices), LeaveAlert);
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

// Asks for an end time and an explanation before it stores a record. Afterwards the start time
// becomes now and the end time goes back to its placeholder, ready for the next record; the
// explanation and the on-site tick stay.
void DoFunctionsServiceViewController::saveJobRecord() {
    if (endButton_->titleForState(ui::ControlState::Normal) == kNoEndTime) {
        ScreenSession::toast("请填写任务结束时间");
        return;
    }
    if (inputView_->text().empty()) {
        ScreenSession::toast("请填写作业说明");
        return;
    }
    auto user = StaticModel::getUserModel();
    // jobReport reads the records by these keys, and keepNote stores them in the same form, so the
    // three have to agree. With no user model the name is empty.
    addRecord({{"startTime", startButton_->titleForState(ui::ControlState::Normal)},
               {"endTime", endButton_->titleForState(ui::ControlState::Normal)},
               {"Name", user ? user->Name() : std::string()},
               {"XianChang", check_ ? "是" : "否"},
               {"TaskExplain", inputView_->text()}});
    startButton_->setTitle(getNowTime());
    endButton_->setTitle(kNoEndTime);
    restack(10);
}

// Stores a record and draws its row from the record alone, not from the form's fields, because
// restore calls it too. It changes recordHigh_ but no frame of the container, so a restack must
// follow.
void DoFunctionsServiceViewController::addRecord(const nlohmann::json& record) {
    const double W = ui::Screen::mainBounds().width();
    addJobRecordArray_.push_back(record);
    double y = recordHigh_;
    // The first row sits at 42, under the title bar that starts at 20 and is 22 high, and sets the
    // height to 80. Each later row starts at the old height and adds 30: the second goes to 80,
    // the third to 110.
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
        auto l = label(*addJobRecordContent_, ui::Rect(110 * i, y, 120, 30), field(record, keys[i]), 14);
        l->setTextColor(ui::Color::blackColor());
        l->setTextAlignment(ui::TextAlignment::Center);
        recordLabels_.push_back(l);
    }
    if (!addJobRecordContent_->superview()) scrollView_->addSubview(addJobRecordContent_);
}

// A tap while the picker is already up does nothing. The picker is put at the foot of the key
// window, and its date reaches the end time button through datePicker.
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

// entry_ also serves as the mark that an entry is open, so removeHaoCai must clear it before
// another can be opened.
void DoFunctionsServiceViewController::addHaoCai() {
    if (entry_) {
        std::printf("耗材输入已打开\n");
        return;
    }
    ui::Window* window = ui::Window::keyWindow();
    if (!window) return;
    entry_ = std::make_shared<AddConsumablesView>(ui::Rect(20, 50, 280, 250));
    // shared_from_this requires that a shared_ptr already owns the screen. The delegate set next
    // is a plain pointer, so the entry has to be taken down before the screen goes, as leave and
    // the destructor do.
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

// An abandoned entry and a filled one both end in removeHaoCai, so the form can open a new one. A
// value that is no object is treated as abandoned and adds no row.
void DoFunctionsServiceViewController::returnConsumablesContents(const nlohmann::json& contents, bool contentNull) {
    if (contentNull || !contents.is_object()) {
        removeHaoCai();
        std::printf("耗材输入取消\n");
        return;
    }
    addConsumable(contents);
    removeHaoCai();
    restack(40);
}

// firstAddConsumables_ at 0 means that there is no title bar yet. commitEditingStyle sets it back
// to 0 when the last row goes, so the bar is built again. It is not lowered for other deletions,
// so the row count must be taken from mAllArray_.
void DoFunctionsServiceViewController::addConsumable(const nlohmann::json& contents) {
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
    // Only the height is set here, 40 points a row. Position and width come from the restack that
    // has to follow.
    table_->setFrame(ui::Rect(t.x(), t.y(), t.width(), 40 * double(mAllArray_.size())));
    table_->reloadData();
    ++firstAddConsumables_;
}

int DoFunctionsServiceViewController::numberOfRowsInSection(ui::TableView*, int) { return int(mAllArray_.size()); }

std::shared_ptr<ui::TableViewCell> DoFunctionsServiceViewController::cellForRowAtIndexPath(
    ui::TableView* tableView, const ui::IndexPath& indexPath) {
    // An index outside the array gets an empty record, so nothing is read past its end.
    const bool inRange = indexPath.row >= 0 && std::size_t(indexPath.row) < mAllArray_.size();
    return ListTable::cell(*tableView, consumableColumns(),
                           inRange ? mAllArray_[std::size_t(indexPath.row)] : nlohmann::json::object());
}

void DoFunctionsServiceViewController::commitEditingStyle(ui::TableView* tableView, ui::TableViewCellEditingStyle style,
                                                          const ui::IndexPath& indexPath) {
    if (style != ui::TableViewCellEditingStyle::Delete || !tableView) return;
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= mAllArray_.size()) return;
    std::printf("删除耗材 %d\n", indexPath.row);
    // The array is shortened before the table is told, so that numberOfRowsInSection already gives
    // the new count if the table asks during the deletion.
    mAllArray_.erase(mAllArray_.begin() + indexPath.row);
    tableView->deleteRowsAtIndexPaths({indexPath}, ui::TableView::RowAnimation::Automatic);
    // With the last row gone the title bar goes too, and the counter returns to 0 for
    // addConsumable.
    if (mAllArray_.empty()) {
        firstAddConsumables_ = 0;
        if (taskConsumablesView_) taskConsumablesView_->removeFromSuperview();
        taskConsumablesView_.reset();
        table_->setHidden(true);
    }
    restack(10);
}

// Does nothing while a request, a comparison or an upload runs, so a double press cannot send
// twice. Otherwise the state picks the step: photos still to go, a look at the server, or a new
// report.
void DoFunctionsServiceViewController::conmitte() {
    if (request_ != Request::None || comparing_ || upload()->running()) return;
    switch (reportState_) {
        case ReportState::Filed: sendPhotos(); return;  // the server holds the report: only the photos still to go
        case ReportState::Unsettled:
        case ReportState::PhotoUnsettled: lookUp(Look::Settle); return;
        case ReportState::Editing:
            // What the job holds now is read first: none of it is this report.
            pending_ =
                jobReport(taskNo(), addJobRecordArray_, mAllArray_, spinner_->getComboBoxSelectedItem(), input2View_->text());
            // pending_ holds the report from this press until beforeCompared sends it. What goes
            // is the form as it stood at the press, even if a field changes during the lookup.
            lookUp(Look::Before);
            return;
    }
}

// Starts one request and drops the one before. The report is answered through its own callback,
// the job lists through receiveData, which reads request_ to know which list came; so request_ is
// set before the call is made.
void DoFunctionsServiceViewController::request(Request kind, const std::string& url) {
    if (networkHelper_) networkHelper_->cancel();
    networkHelper_ = NetworkHelper::create();
    networkHelper_->setDelegate(this);
    request_ = kind;
    if (kind == Request::Report) {
        // The report changes the job: it goes once, and its outcome is one of three.
        networkHelper_->changeWithUrl(url, [this](const SendOutcome& outcome) {
            // Cleared before the answer is handled, because that may start the photos or ask the
            // person, and both expect no request to be open.
            request_ = Request::None;
            reportAnswered(outcome);
        });
        return;
    }
    networkHelper_->setReplyLimits(ReplyEnvelope::kWholeList);
    networkHelper_->obtainDataWithUrl(url);  // the job lists
}

void DoFunctionsServiceViewController::sendReport(const std::string& report) {
    ScreenSession::startBusy("正在提交数据！");
    std::printf("添加耗材：%s\n", report.c_str());
    // Set before keepNote, which builds the note from these two. reportExpected later uses sentAt_
    // to part the reports taken from here into those before this send and those since.
    sentReport_ = report;
    sentAt_ = os::DateFormat::formatNow("yyyy-MM-dd HH:mm:ss");
    // What goes is on the device before it goes: a stop meanwhile leaves it unsettled.
    keepNote(Going::Report);
    request(Request::Report,
            ScreenSession::url(StaticModel::returnPlistUrl("url_MyTask_functionServiceSubmit").value_or(""), {report}));
}

void DoFunctionsServiceViewController::receiveData(const nlohmann::json& data, bool isSuccess, bool,
                                                   const std::string& message) {
    // Read and cleared before going on: the next step may start the following request, and
    // clearing afterwards would wipe out its mark.
    const Request kind = request_;
    request_ = Request::None;
    // A report's answer does not come this way, and with Request::None nothing is being waited
    // for; both are ignored.
    if (kind != Request::None && kind != Request::Report) jobsListed(kind, data, isSuccess, message);
}

// Taken goes on to the photos, Refused gives the form back for editing, and Unknown locks it until
// a lookup or the person settles the matter.
void DoFunctionsServiceViewController::reportAnswered(const SendOutcome& outcome) {
    ScreenSession::stopBusy();
    switch (outcome.kind) {
        case ReplyEnvelope::Outcome::Taken: reportTaken(); return;
        case ReplyEnvelope::Outcome::Refused: {
            reportState_ = ReportState::Editing;
            // With the state at Editing, keepNote clears the note: a refused report leaves nothing
            // to settle when the form is opened again.
            keepNote();
            showState();
            const std::string& message = outcome.refusal;
            tell(message.empty() ? "数据提交失败" : "数据提交失败：\n" + message);
            return;
        }
        case ReplyEnvelope::Outcome::Unknown:
            // No answer that says what became of it: the server may hold it.
            reportState_ = ReportState::Unsettled;
            keepNote();
            showState();
            tell(outcomeUnknown(outcome.answered));
            return;
    }
}

// Reached from a plain answer and also from settleCompared, when the list shows the report. The
// state is saved as Filed before the first photo goes, so a stop in between leaves just the photos
// to send and not the report.
void DoFunctionsServiceViewController::reportTaken() {
    ScreenSession::toast("数据提交成功");
    // Known on the device: an identical later report of this job is not taken for this one.
    TakenRecords(ScreenSession::account(), "job:" + taskNo()).note(sentReport_);
    if (picView_->slots().empty()) {
        reportState_ = ReportState::Editing;
        keepNote();
        showState();
        return;
    }
    reportState_ = ReportState::Filed;
    keepNote();
    showState();
    sendPhotos();
}

// Starts a run from the first slot. With no slot left, as when settleCompared has just settled the
// last photo, nextPhoto gives nothing and the run ends through done, which leads to submitted.
void DoFunctionsServiceViewController::sendPhotos() {
    // A photo whose picture cannot be read never goes: that is no lost answer.
    if (!picView_->slots().empty() && !picView_->pictureOf(*picView_->slots().front())) return photoMissing();
    // None is deleted while one is out.
    for (const auto& slot : picView_->slots()) slot->setLocked(true);
    ScreenSession::startBusy("正在提交照片信息");
    upload()->startPhotos();
}

void DoFunctionsServiceViewController::photoTaken() {
    // The description is read before removeFirst, since it belongs to the slot in front. The
    // stored file is dropped before that too, while the slot still holds its path.
    if (auto info = firstPhotoInfo()) photosTaken_.push_back(*info);
    if (!picView_->slots().empty()) ServiceJobReportStore::drop(picView_->slots().front()->location());
    picView_->removeFirst();
    // A photo in doubt that turns out to have arrived settles the doubt; what is left is a filed
    // report with photos to go.
    if (reportState_ == ReportState::PhotoUnsettled) reportState_ = ReportState::Filed;
    unsettledSlot_.reset();
    keepNote();
}

void DoFunctionsServiceViewController::photoFailed() {
    ScreenSession::stopBusy();
    // A photo plainly refused stays with those after it: the next "确定"
    // sends them, or the person deletes it. One whose answer was lost may
    // be at the server.
    const bool lost = ReplyEnvelope::outcome(upload()->failure()) == ReplyEnvelope::Outcome::Unknown;
    reportState_ = lost ? ReportState::PhotoUnsettled : ReportState::Filed;
    // Held weakly, so that slotDropped can tell whether the photo being deleted is the one in
    // doubt without keeping its slot alive.
    if (lost && !picView_->slots().empty()) unsettledSlot_ = picView_->slots().front();
    // nextPhoto saved this photo as unsettled before it went. After a plain refusal this puts the
    // stage back to Filed, so no lookup is needed for it.
    keepNote();
    showState();
    tell(lost ? kPhotoOutcomeUnknown : "提交数据失败");
}

// showState comes first because sendPhotos may have locked the slots, and the person must be able
// to delete photos again if they cancel.
void DoFunctionsServiceViewController::photoMissing() {
    showState();
    asked_.show(SettleTexts::kAskTitle,
                reportState_ == ReportState::PhotoUnsettled ? JobSettleTexts::kPhotoFileGoneMayHaveArrived
                                                            : JobSettleTexts::kPhotoFileGone,
                this, {ListSettle::Choice::Cancel, ListSettle::Choice::GiveUpPhotos}, MissingPhotoAlert);
}

// Drops the photo in front and goes on with the rest. Giving it up ends the doubt about it, so
// PhotoUnsettled becomes Filed; with no photo left the state becomes Editing, which clears the
// note and frees the form. It does nothing if a send has started meanwhile.
void DoFunctionsServiceViewController::giveUpFirstPhoto() {
    if (picView_->slots().empty() || upload()->running() || request_ != Request::None) return;
    ServiceJobReportStore::drop(picView_->slots().front()->location());
    picView_->removeFirst();
    unsettledSlot_.reset();
    if (reportState_ == ReportState::PhotoUnsettled) reportState_ = ReportState::Filed;
    if (picView_->slots().empty()) {
        reportState_ = ReportState::Editing;
        keepNote();
        showState();
        tell(JobSettleTexts::kPhotosGivenUp);
        return;
    }
    keepNote();
    showState();
    // On with those after it.
    sendPhotos();
}

// The report stands; just its photos are let go. Their files are dropped before removeAll, because
// the paths are held by the slots.
void DoFunctionsServiceViewController::giveUpPhotos() {
    for (const auto& slot : picView_->slots()) ServiceJobReportStore::drop(slot->location());
    picView_->removeAll();
    unsettledSlot_.reset();
    reportState_ = ReportState::Editing;
    keepNote();
    showState();
    ScreenSession::toast(JobSettleTexts::kPhotosGivenUp);
}

// Handles a photo taken out of the area. Unlike giveUpFirstPhoto it sends nothing: the photos that
// remain wait for the next press of the submit button.
void DoFunctionsServiceViewController::slotDropped(CCImagePickerView& slot) {
    ServiceJobReportStore::drop(slot.location());
    slot.setLocation("");
    if (reportState_ == ReportState::Editing) return;
    // The photo whose answer was lost, deleted: the person gives it up.
    if (&slot == unsettledSlot_.lock().get()) {
        unsettledSlot_.reset();
        reportState_ = ReportState::Filed;
    }
    // The last one gone: the report stands, the form is the person's.
    if (picView_->slots().empty()) reportState_ = ReportState::Editing;
    keepNote();
    showState();
}

// Starts a read in two steps, open jobs and then finished jobs, and gathers this job's rows from
// both in jobRecords_. look_ tells finishedJobsPicked whether to count before a send or to settle
// one whose answer was lost.
void DoFunctionsServiceViewController::lookUp(Look purpose) {
    look_ = purpose;
    ScreenSession::startBusy(purpose == Look::Before ? "正在提交数据！" : kLookingUp);
    jobRecords_ = nlohmann::json::array();
    request(Request::OpenJobs, ServiceJobList::listUrlOf(OnlineListView::twinData()));
}

void DoFunctionsServiceViewController::jobsListed(Request kind, const nlohmann::json& reply, bool isSuccess,
                                                  const std::string& message) {
    // Looked at where it is: a list is never copied on the loop.
    const bool listed = isSuccess && reply.is_object() && os::Json::value(reply, "returnStatus").is_array();
    // Before a send, no connection stops everything and the form stays open, while an unreadable
    // answer lets the report go with the earlier counts unknown. When settling, no connection is
    // just told, and an unreadable answer is put to the person.
    if (!listed) {
        // No answer at all: nothing can be read now.
        const bool unreached = reply.is_null() && message == kNoConnection;
        if (look_ == Look::Before) {
            if (!unreached) return countBefore(false);  // the report goes; what was there is not known
            ScreenSession::stopBusy();
            return tell(kCannotReach);
        }
        ScreenSession::stopBusy();
        // A count from an earlier look must not be used for this one. With it unknown, sending
        // again also records the earlier count as unknown.
        alikeNow_ = kBeforeUnknown;
        // An answer that is no list (an error page, a refusal, past its
        // bounds): only the person can decide.
        if (unreached) tell(kCannotLook);
        else ask(SettleTexts::kListUnreadable);
        return;
    }
    // The job's records are picked out off the loop, and the list let go there:
    // a list may hold thousands of jobs, a job thousands of reports. The reply
    // is the helper's own (an object with rows): taken, not copied.
    nlohmann::json whole = networkHelper_ ? networkHelper_->takeResult() : nlohmann::json();
    // If the helper has no object to hand over, the reply is copied after all, so the rows are
    // there in either case.
    if (!whole.is_object()) whole = reply;
    compareAside(
        [whole = std::move(whole), records = std::exchange(jobRecords_, nlohmann::json::array()),
         no = taskNo()]() mutable {
            // records already holds what the first list gave, so the second pass adds to it. The
            // rows can be moved out because whole belongs to this task.
            for (auto& row : whole["returnStatus"])
                if (ServerReply::text(row, "No") == no) records.push_back(std::move(row));
            Compared out;
            out.records = std::move(records);
            return out;
        },
        kind == Request::OpenJobs ? &DoFunctionsServiceViewController::openJobsPicked
                                  : &DoFunctionsServiceViewController::finishedJobsPicked);
}

// The rows go back into jobRecords_ before the second request, whose answer takes them up again.
void DoFunctionsServiceViewController::openJobsPicked(Compared& picked) {
    jobRecords_ = std::move(picked.records);
    request(Request::FinishedJobs, ServiceJobList::listUrlOf(HistoryListView::twinData()));
}

// Both lists have been read. Before a send it goes on to the counts; when settling it compares the
// report, or the first photo if the report is already known to be there.
void DoFunctionsServiceViewController::finishedJobsPicked(Compared& picked) {
    jobRecords_ = std::move(picked.records);
    // The job in both lists (it moved between the two reads), or twice in
    // one, each time with its reports (or photos): they would count twice,
    // and which snapshot is the later cannot be told; what the server holds
    // is not known.
    auto listedTwice = [this](const char* key) {
        // A row without the key is not counted, so a job listed once with its reports and once
        // without them still reads as listed once.
        return std::count_if(jobRecords_.begin(), jobRecords_.end(), [key](const nlohmann::json& r) {
                   return r.is_object() && r.contains(key) && r.at(key).is_array();
               }) > 1;
    };
    // Before a send either kind listed twice spoils the result, since reports and photos are
    // counted together. When settling, just the kind in question matters.
    if (look_ == Look::Before) return countBefore(!listedTwice("Reports") && !listedTwice("Photos"));
    const bool twice = listedTwice(reportState_ == ReportState::Unsettled ? "Reports" : "Photos");
    Compared plain;
    if (twice) {
        plain.question = reportState_ == ReportState::Unsettled ? JobSettleTexts::kJobListedTwice
                                                                 : JobSettleTexts::kPhotoJobListedTwice;
    } else if (reportState_ == ReportState::Unsettled) {
        // Rows, report and expected counts are handed over by value, so the work off the loop
        // touches no member of the screen.
        return compareAside(
            [records = std::exchange(jobRecords_, nlohmann::json::array()), report = sentReport_,
             expected = reportExpected()] {
                const Scan s = scan(records, "Reports", sentReportJson(report), reportKeys());
                return Compared{s.listed ? s.same : kBeforeUnknown, s.maybe, jobReportQuestionOf(s, expected), nullptr};
            },
            &DoFunctionsServiceViewController::settleCompared);
    } else if (auto info = firstPhotoInfo()) {
        // Two photos can share one description, time and job. With none listed before and the
        // first already taken, the count passed on is 1: a single match in the list may be that
        // first photo and does not prove that this one arrived.
        const int before = photoBefore(*info);
        return compareAside(
            [records = std::exchange(jobRecords_, nlohmann::json::array()), info = *info,
             expected = Expected(before, 0, 0, before < 0 ? 0 : photoTakenCount(*info))] {
                const Scan s = scan(records, "Photos", info, photoKeys());
                return Compared{s.listed ? s.same : kBeforeUnknown, 0, jobPhotoQuestionOf(s, expected), nullptr};
            },
            &DoFunctionsServiceViewController::settleCompared);
    } else {
        // No photo is left to compare, so there is nothing to judge by and the person is asked.
        plain.question = SettleTexts::kListUnreadable;
    }
    settleCompared(plain);
}

// Runs work away from the loop and passes its result to the method named by then. work must bring
// its own data, because the screen may change or go while it runs.
void DoFunctionsServiceViewController::compareAside(std::function<Compared()> work,
                                                    void (DoFunctionsServiceViewController::*then)(Compared&)) {
    // A cancel, or the screen gone, drops what comes back.
    auto token = comparing_ = std::make_shared<int>();
    // Once this method returns, comparing_ holds the token alone. Clearing or replacing it makes
    // current expire, and that is how a cancelled comparison is recognised.
    std::weak_ptr<int> current = token;
    os::OffLoop::run<Compared>(std::move(work), [this, current, then](Compared& compared) {
        // Has to come before a member is touched: if the screen is gone, comparing_ went with it
        // and this no longer points to anything.
        if (!current.lock()) return;
        // Cleared before the next step, which may start another comparison and set it again.
        comparing_.reset();
        (this->*then)(compared);
    });
}

// An empty question means that the report or photo is plainly on the server, and the run goes on
// by itself. Otherwise the person decides.
void DoFunctionsServiceViewController::settleCompared(Compared& compared) {
    ScreenSession::stopBusy();
    // Kept for clickedButtonAtIndex, which makes these counts the new starting point if the person
    // sends again. The near count is kept for the report alone.
    alikeNow_ = compared.alike;
    if (reportState_ == ReportState::Unsettled) nearNow_ = compared.near;
    const std::string& question = compared.question;
    if (question.empty()) {
        if (reportState_ == ReportState::Unsettled) return reportTaken();
        // The photo is there: on with those after it.
        photoTaken();
        return sendPhotos();
    }
    // A photo not plainly there whose file is gone cannot go again: only giving it up is left.
    if (reportState_ == ReportState::PhotoUnsettled && !picView_->slots().empty() &&
        !picView_->pictureOf(*picView_->slots().front()))
        return photoMissing();
    ask(question);
}

// Counts what the job already holds that is like the coming report or one of its photos. The
// answer to a lost send is judged against these counts.
void DoFunctionsServiceViewController::countBefore(bool listed) {
    // A job not listed, or listed without its reports: what it held is not known.
    if (!listed) {
        Compared unknown;
        return beforeCompared(unknown);
    }
    compareAside(
        [records = std::exchange(jobRecords_, nlohmann::json::array()), report = pending_, infos = photoInfos()] {
            const Scan s = scan(records, "Reports", sentReportJson(report), reportKeys());
            Compared out{s.listed ? s.same : kBeforeUnknown, s.maybe, "", nullptr};
            const bool photosListed = std::any_of(records.begin(), records.end(), [](const nlohmann::json& r) {
                return r.is_object() && r.contains("Photos") && r.at("Photos").is_array();
            });
            // Left null when no row lists photos, so photoBefore answers unknown. An object with a
            // count of 0 says instead that a list was read and had no such photo.
            if (photosListed) {
                out.photosBefore = nlohmann::json::object();
                for (const auto& info : infos) out.photosBefore[info.dump()] = photosAlike(records, info);
            }
            return out;
        },
        &DoFunctionsServiceViewController::beforeCompared);
}

// The last step before the send. The photos taken belong to the report before and are cleared, and
// the counts are stored first because sendReport writes them into the note.
void DoFunctionsServiceViewController::beforeCompared(Compared& compared) {
    const std::string report = std::move(pending_);
    pending_.clear();
    heldBefore_ = compared.alike;
    nearBefore_ = compared.near;
    photosBefore_ = std::move(compared.photosBefore);
    photosTaken_.clear();
    sendReport(report);
}

// Looks under the same dump that countBefore used as the key. No object, no entry or an entry that
// is no whole number gives kBeforeUnknown; a negative number is raised to 0.
int DoFunctionsServiceViewController::photoBefore(const nlohmann::json& info) const {
    auto it = photosBefore_.is_object() ? photosBefore_.find(info.dump()) : photosBefore_.end();
    if (it == photosBefore_.end() || !it->is_number_integer()) return kBeforeUnknown;
    return std::max(0, it->get<int>());
}

int DoFunctionsServiceViewController::photoTakenCount(const nlohmann::json& info) const {
    return int(std::count(photosTaken_.begin(), photosTaken_.end(), info));
}

// A match in the list may be an identical report that went from this device earlier. TakenRecords
// counts those on each side of sentAt_, so the verdict can allow for them.
DoFunctionsServiceViewController::Expected DoFunctionsServiceViewController::reportExpected() const {
    auto cut = os::DateFormat::parse(sentAt_, "yyyy-MM-dd HH:mm:ss");
    // Not knowing when it went, every report taken from here counts as taken since.
    auto own = TakenRecords(ScreenSession::account(), "job:" + taskNo())
                   .times(sentReport_, cut.value_or(os::DateFormat::TimePoint{}));
    return Expected(heldBefore_, nearBefore_, own.before, own.since);
}

void DoFunctionsServiceViewController::ask(const std::string& question) {
    using C = ListSettle::Choice;
    std::vector<C> choices{C::Cancel, C::SendAgain};
    // The report: the person may have looked on the server. A photo: it may be given up, as when its file is gone.
    choices.push_back(reportState_ == ReportState::Unsettled ? C::TakeAsArrived : C::GiveUpPhotos);
    asked_.show(SettleTexts::kAskTitle, question, this, std::move(choices), AskResendAlert);
}

// Settles the report on the person's word. The state is checked because just an unsettled report
// can be taken this way.
void DoFunctionsServiceViewController::takeAsArrived() {
    if (reportState_ != ReportState::Unsettled) return;
    // Noted as in reportTaken, so that a later identical report of this job is not mistaken for
    // this one.
    TakenRecords(ScreenSession::account(), "job:" + taskNo()).note(sentReport_);
    // Nothing goes; the photos left follow on the next "确定", or are given up.
    reportState_ = picView_->slots().empty() ? ReportState::Editing : ReportState::Filed;
    keepNote();
    showState();
    tell(SettleTexts::kTakenAsArrived);
}

// Tells the alerts apart by tag and gets the choice back from asked_, so the order in which the
// buttons were offered does not matter here.
void DoFunctionsServiceViewController::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    using C = ListSettle::Choice;
    const C chosen = asked_.chosen(alertView, buttonIndex);
    // "取消" keeps the form as it stands.
    if (!alertView || chosen == C::Cancel) return;
    switch (alertView->tag()) {
        case LeaveAlert:
            // Done before leave, because it still saves the note and redraws the form, and leave
            // takes the screen away.
            if (chosen == C::GiveUpPhotos) giveUpPhotos();
            leave();
            return;
        case MissingPhotoAlert:
            if (chosen == C::GiveUpPhotos) giveUpFirstPhoto();
            return;
        case AskResendAlert: break;
        default: return;
    }
    // Something may have been started while the question was open, and going on now could send a
    // second time.
    if (request_ != Request::None || upload()->running()) return;
    if (chosen == C::TakeAsArrived) return takeAsArrived();
    if (chosen == C::GiveUpPhotos) {
        if (reportState_ == ReportState::PhotoUnsettled) giveUpFirstPhoto();
        return;
    }
    if (chosen != C::SendAgain) return;
    if (reportState_ == ReportState::Unsettled) {
        // Those listed now are not the one that goes now; sent again now, the
        // reports taken from here meanwhile are all listed or not, as the list shows.
        if (alikeNow_ >= 0) {
            // With two alike listed now, the count before this send becomes 2, so it takes a third
            // to show that the repeated report arrived.
            heldBefore_ = alikeNow_;
            nearBefore_ = nearNow_;
        } else {
            heldBefore_ = kBeforeUnknown;
        }
        sendReport(sentReport_);
    } else if (reportState_ == ReportState::PhotoUnsettled) {
        if (auto info = firstPhotoInfo(); info && alikeNow_ >= 0) {
            if (!photosBefore_.is_object()) photosBefore_ = nlohmann::json::object();
            // photosTaken_ goes on counting from the original send, so those are taken off here.
            // With 3 listed now and 1 taken from here, the earlier count becomes 2; the two added
            // together give 3 again at the next look.
            const int taken = int(std::count(photosTaken_.begin(), photosTaken_.end(), *info));
            photosBefore_[info->dump()] = std::max(0, alikeNow_ - taken);
        }
        // The screen shows Filed while the photo goes again, but nextPhoto writes it to the device
        // as unsettled before it leaves.
        reportState_ = ReportState::Filed;
        unsettledSlot_.reset();
        keepNote();
        sendPhotos();
    }
}

// Cancels before the screen is popped, so no answer arrives for a screen on its way out. The entry
// is removed separately because it hangs on the window.
void DoFunctionsServiceViewController::leave() {
    cancelRequests();
    removeHaoCai();
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// Setting the state to Editing makes keepNote clear the note and showState unlock the form.
void DoFunctionsServiceViewController::submitted() {
    reportState_ = ReportState::Editing;
    keepNote();
    showState();
}

std::optional<nlohmann::json> DoFunctionsServiceViewController::firstPhotoInfo() const {
    auto photo = nextPhoto();
    if (!photo) return std::nullopt;
    return infoJson(photo->info);
}

// Must give the same members and values as nextPhoto. Both end up as keys of photosBefore_, and a
// difference between them would make photoBefore find no entry.
std::vector<nlohmann::json> DoFunctionsServiceViewController::photoInfos() const {
    std::vector<nlohmann::json> out;
    for (const auto& slot : picView_->slots())
        out.push_back(infoJson(ImageUploadInfo{picView_->uploadDescription(*slot), picView_->timeOf(*slot),
                                               ImageUploadInfo::kServiceJob, taskNo()}));
    return out;
}

// Saves what restore needs, or clears it once nothing is open. going names what is about to leave
// and outweighs reportState_, which at that moment still says Editing or Filed: if the app stops
// then, the note must say that the outcome is open.
void DoFunctionsServiceViewController::keepNote(Going going) {
    ServiceJobReportStore store(ScreenSession::account(), taskNo());
    if (reportState_ == ReportState::Editing && going != Going::Report) {
        // Settled, or refused: nothing of it stays on the device.
        for (const auto& slot : picView_->slots()) {
            ServiceJobReportStore::drop(slot->location());
            slot->setLocation("");
        }
        noteKept_ = store.save(std::nullopt).ok();
        return;
    }
    ServiceJobReportStore::Note note;
    note.report = sentReport_;
    note.sentAt = sentAt_;
    note.stage = going == Going::Report                        ? ServiceJobReportStore::Stage::Sending
                 : going == Going::Photo                       ? ServiceJobReportStore::Stage::PhotoUnsettled
                 : reportState_ == ReportState::Unsettled      ? ServiceJobReportStore::Stage::Unsettled
                 : reportState_ == ReportState::Filed          ? ServiceJobReportStore::Stage::Filed
                 : reportState_ == ReportState::PhotoUnsettled ? ServiceJobReportStore::Stage::PhotoUnsettled
                                                               : ServiceJobReportStore::Stage::Sending;
    note.heldBefore = heldBefore_;
    note.nearBefore = nearBefore_;
    note.photosBefore = photosBefore_;
    note.form = {{"records", addJobRecordArray_},
                 {"consumables", mAllArray_},
                 {"finish", spinner_->getComboBoxSelectedItem()},
                 {"note", input2View_->text()},
                 {"start", startButton_->titleForState(ui::ControlState::Normal)},
                 {"end", endButton_->titleForState(ui::ControlState::Normal)},
                 {"explain", inputView_->text()},
                 {"onSite", check_},
                 {"endTask", checkResult_}};
    // Turns false when a picture could not be stored. noteKept_ is then false as well, and the
    // question asked on leaving warns that not everything was kept.
    bool whole = true;
    for (const auto& slot : picView_->slots()) {
        // A picture is written to the device once. The slot remembers its path, and later notes
        // reuse it.
        if (slot->location().empty()) {
            auto picture = picView_->pictureOf(*slot);
            auto kept = picture ? ServiceJobReportStore::keep(*picture)
                                : os::Result<std::string>::failure(PhotoFiles::kNotSaved);
            if (!kept) {
                whole = false;
                continue;
            }
            slot->setLocation(kept.value());
        }
        note.photos.push_back({slot->location(), picView_->timeOf(*slot),
                               slot->desField() ? slot->desField()->text() : std::string()});
    }
    note.photosTaken = photosTaken_;
    noteKept_ = store.save(note).ok() && whole;
}

// Puts the saved form back into the views, then the counts, and last the state. addRecord and
// addConsumable leave the layout unfinished, which the restack inside showState completes. Members
// of an unexpected type are passed over.
void DoFunctionsServiceViewController::restore() {
    auto note = ServiceJobReportStore(ScreenSession::account(), taskNo()).load();
    if (!note) return;
    // The form as it went; nothing of it is changed by showing it.
    const nlohmann::json& form = note->form;
    for (const auto& record : os::Json::value(form, "records"))
        if (record.is_object()) addRecord(record);
    for (const auto& consumable : os::Json::value(form, "consumables"))
        if (consumable.is_object()) addConsumable(consumable);
    const auto& items = spinner_->getDataArray();
    // The result was saved by its text and not by its position, so it is looked up among the
    // items. A text that is not offered leaves the selection as it is.
    const std::string finish = os::Json::toText(os::Json::value(form, "finish"));
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == finish) spinner_->setComboBoxSelected(unsigned(i));
    input2View_->setText(os::Json::toText(os::Json::value(form, "note")));
    if (const auto& start = os::Json::value(form, "start"); start.is_string()) startButton_->setTitle(start.get<std::string>());
    if (const auto& end = os::Json::value(form, "end"); end.is_string()) endButton_->setTitle(end.get<std::string>());
    if (const auto& explain = os::Json::value(form, "explain"); explain.is_string())
        inputView_->setText(explain.get<std::string>());
    // A missing flag, or one that is no boolean, counts as not ticked.
    auto flag = [&](const char* key) {
        const auto& v = os::Json::value(form, key);
        return v.is_boolean() && v.get<bool>();
    };
    check_ = flag("onSite");
    buttonDoTask_->setImage(ui::Image::imageNamed(check_ ? "checkbox_check" : "checkbox_nocheck"));
    checkResult_ = flag("endTask");
    taskresultButton_->setImage(ui::Image::imageNamed(checkResult_ ? "checkbox_check" : "checkbox_nocheck"));
    for (const auto& photo : note->photos)
        picView_->addStored(ui::Image::imageWithContentsOfFile(photo.path), photo.time, photo.description, photo.path,
                            PhotoArea::Stored::AsShown);
    sentReport_ = note->report;
    sentAt_ = note->sentAt;
    heldBefore_ = note->heldBefore;
    nearBefore_ = note->nearBefore;
    photosTaken_ = note->photosTaken;
    photosBefore_ = note->photosBefore;
    // The note was just read from the device, so it is there to come back to if the person leaves
    // again.
    noteKept_ = true;
    switch (note->stage) {
        // Sending means that the app stopped after the note was written and before an answer was
        // handled. Whether the report arrived is open, just as for Unsettled.
        case ServiceJobReportStore::Stage::Sending:
        case ServiceJobReportStore::Stage::Unsettled: reportState_ = ReportState::Unsettled; break;
        case ServiceJobReportStore::Stage::Filed: reportState_ = ReportState::Filed; break;
        case ServiceJobReportStore::Stage::PhotoUnsettled: reportState_ = ReportState::PhotoUnsettled; break;
    }
    // Photos go in order and accepted ones are removed, so the one in doubt is the first that is
    // left.
    if (reportState_ == ReportState::PhotoUnsettled && !picView_->slots().empty())
        unsettledSlot_ = picView_->slots().front();
    // Held, and every photo with it: nothing is left to do.
    if (reportState_ != ReportState::Unsettled && picView_->slots().empty()) {
        reportState_ = ReportState::Editing;
        keepNote();
    }
    showState();
}

// Brings the views in line with reportState_. It has to run after a change of state, and also
// after photos are removed, since the note names how many are left and its height moves the page.
void DoFunctionsServiceViewController::showState() {
    const bool locked = reportState_ != ReportState::Editing;
    // Ends typing before the fields are blocked, so that no field keeps the keyboard while locked.
    if (locked) view()->endEditing(true);
    for (const auto& v : inputs_) {
        v->setUserInteractionEnabled(!locked);
        v->setAlpha(locked ? 0.55 : 1.0);
    }
    // The report held, a photo still to go can be deleted (given up); its description stays as it went.
    const bool deletable = reportState_ == ReportState::Filed || reportState_ == ReportState::PhotoUnsettled;
    for (const auto& slot : picView_->slots()) {
        // While the report itself is in doubt the photos stay locked. Once it is known to be held
        // they can be deleted, because the report stands without them.
        slot->setLocked(locked && !deletable);
        if (deletable && slot->desField()) {
            slot->desField()->resignFirstResponder();
            slot->desField()->setUserInteractionEnabled(false);
            slot->desField()->setAlpha(0.55);
        }
    }
    std::string note = reportState_ == ReportState::Unsettled        ? kUnsettledNote
                       : reportState_ == ReportState::Filed          ? filedNote(picView_->slots().size())
                       : reportState_ == ReportState::PhotoUnsettled ? photoUnsettledNote(picView_->slots().size())
                                                                     : std::string();
    const double W = ui::Screen::mainBounds().width();
    // The height goes back to 0 before the new text is set, so restack does not measure what an
    // earlier, longer note needed.
    outcomeNote_->setFrame(ui::Rect(10, kNoteTop, W - 20, 0));
    outcomeNote_->setText(note);
    outcomeNote_->setHidden(note.empty());
    restack(40);
}

void DoFunctionsServiceViewController::tell(const std::string& message) {
    ScreenSession::toast(message);
    // Brings the submit button and the note into view along with the toast. A hidden note is
    // passed as null, as there is nothing of it to show.
    ToastClearance::reveal(*scrollView_, {submitButton_.get(), outcomeNote_->isHidden() ? nullptr : outcomeNote_.get()});
}

// Describes the first photo without removing it; photoTaken does that once it is accepted, so a
// failed one stays first in line. The image can be null if the picture cannot be read, which the
// upload callback checks for.
std::optional<WorkItemUpload::Photo> DoFunctionsServiceViewController::nextPhoto() const {
    // picView_ does not exist until viewDidLoad has run.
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
    // Worked out first, because the lines below clear what it looks at. The busy sign is taken
    // down just when something of this screen was running, so one shown for other work is left
    // alone.
    const bool running = (networkHelper_ && networkHelper_->urlConnection()) || upload()->running() || comparing_;
    // Lets the token go, so that a comparison still under way drops its result in compareAside.
    comparing_.reset();
    if (networkHelper_) networkHelper_->cancel();
    request_ = Request::None;
    upload()->cancel();
    if (running) ScreenSession::stopBusy();
}
