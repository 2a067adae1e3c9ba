#include "office/OfficeSubmission.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "Common/BNetworkHelper.h"
#include "Common/HttpNetWork.h"
#include "Common/ImageUploadInfo.h"
#include "Common/NetworkHelper.h"
#include "Common/PhotoFiles.h"
#include "Common/SameMeaning.h"
#include "Common/SettleTexts.h"
#include "Common/TakenRecords.h"
#include "Model/NoteFile.h"
#include "Model/StaticModel.h"
#include "controls/CCImagePickerView.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "kit/PhotoArea.h"
#include "os/OffLoop.h"
#include "os/RunLoop.h"
#include "ui/AlertView.h"
#include "ui/Image.h"

namespace {

using A = SameMeaning::Agreement;
using Lookup = OfficeSubmission::Config::Lookup;

std::string withIdRule(std::string id, OfficeSubmission::IdRule rule) {
    if (rule == OfficeSubmission::IdRule::NoSpaces) id.erase(std::remove(id.begin(), id.end(), ' '), id.end());
    return id;
}

// What tells the row from others on its list.
std::string identityOf(const Lookup& l, const nlohmann::json& row) {
    std::string id;
    bool any = false;
    for (const auto& key : l.identity) {
        std::string t = ServerReply::text(row, key);
        any = any || !t.empty();
        id += t + '\x1f';
    }
    if (any) return id;
    id = "~";
    for (const auto* list : {&l.fields, &l.fieldsIfListed})
        for (const auto& f : *list) id += ServerReply::text(row, f.second) + '\x1f';
    return id;
}

// The members sent that a row is compared by, each read once for the
// thousands of rows a list may hold.
struct Prepared {
    std::vector<SameMeaning::Sent> fields, ifListed;
};

Prepared prepare(const Lookup& l, const nlohmann::json& sent) {
    Prepared p;
    p.fields.reserve(l.fields.size());
    p.ifListed.reserve(l.fieldsIfListed.size());
    for (const auto& f : l.fields) p.fields.emplace_back(ServerReply::text(sent, f.first));
    for (const auto& f : l.fieldsIfListed) p.ifListed.emplace_back(ServerReply::text(sent, f.first));
    return p;
}

// How the row's members agree with those sent, and the first that differs.
A namesRecord(const Lookup& l, const Prepared& sent, const nlohmann::json& row, std::size_t& differing) {
    A names = A::Same;
    for (std::size_t i = 0; i < l.fields.size(); ++i) {
        names = SameMeaning::both(names, sent.fields[i].compare(ServerReply::text(row, l.fields[i].second)));
        if (names == A::Differs) {
            differing = i;
            break;
        }
    }
    return names;
}

// Whether a row that does not name the record (its member `differing` the
// first that differs) may be it in another spelling the server gives it
// (another letter case, another clock).
bool resemblesRecord(const Lookup& l, const Prepared& sent, const nlohmann::json& row, std::size_t differing) {
    if (!sent.fields[differing].resemblesDiffering(ServerReply::text(row, l.fields[differing].second))) return false;
    for (std::size_t i = differing + 1; i < l.fields.size(); ++i)
        if (!sent.fields[i].resembles(ServerReply::text(row, l.fields[i].second))) return false;
    return true;
}

// How a row of the list stands to the record sent: another's (or one still
// waiting, which names no record taken), one like it in another spelling,
// one near it, or plainly it.
enum class RowIs { Other, Like, Near, Plain };
RowIs rowIs(const Lookup& l, const Prepared& sent, const nlohmann::json& row) {
    if (!row.is_object()) return RowIs::Other;
    if (!l.pendingKey.empty() && ServerReply::text(row, l.pendingKey) == l.pendingValue) return RowIs::Other;
    std::size_t differing = 0;
    const A names = namesRecord(l, sent, row, differing);
    if (names == A::Differs) return resemblesRecord(l, sent, row, differing) ? RowIs::Like : RowIs::Other;
    // Plainly it where the members a server may leave out agree as well, where it lists them.
    bool plain = names == A::Same;
    for (std::size_t i = 0; i < l.fieldsIfListed.size() && plain; ++i) {
        const auto& key = l.fieldsIfListed[i].second;
        if (row.contains(key) && sent.ifListed[i].compare(ServerReply::text(row, key)) != A::Same) plain = false;
    }
    return plain ? RowIs::Plain : RowIs::Near;
}

// The rows before as a note keeps them: the count, then the identities (while few).
std::optional<std::vector<std::string>> beforeNote(const OfficeSubmission::Before& b) {
    if (!b.count) return std::nullopt;
    std::vector<std::string> out = ListSettle::toNote(*b.count);
    if (b.ids.size() <= OfficeUnsettledStore::kBeforeKept) out.insert(out.end(), b.ids.begin(), b.ids.end());
    return out;
}

OfficeSubmission::Before beforeOfNote(const std::optional<std::vector<std::string>>& kept) {
    OfficeSubmission::Before b;
    if (!kept || kept->size() < 2) return b;
    b.count = ListSettle::fromNote({(*kept)[0], (*kept)[1]});
    if (b.count) b.ids.assign(kept->begin() + 2, kept->end());
    return b;
}

// A listed text as a question quotes it: at most a few dozen characters.
std::string inQuotes(const std::string& text) { return "“" + SettleTexts::shortened(text, 60) + "”"; }

// What the list shows of a row near the record, where it differs from what went.
std::string shownOf(const Lookup& l, const nlohmann::json& sent, const nlohmann::json& row) {
    std::string out;
    for (const auto* list : {&l.fields, &l.fieldsIfListed}) {
        for (const auto& f : *list) {
            if (list == &l.fieldsIfListed && !row.contains(f.second)) continue;
            std::string listed = ServerReply::text(row, f.second);
            if (SameMeaning::compare(ServerReply::text(sent, f.first), listed) == A::Same) continue;
            std::string caption = f.second;
            for (const auto& c : l.captions)
                if (c.first == f.second) caption = c.second;
            if (!out.empty()) out += "，";
            out += caption + inQuotes(listed);
        }
    }
    return out;
}

}  // namespace

OfficeSubmission::Config OfficeSubmission::Config::serviceApply() {
    Config c;
    c.path = "port/myoffice/applyOnline";
    c.parameter = "Putstatusre";
    c.refusedShowsMessage = true;
    c.photoType = ImageUploadInfo::kServiceApply;
    // The user's applications ("申请记录"), each as it was sent.
    c.lookup.path = "port/myoffice/applyHis";
    c.lookup.fields = {{"Type", "ApplyType"}, {"Title", "Title"}, {"Applytime", "Applytime"}, {"Applyuser", "Applyuser"}};
    c.lookup.fieldsIfListed = {{"Faultlocation", "Faultlocation"}, {"SystemType", "SystemType"},
                               {"SystemName", "DeviceName"},       {"Description", "Description"},
                               {"Priority", "Priority"},           {"Time", "Time"},
                               {"Contact", "Contact"},             {"Telno", "Telno"}};
    c.lookup.captions = {{"ApplyType", "申请类型"},   {"Title", "申请标题"},      {"Applytime", "申请时间"},
                         {"Applyuser", "申请人"},     {"Faultlocation", "故障部位"}, {"SystemType", "系统类别"},
                         {"DeviceName", "设备名称"},  {"Description", "申请描述"},  {"Priority", "优先级"},
                         {"Time", "要求完成时间"},    {"Contact", "联系人"},        {"Telno", "联系电话"}};
    c.lookup.identity = {"id", "Num"};
    c.lookup.photos = {"Imageurl", "Imagetime", "Imageramker"};
    c.keptAs = "apply";
    return c;
}

OfficeSubmission::Config OfficeSubmission::Config::complaint() {
    Config c;
    c.templateKey = "url_mywork_onlinecomplaint_data";
    c.timeout = 40;
    c.busyText = "提交数据中，请稍后...";
    c.formShowsBusy = true;
    c.idRule = IdRule::AsSent;
    c.photoType = ImageUploadInfo::kComplaint;
    // The user's complaints ("投诉记录").
    c.lookup.templateKey = "url_mywork_complaint_record";
    c.lookup.namesAccount = false;
    c.lookup.fields = {{"Title", "Title"}, {"Problem", "Problem"}, {"Time", "Complaintstime"}};
    c.lookup.fieldsIfListed = {{"Type", "Type"},   {"ComplaintClass", "ComplaintsClass"},
                               {"Remarks", "Remarks"}, {"ReceivingUnit", "ReceivingUnit"},
                               {"Telno", "Telno"}, {"FinishTime", "FinishTime"}};
    c.lookup.captions = {{"Title", "投诉标题"},       {"Problem", "投诉问题"},    {"Complaintstime", "投诉时间"},
                         {"Type", "投诉类型"},        {"ComplaintsClass", "投诉对象"}, {"Remarks", "备注"},
                         {"ReceivingUnit", "接收单位"}, {"Telno", "联系电话"},   {"FinishTime", "完成时间"}};
    c.lookup.identity = {"id", "Num"};
    c.lookup.photos = {"ImageUrl", "ImageTime", "ImageDescription"};
    c.lookup.photoSeparator = "Φ";
    c.keptAs = "complaint";
    return c;
}

OfficeSubmission::Config OfficeSubmission::Config::attendance() {
    Config c;
    c.path = "port/AttendancePut";
    c.parameter = "Status";
    c.refusedShowsMessage = true;
    c.photoType = ImageUploadInfo::kAttendance;
    // The user's check-ins ("考勤记录").
    c.lookup.path = "port/AttendanceGet";
    c.lookup.fields = {{"Date", "Date"}, {"Time", "Time"}, {"Description", "Description"}};
    c.lookup.fieldsIfListed = {{"fLongitude", "fLongitude"}, {"fLatitude", "fLatitude"}};
    c.lookup.captions = {{"Date", "日期"}, {"Time", "时间"}, {"Description", "描述"}, {"fLongitude", "经度"},
                         {"fLatitude", "纬度"}};
    c.lookup.photos = {"PicUrl", "PicTime", "PicDescription"};
    c.keptAs = "attendance";
    c.noIdNote = kNoIdNoteCancel;  // the form has no 重置
    return c;
}

OfficeSubmission::Config OfficeSubmission::Config::notification() {
    Config c;
    c.path = "port/myoffice/OnlineNotification";
    c.parameter = "PutData";
    c.timeout = 30;
    c.idRule = IdRule::Unused;
    c.refusedToast = "提交失败";
    // The sent notifications, newest first, the week's ("search" "1") by
    // pages: the send's day, by the server's clock, whatever day the look
    // comes (today's list loses one sent at 23:59 after midnight). The
    // server stamps the time of each by its own clock, which says nothing
    // of this send. Its week: seven days, and a day more for where it starts.
    c.lookup.path = "port/myoffice/notificationRecord";
    c.lookup.parameters = {{"search", "1"}};
    c.lookup.pageParameter = "page";
    c.lookup.periodDays = 8;
    c.lookup.fields = {{"title", "title"}, {"content", "content"}, {"type", "type"}};
    c.lookup.fieldsIfListed = {{"rolenames", "rolenames"}, {"orgnames", "orgnames"}};
    c.lookup.captions = {{"title", "通知标题"}, {"content", "通知内容"}, {"type", "接收人"}, {"rolenames", "角色"},
                         {"orgnames", "单位"}};
    c.lookup.idKey = "";
    c.keptAs = "notification";
    return c;
}

OfficeSubmission::Config OfficeSubmission::Config::evaluation() {
    Config c;
    c.path = "port/myoffice/applyHisPut";
    c.parameter = "Status";
    c.idRule = IdRule::Unused;
    // The application, in the user's list: evaluated only where its row
    // carries this evaluation's own members (a row that merely no longer
    // waits for one is not it), and no longer waits for one.
    c.lookup.path = "port/myoffice/applyHis";
    c.lookup.fields = {{"Num", "Num"},         {"Efficiency", "Efficiency"}, {"Attitude", "Attitude"},
                       {"Complex", "Complex"}, {"Result", "Result"}};
    c.lookup.fieldsIfListed = {{"Remark", "Remark"}, {"Confirm", "Confirm"}, {"Measure", "Measure"}};
    c.lookup.captions = {{"Num", "申请编号"},     {"Efficiency", "服务效率"}, {"Attitude", "服务态度"},
                         {"Complex", "综合意见"}, {"Result", "服务结果"},     {"Remark", "改进建议及备注"},
                         {"Confirm", "确认处理"}, {"Measure", "安全保护措施"}};
    // The same application evaluated anew is another row.
    c.lookup.identity = {"Num", "Efficiency", "Attitude", "Complex", "Result", "Remark", "Confirm", "Measure"};
    c.lookup.pendingKey = "Applystatus";
    c.lookup.pendingValue = "待评价";
    c.lookup.idKey = "";
    c.keptAs = "evaluation";
    return c;
}

std::shared_ptr<OfficeSubmission> OfficeSubmission::create(Config config) {
    return std::shared_ptr<OfficeSubmission>(new OfficeSubmission(std::move(config)));
}

std::string OfficeSubmission::unknownToast(bool answered) {
    return std::string(answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) +
           "，提交结果未知，记录可能已送达；\n再次提交时将先向服务器核对，重新发送前会先询问";
}

void OfficeSubmission::keep(const std::string& which) {
    std::string form = which.empty() ? config_.keptAs : config_.keptAs + ':' + which;
    form_ = form;
    kept_.emplace(ScreenSession::account(), form);
    auto record = kept_->load();
    // Kept records that cannot be read, or were set aside: the person hears it.
    tellSetAside();
    if (!record || unsettled_ || isCommitDataFinish_) return;
    // Sent before (by an earlier screen or run): its answer never read, or
    // the record taken and photos left.
    sending_ = record->text;
    sentAt_ = record->sentAt;
    before_ = beforeOfNote(record->before);
    if (record->taken) {
        acceptedText_ = record->text;
        isCommitDataFinish_ = true;
        commitID_ = record->id;
        photosTaken_ = record->photosTaken;
        photoUnsettled_ = record->photoUnsettled;
    } else {
        unsettled_ = record->text;
    }
    keptPhotos_ = record->photos;
    if (photos_ && photos_->slots().empty())
        for (const auto& photo : keptPhotos_)
            photos_->addStored(ui::Image::imageWithContentsOfFile(photo.path), photo.time, photo.description,
                               photo.path, PhotoArea::Stored::AsShown);
    tell();
}

bool OfficeSubmission::keepPhotos() {
    dropKeptPhotos();
    if (!kept_ || !hasPhotos()) return true;
    for (const auto& slot : photos_->slots()) {
        auto picture = photos_->pictureOf(*slot);
        // A picture that cannot be read is told when its turn comes.
        if (!picture) continue;
        std::string path = PhotoFiles::uniquePath("office-" + config_.keptAs + "-" + os::DateFormat::formatNow("yyyyMMddHHmmss"));
        os::Status written = PhotoFiles::writeJpeg(path, *picture, 1.0);
        if (!written) {
            dropKeptPhotos();
            ScreenSession::stopBusy();
            ScreenSession::toast(PhotoFiles::failureText(written));
            return false;
        }
        keptPhotos_.push_back({path, photos_->timeOf(*slot), photos_->uploadDescription(*slot)});
    }
    return true;
}

void OfficeSubmission::dropKeptPhotos() {
    for (const auto& photo : keptPhotos_) PhotoFiles::remove(photo.path);
    keptPhotos_.clear();
}

void OfficeSubmission::saveKept(bool photoOut) {
    if (!kept_) return;
    // Nothing the server may hold, nor anything left that can go with it
    // (photos of a record taken without an id belong to no record).
    if (!unsettled_ && (!isCommitDataFinish_ || commitID_.empty())) {
        dropKeptPhotos();
        noteKept_ = kept_->save(std::nullopt).ok();
        return;
    }
    OfficeUnsettledStore::Record r;
    r.text = unsettled_ ? *unsettled_ : acceptedText_;
    r.sentAt = sentAt_;
    r.before = beforeNote(before_);
    r.taken = !unsettled_;
    r.id = commitID_;
    r.photos = keptPhotos_;
    r.photosTaken = photosTaken_;
    r.photoUnsettled = photoUnsettled_ || photoOut;
    noteKept_ = kept_->save(r).ok();
}

std::string OfficeSubmission::keptMember(const std::string& key) const {
    const std::string* text = unsettled_ ? &*unsettled_ : isCommitDataFinish_ ? &acceptedText_ : nullptr;
    auto sent = text ? ReplyEnvelope::parse(*text) : std::nullopt;
    return sent && sent->is_object() ? ServerReply::text(*sent, key) : std::string();
}

void OfficeSubmission::tellSetAside() const {
    std::string trouble = kept_ ? kept_->trouble() : std::string();
    if (trouble.empty()) return;
    auto alert = std::make_shared<ui::AlertView>(SettleTexts::kAskTitle, trouble, nullptr, "确定",
                                                 std::vector<std::string>{});
    alert->show();
}

std::string OfficeSubmission::askPhotoShows(const std::string& shown) {
    return "服务器的记录中有一张与上次上传相近的图片，列表中显示为：" + shown +
           "。无法确定就是它。再次上传可能使服务器保存两张相同的图片，仍要上传吗？";
}

void OfficeSubmission::setUnsettled(std::optional<std::string> text) { unsettled_ = std::move(text); }

bool OfficeSubmission::askBeforeLeaving(std::function<void()> leave) {
    // Photos left of a record taken (with the id they go with): they stay
    // kept for the form opened again, or the person gives them up.
    const bool photosLeft = !unsettled_ && isCommitDataFinish_ && !commitID_.empty() && hasPhotos();
    // Photos of a record taken without the id they need: nothing can keep
    // them for later, so leaving gives them up; said before.
    const bool photosLost = !unsettled_ && isCommitDataFinish_ && commitID_.empty() && hasPhotos();
    if (!unsettled_ && !photosLeft && !photosLost) return false;
    leave_ = std::move(leave);
    using C = ListSettle::Choice;
    if (photosLost) {
        asked_.show(SettleTexts::kAskTitle,
                    SettleTexts::leaveGivesUpPhotos(int(photos_->slots().size()), photoNames()), this,
                    {C::Cancel, C::GiveUpPhotos}, kLeaveAlert);
        return true;
    }
    std::vector<C> choices{C::Cancel, C::Leave};
    if (photosLeft) choices.push_back(C::GiveUpPhotos);
    // A check later is promised only where what went is kept on the device.
    const char* question = photosLeft ? (noteKept_ ? SettleTexts::kLeavePhotosAsk : SettleTexts::kLeavePhotosUnkeptAsk)
                                      : (noteKept_ ? SettleTexts::kLeaveAsk : SettleTexts::kLeaveUnkeptAsk);
    asked_.show(SettleTexts::kAskTitle, question, this, std::move(choices), kLeaveAlert);
    return true;
}

void OfficeSubmission::commitData() {
    // A question open, or a look (or its comparison) under way: that answer comes first.
    if (asked_.visible() || lookHelper_ || comparing_) return;
    if (isCommitDataFinish_)
        photoUnsettled_ ? settle() : sendPhoto();
    else if (unsettled_)
        settle();
    else
        sendRecord();
}

bool OfficeSubmission::mayReset() const {
    if (!unsettled_) return true;
    ScreenSession::toast(kResetRefused);
    return false;
}

bool OfficeSubmission::reset() {
    if (unsettled_) return false;
    isCommitDataFinish_ = false;
    commitID_.clear();
    acceptedText_.clear();
    photoUnsettled_ = false;
    photosTaken_.clear();
    saveKept();
    tell();
    return true;
}

std::string OfficeSubmission::note() const {
    if (unsettled_) return kUnknownNote;
    if (!isCommitDataFinish_) return "";
    if (photoUnsettled_) return kPhotoUnknownNote;
    if (commitID_.empty()) return config_.noIdNote ? config_.noIdNote : kNoIdNote;
    return kPhotosPendingNote;
}

void OfficeSubmission::sendRecord() {
    if (!config_.formShowsBusy || unsettled_) ScreenSession::startBusy(config_.busyText);
    if (unsettled_) {
        // Again as it went, on the user's word: the list just read is what was there before.
        sending_ = *unsettled_;
        before_ = lastLook_;
        lastLook_ = {};
        sendNow();
        return;
    }
    sending_ = recordText ? recordText() : std::string("{}");
    // Kept before it goes, with its photos: should the app stop before the
    // answer, the next run settles it first.
    if (!keepPhotos()) return;
    // What the list holds of rows like it now is not this record's.
    before_ = {};
    if (lookupUrl().empty()) {
        sendNow();
        return;
    }
    look(Purpose::Before, 1, nlohmann::json::array());
}

void OfficeSubmission::sendNow() {
    sentAt_ = os::DateFormat::now();
    if (kept_) {
        OfficeUnsettledStore::Record r;
        r.text = sending_;
        r.sentAt = sentAt_;
        r.before = beforeNote(before_);
        r.photos = keptPhotos_;
        noteKept_ = kept_->save(r).ok();
    }
    const std::string& text = sending_;
    std::weak_ptr<OfficeSubmission> self = weak_from_this();
    auto answered = [self](const SendOutcome& outcome) {
        if (auto s = self.lock()) s->recordAnswered(outcome);
    };
    if (!config_.templateKey.empty()) {
        if (!_templateHelper) _templateHelper = NetworkHelper::create();
        _templateHelper->changeWithUrl(
            ScreenSession::url(StaticModel::returnPlistUrl(config_.templateKey).value_or(""), {text}), answered);
        return;
    }
    if (_networkHelper) _networkHelper->cancel();
    _networkHelper = BNetworkHelper::create();
    _networkHelper->changeWithUrl(ScreenSession::url(config_.path, {}), {{config_.parameter, text}}, config_.timeout,
                                  answered);
}

void OfficeSubmission::recordAnswered(const SendOutcome& outcome) {
    switch (outcome.kind) {
    case SendOutcome::Kind::Unknown:
        // No answer, or none that says yes or no: the server may hold it.
        return recordUnknown(outcome.answered);
    case SendOutcome::Kind::Refused:
        // A plain no: the server holds nothing, the form is the user's again.
        setUnsettled(std::nullopt);
        saveKept();
        recordRefused(config_.refusedShowsMessage && !outcome.refusal.empty() ? outcome.refusal
                                                                              : config_.refusedToast);
        tell();
        return;
    case SendOutcome::Kind::Taken:
        break;
    }
    // Taken, even without the id its photos need: the server holds it, and
    // the photos, which would belong to no record, stay on the locked form.
    setUnsettled(std::nullopt);
    recordAccepted(withIdRule(ServerReply::id(outcome.reply, "id"), config_.idRule));
}

TakenRecords OfficeSubmission::taken() const {
    return TakenRecords(ScreenSession::account(), form_.empty() ? config_.keptAs : form_);
}

TakenRecords::Times OfficeSubmission::ownTaken() const {
    // A list of the last days' records shows none of a day before.
    std::optional<os::DateFormat::TimePoint> from;
    if (config_.lookup.periodDays > 0)
        if (auto today = os::DateFormat::parse(os::DateFormat::formatNow(os::DateFormat::kDate), os::DateFormat::kDate))
            from = *today - std::chrono::hours(24 * (config_.lookup.periodDays - 1));
    return taken().times(sending_, sentAt_, from);
}

std::string OfficeSubmission::photoNames() const {
    if (!hasPhotos()) return "";
    std::string out;
    int n = 0;
    for (const auto& slot : photos_->slots()) {
        if (++n > 1) out += "、";
        const std::string description = photos_->uploadDescription(*slot);
        out += "第" + std::to_string(n) + "张（" +
               (description.empty() ? std::string("无说明")
                                    : "说明“" + SettleTexts::shortened(description, 30) + "”") +
               "，时间" +
               inQuotes(photos_->timeOf(*slot)) + "）";
    }
    return out;
}

bool OfficeSubmission::hasPhotos() const {
    return !config_.photoType.empty() && photos_ && !photos_->slots().empty();
}

void OfficeSubmission::recordUnknown(bool answered) {
    // The server may hold it: it is not sent again without the user's word.
    setUnsettled(sending_);
    saveKept();
    stopped(unknownToast(answered));
}

void OfficeSubmission::recordRefused(const std::string& toast) { stopped(toast); }

void OfficeSubmission::stopped(const std::string& toast) {
    ScreenSession::stopBusy();
    ScreenSession::toast(toast);
    tell();
}

void OfficeSubmission::recordAccepted(const std::string& id) {
    // Known on the device: an identical later record is not taken for this one.
    taken().note(sending_);
    acceptedText_ = sending_;
    photosTaken_.clear();
    photoUnsettled_ = false;
    if (!hasPhotos()) {
        finish();
        return;
    }
    commitID_ = config_.idRule == IdRule::Unused ? std::string() : id;
    isCommitDataFinish_ = true;
    saveKept();
    tell();
    commitData();
}

void OfficeSubmission::sendPhoto() {
    if (!config_.formShowsBusy) ScreenSession::startBusy(config_.busyText);
    if (!photos_ || photos_->slots().empty()) {
        finish();
        return;
    }
    // The record is the server's, but no id names it: a photo would belong to nothing.
    if (commitID_.empty()) {
        stopped(kNoId);
        return;
    }
    const CCImagePickerView& slot = *photos_->slots().front();
    auto picture = photos_->pictureOf(slot);
    // A photo that cannot be read never leaves: that is no lost answer.
    if (!picture) {
        stopped(config_.photoFailedToast);
        return;
    }
    ImageUploadInfo info{photos_->uploadDescription(slot), photos_->timeOf(slot), config_.photoType, commitID_};
    if (!_network) {
        _network = HttpNetWork::create();
        _network->setHttpdelegate(shared_from_this());
    }
    // Should the app stop before the answer, the next run looks for it first.
    saveKept(true);
    _network->submit(ImageUploadInfo::formA(info.json()), picture, std::nullopt, 1.0f);
}

std::string OfficeSubmission::photoKey(const CCImagePickerView& slot) const {
    return photos_->timeOf(slot) + '\n' + photos_->uploadDescription(slot);
}

void OfficeSubmission::httpConmiteSucess(const nlohmann::json&) {
    photoUnsettled_ = false;
    if (photos_ && !photos_->slots().empty()) {
        photosTaken_.push_back(photoKey(*photos_->slots().front()));
        photos_->removeFirst();
        if (!keptPhotos_.empty()) {
            PhotoFiles::remove(keptPhotos_.front().path);
            keptPhotos_.erase(keptPhotos_.begin());
        }
    }
    saveKept();
    tell();
    commitData();
}

void OfficeSubmission::httpConmiteFail(const nlohmann::json&) {
    // No answer, or one that says neither yes nor no: the photo may be there.
    const SendOutcome outcome = _network ? _network->outcome() : SendOutcome::noAnswer();
    if (photos_ && !photos_->slots().empty() && outcome.unknown()) return photoUnknown();
    saveKept();
    stopped(config_.photoFailedToast);
}

void OfficeSubmission::photoUnknown() {
    photoUnsettled_ = true;
    saveKept();
    stopped(kPhotoUnknown);
}

// Settling: the form's record list, read whole or page by page.

std::string OfficeSubmission::lookupUrl() const {
    const Config::Lookup& l = config_.lookup;
    if (!l.templateKey.empty()) {
        auto format = StaticModel::returnPlistUrl(l.templateKey);
        return format ? ScreenSession::url(*format, {ScreenSession::account()}) : std::string();
    }
    return l.path.empty() ? std::string() : ScreenSession::url(l.path, {});
}

void OfficeSubmission::settle() {
    if (lookupUrl().empty()) return ask(photoUnsettled_ ? kAskPhoto : SettleTexts::kListUnreadable, !photoUnsettled_);
    ScreenSession::startBusy(kSettling);
    own_ = ownTaken();
    look(photoUnsettled_ ? Purpose::Photo : Purpose::Record, 1, nlohmann::json::array());
}

void OfficeSubmission::look(Purpose purpose, int page, nlohmann::json rows) {
    const Config::Lookup& l = config_.lookup;
    BNetworkHelper::Parameters parameters;
    if (l.namesAccount) parameters.push_back({"name", ScreenSession::account()});
    for (const auto& p : l.parameters) parameters.push_back(p);
    if (!l.pageParameter.empty()) parameters.push_back({l.pageParameter, std::to_string(page)});
    if (lookHelper_) lookHelper_->cancel();
    lookHelper_ = BNetworkHelper::create();
    lookHelper_->setReplyLimits(l.pageParameter.empty() ? ReplyEnvelope::kWholeList : ReplyEnvelope::kPage);
    std::weak_ptr<OfficeSubmission> weak = weak_from_this();
    // A long list is read off the loop, and compared off it too (looked()).
    lookHelper_->readWithUrl(
        lookupUrl(), parameters, config_.timeout,
        [weak, purpose, page, rows = std::move(rows)](const std::optional<std::string>&,
                                                      std::optional<nlohmann::json> reply, bool ok,
                                                      const std::string& message) mutable {
            auto self = weak.lock();
            if (!self) return;
            // The helper must outlive its own completion: let it go afterwards.
            os::RunLoop::main().post([helper = self->lookHelper_] {});
            self->lookHelper_.reset();
            // No answer: try again later (before a record goes: it goes not
            // knowing what was there). An answer that is no list (an error
            // page, a reply past any list): the list cannot tell.
            if (!ok && message == "网络连接错误") {
                if (purpose == Purpose::Before) return self->looked(purpose, std::nullopt);
                self->stopped(kCannotSettle);
                return;
            }
            nlohmann::json* got = reply && reply->is_object() ? ServerReply::rowsIn(*reply) : nullptr;
            if (!got) return self->looked(purpose, std::nullopt);
            const std::size_t gotRows = got->size();
            for (auto& r : *got) rows.push_back(std::move(r));
            const Config::Lookup& l = self->config_.lookup;
            // A full page may have more behind it, up to the pages looked at;
            // past them, what was read stands.
            const bool full = !l.pageParameter.empty() && gotRows >= std::size_t(kLookupPage);
            if (full && page < kLookupPages && !self->lookDone(purpose, rows))
                return self->look(purpose, page + 1, std::move(rows));
            self->looked(purpose, std::move(rows), !(full && page >= kLookupPages));
        });
}

OfficeSubmission::Before OfficeSubmission::naming(const Config::Lookup& lookup, const nlohmann::json& rows,
                                                   const std::string& recordText) {
    Before out;
    auto sent = ReplyEnvelope::parse(recordText);
    if (!sent || !sent->is_object() || !rows.is_array()) return out;
    ListSettle::Count count;
    const Prepared prepared = prepare(lookup, *sent);
    for (const auto& row : rows) {
        // A row like it in another spelling counts as near it.
        const RowIs is = rowIs(lookup, prepared, row);
        if (is == RowIs::Like || is == RowIs::Near) ++count.near;
        if (is != RowIs::Plain) continue;
        ++count.plain;
        if (out.ids.size() <= OfficeUnsettledStore::kBeforeKept) out.ids.push_back(identityOf(lookup, row));
    }
    out.count = count;
    return out;
}

OfficeSubmission::Found OfficeSubmission::find(const Config::Lookup& lookup, const nlohmann::json& rows,
                                               const std::string& recordText, const Before& before,
                                               TakenRecords::Times own, Before* nowOut) {
    Found out;
    auto sent = ReplyEnvelope::parse(recordText);
    if (!sent || !sent->is_object() || !rows.is_array()) {
        out.question = SettleTexts::kListUnreadable;
        return out;
    }
    // One pass: the count, as naming() gives it, and what the list shows of
    // a row near it, or like it in another spelling.
    Before now;
    now.count = ListSettle::Count{};
    std::string near, like;
    std::vector<const nlohmann::json*> plain;
    const Prepared prepared = prepare(lookup, *sent);
    for (const auto& row : rows) {
        switch (rowIs(lookup, prepared, row)) {
        case RowIs::Plain:
            plain.push_back(&row);
            ++now.count->plain;
            if (now.ids.size() <= OfficeUnsettledStore::kBeforeKept) now.ids.push_back(identityOf(lookup, row));
            break;
        case RowIs::Near:
            ++now.count->near;
            if (near.empty()) near = shownOf(lookup, *sent, row);
            break;
        case RowIs::Like:
            ++now.count->near;
            if (like.empty()) like = shownOf(lookup, *sent, row);
            break;
        case RowIs::Other: break;
        }
    }
    if (nowOut) *nowOut = now;
    using V = ListSettle::Verdict;
    const V verdict = ListSettle::judge(before.count, *now.count, own.before, own.since);
    switch (verdict) {
    case V::Held: {
        out.listed = Listed::Held;
        // The row: the one whose identity the list before did not hold, else the first listed.
        std::map<std::string, int> was;
        for (const auto& id : before.ids) ++was[id];
        const nlohmann::json* fresh = nullptr;
        int freshRows = 0;
        for (const auto* row : plain)
            if (was[identityOf(lookup, *row)]-- <= 0) fresh = fresh ? fresh : row, ++freshRows;
        out.row = *(freshRows >= 1 ? fresh : plain.front());
        return out;
    }
    case V::Several:
        out.question = SettleTexts::kListSeveralNew;
        return out;
    case V::Near:
        out.question = SettleTexts::listShows(near.empty() ? like : near);
        return out;
    case V::BeforeUnknown:
        if (near.empty()) near = like;
        out.question = !near.empty() ? SettleTexts::listShows(near) : std::string(SettleTexts::kListBeforeUnknown);
        return out;
    case V::Earlier:
    case V::Absent:
        break;
    }
    out.listed = Listed::Absent;
    if (verdict == V::Absent)
        out.question = SettleTexts::kListLacks;
    else if (own.before + own.since > 0 && before.count && now.count->plain > before.count->plain)
        out.question = SettleTexts::kListOnlyOwn;
    else
        out.question = SettleTexts::kListOnlyBefore;
    return out;
}

const nlohmann::json* OfficeSubmission::ownRow(const nlohmann::json& rows) const {
    const std::string& key = config_.lookup.idKey;
    if (key.empty() || commitID_.empty() || !rows.is_array()) return nullptr;
    for (const auto& row : rows)
        if (row.is_object() && withIdRule(ServerReply::id(row, key), config_.idRule) == commitID_) return &row;
    return nullptr;
}

bool OfficeSubmission::lookDone(Purpose purpose, const nlohmann::json& rows) const {
    switch (purpose) {
    case Purpose::Before:
        return false;
    case Purpose::Record:
        return find(config_.lookup, rows, sending_, before_, own_).listed == Listed::Held;
    case Purpose::Photo:
        return ownRow(rows) != nullptr;
    }
    return true;
}

template <class T>
void OfficeSubmission::aside(std::function<T()> work, void (OfficeSubmission::*then)(T&)) {
    // A cancel, or another look, drops what comes back.
    auto token = comparing_ = std::make_shared<int>();
    std::weak_ptr<OfficeSubmission> weak = weak_from_this();
    std::weak_ptr<int> current = token;
    os::OffLoop::run<T>(std::move(work), [weak, current, then](T& result) {
        auto self = weak.lock();
        if (!self || !current.lock()) return;
        self->comparing_.reset();
        ((*self).*then)(result);
    });
}

void OfficeSubmission::looked(Purpose purpose, std::optional<nlohmann::json> rows, bool whole) {
    switch (purpose) {
    case Purpose::Before: {
        // What the list holds of rows like it: none of them is this record.
        // Unread, or filling every page read (a row may come in from below), it is not known.
        if (!rows || !whole) {
            before_ = Before{};
            sendNow();
            return;
        }
        // Compared off the loop: a list may hold thousands of rows.
        return aside<Before>([lookup = config_.lookup, rows = std::move(*rows),
                              sent = sending_] { return naming(lookup, rows, sent); },
                             &OfficeSubmission::namedBefore);
    }
    case Purpose::Record: {
        lastLook_ = {};
        if (!rows) return ask(SettleTexts::kListUnreadable);
        return aside<Compared>(
            [lookup = config_.lookup, rows = std::move(*rows), sent = sending_, before = before_, own = own_, whole] {
                Compared out;
                out.found = find(lookup, rows, sent, before, own, &out.now);
                out.whole = whole;
                return out;
            },
            &OfficeSubmission::lookedForRecord);
    }
    case Purpose::Photo:
        return lookedForPhoto(rows);
    }
}

void OfficeSubmission::namedBefore(Before& before) {
    before_ = std::move(before);
    sendNow();
}

void OfficeSubmission::lookedForRecord(Compared& compared) {
    // Should it go again, what the list holds now was there before.
    if (compared.whole) lastLook_ = std::move(compared.now);
    Found& found = compared.found;
    // Not plainly there and new: it may be there all the same (stored late,
    // kept otherwise, or a row like it another phone made), so only the
    // user may send it again.
    if (found.listed != Listed::Held) return ask(found.question);
    // There: taken, as if its answer had come; its photos go to that row.
    setUnsettled(std::nullopt);
    recordAccepted(config_.lookup.idKey.empty()
                       ? std::string()
                       : withIdRule(ServerReply::id(found.row, config_.lookup.idKey), config_.idRule));
}

void OfficeSubmission::lookedForPhoto(const std::optional<nlohmann::json>& rows) {
    // The photo: among the photos the record's own row lists, one more like
    // it than those of the record already taken.
    const nlohmann::json* row = rows ? ownRow(*rows) : nullptr;
    if (!row || !photos_ || photos_->slots().empty()) return ask(kAskPhoto, false);
    const CCImagePickerView& slot = *photos_->slots().front();
    const std::string time = photos_->timeOf(slot), description = photos_->uploadDescription(slot);
    long plain = 0;
    std::string near;
    for (const auto& item : NetPhotos::items(*row, config_.lookup.photos, config_.lookup.photoSeparator)) {
        A t = SameMeaning::compare(time, item.time), d = SameMeaning::compare(description, item.description);
        if (SameMeaning::both(t, d) == A::Same)
            ++plain;
        else if (SameMeaning::both(t, d) == A::Maybe && near.empty())
            near = "时间" + inQuotes(item.time) + "，说明" + inQuotes(item.description);
    }
    const std::string key = photoKey(slot);
    if (plain > std::count(photosTaken_.begin(), photosTaken_.end(), key)) return httpConmiteSucess(nullptr);
    // Not listed plainly: it may be listed late, or otherwise; only the user sends it again.
    ask(near.empty() ? std::string(kAskPhotoLacks) : askPhotoShows(near), false);
}

void OfficeSubmission::ask(const std::string& question, bool record) {
    ScreenSession::stopBusy();
    using C = ListSettle::Choice;
    std::vector<C> choices{C::Cancel, C::SendAgain};
    // The person may have looked on the server: the record taken as arrived,
    // which gives up its photos (no row is known for them); said before.
    std::string text = question;
    if (record) {
        choices.push_back(C::TakeAsArrived);
        if (hasPhotos()) text += SettleTexts::takeAsArrivedGivesUp(int(photos_->slots().size()), photoNames());
    }
    asked_.show(SettleTexts::kAskTitle, text, this, std::move(choices));
}

void OfficeSubmission::takeAsArrived() {
    if (!unsettled_) return;
    taken().note(*unsettled_);
    setUnsettled(std::nullopt);
    // Nothing goes: its photos, which would belong to no known row, neither.
    const int photos = hasPhotos() ? int(photos_->slots().size()) : 0;
    const std::string names = photoNames();
    reset();
    ScreenSession::stopBusy();
    ScreenSession::toast(photos ? SettleTexts::takenAsArrivedGaveUp(photos, names)
                                : std::string(SettleTexts::kTakenAsArrived));
    if (done) done();
}

void OfficeSubmission::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    using C = ListSettle::Choice;
    const C chosen = asked_.chosen(alertView, buttonIndex);
    if (alertView && alertView->tag() == kLeaveAlert) {
        auto leave = std::move(leave_);
        leave_ = nullptr;
        if (chosen == C::GiveUpPhotos) reset();  // the photos given up: the form starts afresh
        if ((chosen == C::Leave || chosen == C::GiveUpPhotos) && leave) leave();
        return;
    }
    if (chosen == C::TakeAsArrived) return takeAsArrived();
    if (chosen != C::SendAgain) return;
    // The user chose to send it again.
    if (photoUnsettled_) {
        photoUnsettled_ = false;
        tell();
        sendPhoto();
        return;
    }
    if (unsettled_) sendRecord();
}

void OfficeSubmission::cancel() {
    if (_networkHelper) _networkHelper->cancel();
    _networkHelper.reset();
    if (_templateHelper) _templateHelper->cancel();
    _templateHelper.reset();
    if (lookHelper_) lookHelper_->cancel();
    lookHelper_.reset();
    comparing_.reset();
    _network.reset();  // dropping the upload helper cancels its upload
    photos_ = nullptr;
    recordText = nullptr;
    done = nullptr;
    changed = nullptr;
    leave_ = nullptr;
    // An open question goes unanswered: it is nobody's any more.
    if (auto alert = asked_.alert()) alert->setDelegate(nullptr);
}

void OfficeSubmission::finish() {
    ScreenSession::stopBusy();
    ScreenSession::toast(config_.doneToast);
    isCommitDataFinish_ = false;
    commitID_.clear();
    photoUnsettled_ = false;
    saveKept();
    tell();
    if (done) done();
}
