#include "office/OfficeSubmission.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "Common/BNetworkHelper.h"
#include "Common/HttpNetWork.h"
#include "Common/ImageUploadInfo.h"
#include "Common/NetworkHelper.h"
#include "Model/StaticModel.h"
#include "controls/CCImagePickerView.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "kit/PhotoArea.h"
#include "os/RunLoop.h"
#include "ui/AlertView.h"

namespace {

// The records this app saw taken, by form and record text: a list row like
// one of them is that one, not a later send of the same text.
std::map<std::string, int>& takenTexts() {
    static std::map<std::string, int> taken;
    return taken;
}

std::string takenKey(const OfficeSubmission::Config& config, const std::string& text) {
    return config.path + config.templateKey + '\n' + text;
}

int timesTaken(const OfficeSubmission::Config& config, const std::string& text) {
    auto it = takenTexts().find(takenKey(config, text));
    return it == takenTexts().end() ? 0 : it->second;
}

void noteTaken(const OfficeSubmission::Config& config, const std::string& text) {
    ++takenTexts()[takenKey(config, text)];
}

std::string withIdRule(std::string id, OfficeSubmission::IdRule rule) {
    if (rule == OfficeSubmission::IdRule::NoSpaces) id.erase(std::remove(id.begin(), id.end(), ' '), id.end());
    return id;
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
    c.lookup.fields = {{"Type", "ApplyType"},       {"Title", "Title"},         {"Applytime", "Applytime"},
                       {"Applyuser", "Applyuser"},  {"Faultlocation", "Faultlocation"},
                       {"SystemType", "SystemType"}, {"SystemName", "DeviceName"}, {"Description", "Description"},
                       {"Priority", "Priority"},    {"Time", "Time"},           {"Contact", "Contact"},
                       {"Telno", "Telno"}};
    c.lookup.photos = {"Imageurl", "Imagetime", "Imageramker"};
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
    c.lookup.fields = {{"Title", "Title"},     {"Type", "Type"},       {"ComplaintClass", "ComplaintsClass"},
                       {"Problem", "Problem"}, {"Remarks", "Remarks"}, {"ReceivingUnit", "ReceivingUnit"},
                       {"Telno", "Telno"},     {"Time", "Complaintstime"}, {"FinishTime", "FinishTime"}};
    c.lookup.photos = {"ImageUrl", "ImageTime", "ImageDescription"};
    c.lookup.photoSeparator = "Φ";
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
    c.lookup.fields = {{"Date", "Date"},
                       {"Time", "Time"},
                       {"Description", "Description"},
                       {"fLongitude", "fLongitude"},
                       {"fLatitude", "fLatitude"}};
    c.lookup.photos = {"PicUrl", "PicTime", "PicDescription"};
    return c;
}

OfficeSubmission::Config OfficeSubmission::Config::notification() {
    Config c;
    c.path = "port/myoffice/OnlineNotification";
    c.parameter = "PutData";
    c.timeout = 30;
    c.idRule = IdRule::Unused;
    c.refusedToast = "提交失败";
    // The sent notifications, newest first, today's ("search" "0") by pages;
    // the server stamps the time of each.
    c.lookup.path = "port/myoffice/notificationRecord";
    c.lookup.parameters = {{"search", "0"}};
    c.lookup.pageParameter = "page";
    c.lookup.fields = {{"title", "title"}, {"content", "content"}, {"type", "type"}};
    c.lookup.fieldsIfListed = {{"rolenames", "rolenames"}, {"orgnames", "orgnames"}};
    c.lookup.stampKey = "createdt";
    c.lookup.idKey = "";
    return c;
}

OfficeSubmission::Config OfficeSubmission::Config::evaluation() {
    Config c;
    c.path = "port/myoffice/applyHisPut";
    c.parameter = "Status";
    c.idRule = IdRule::Unused;
    // The application, in the user's list: evaluated once it no longer waits
    // for one, and with this evaluation where the row shows it.
    c.lookup.path = "port/myoffice/applyHis";
    c.lookup.fields = {{"Num", "Num"}};
    c.lookup.fieldsIfListed = {{"Confirm", "Confirm"},       {"Measure", "Measure"}, {"Efficiency", "Efficiency"},
                               {"Attitude", "Attitude"},     {"Complex", "Complex"}, {"Result", "Result"},
                               {"Remark", "Remark"}};
    c.lookup.pendingKey = "Applystatus";
    c.lookup.pendingValue = "待评价";
    c.lookup.idKey = "";
    return c;
}

std::shared_ptr<OfficeSubmission> OfficeSubmission::create(Config config) {
    return std::shared_ptr<OfficeSubmission>(new OfficeSubmission(std::move(config)));
}

void OfficeSubmission::commitData() {
    // A question open, or a look under way: that answer comes first.
    if (auto alert = alert_.lock(); (alert && alert->isVisible()) || lookHelper_) return;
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
    tell();
    return true;
}

std::string OfficeSubmission::note() const {
    if (unsettled_) return kUnknownNote;
    if (!isCommitDataFinish_) return "";
    if (photoUnsettled_) return kPhotoUnknownNote;
    if (commitID_.empty()) return kNoIdNote;
    return kPhotosPendingNote;
}

void OfficeSubmission::sendRecord() {
    if (!config_.formShowsBusy || unsettled_) ScreenSession::startBusy(config_.busyText);
    // A record whose answer was lost goes again as it went.
    std::string text = unsettled_ ? *unsettled_ : recordText ? recordText() : std::string("{}");
    sending_ = text;
    if (!unsettled_) sentAt_ = os::DateFormat::now();
    if (!config_.templateKey.empty()) {
        if (!_templateHelper) {
            _templateHelper = NetworkHelper::create();
            _templateHelper->setDelegate(this);
        }
        _templateHelper->obtainDataWithUrl(
            ScreenSession::url(StaticModel::returnPlistUrl(config_.templateKey).value_or(""), {text}));
        return;
    }
    if (_networkHelper) _networkHelper->cancel();
    _networkHelper = BNetworkHelper::create();
    std::weak_ptr<OfficeSubmission> self = weak_from_this();
    _networkHelper->getWithUrl(ScreenSession::url(config_.path, {}), {{config_.parameter, text}}, config_.timeout,
                               [self](const std::optional<std::string>& data, bool ok, const std::string& message) {
                                   if (auto s = self.lock()) s->recordReplied(data, ok, message);
                               });
}

void OfficeSubmission::recordReplied(const std::optional<std::string>& data, bool ok, const std::string& message) {
    // No answer at all (ok false) is no refusal: the request may have reached the server.
    if (!ok) std::fprintf(stderr, "office record: %s\n", message.c_str());
    auto reply = ok ? ServerReply::object(data) : std::nullopt;
    recordAnswered(reply, reply && config_.refusedShowsMessage ? ServerReply::text(*reply, "returnMsg") : "");
}

void OfficeSubmission::receiveData(const nlohmann::json& data, bool isSuccess, bool, const std::string&) {
    // The helper has read the envelope; what it could not read comes as null.
    if (isSuccess && data.is_object()) return recordAnswered(data, "");
    recordAnswered(data.is_object() ? std::optional<nlohmann::json>(data) : std::nullopt, "");
}

void OfficeSubmission::recordAnswered(const std::optional<nlohmann::json>& reply, const std::string& refusal) {
    switch (ReplyEnvelope::outcome(reply ? *reply : nlohmann::json())) {
    case ReplyEnvelope::Outcome::Unknown:
        return recordUnknown();
    case ReplyEnvelope::Outcome::Refused:
        // A plain no: the server holds nothing, the form is the user's again.
        unsettled_.reset();
        recordRefused(refusal.empty() ? config_.refusedToast : refusal);
        tell();
        return;
    case ReplyEnvelope::Outcome::Taken:
        break;
    }
    std::string id = withIdRule(ServerReply::id(*reply, "id"), config_.idRule);
    // Taken, but without the id its photos need: whether the server holds
    // it is for its list to say.
    if (id.empty() && hasPhotos()) return recordUnknown();
    noteTaken(config_, sending_);
    unsettled_.reset();
    recordAccepted(id);
}

bool OfficeSubmission::hasPhotos() const {
    return !config_.photoType.empty() && photos_ && !photos_->slots().empty();
}

void OfficeSubmission::recordUnknown() {
    // The server may hold it: it is not sent again unless the server's list
    // shows it is not there.
    unsettled_ = sending_;
    stopped(kOutcomeUnknown);
}

void OfficeSubmission::recordRefused(const std::string& toast) { stopped(toast); }

void OfficeSubmission::stopped(const std::string& toast) {
    ScreenSession::stopBusy();
    ScreenSession::toast(toast);
    tell();
}

void OfficeSubmission::recordAccepted(const std::string& id) {
    acceptedText_ = sending_;
    acceptedAt_ = sentAt_;
    photosTaken_.clear();
    photoUnsettled_ = false;
    if (!hasPhotos()) {
        finish();
        return;
    }
    commitID_ = config_.idRule == IdRule::Unused ? std::string() : id;
    isCommitDataFinish_ = true;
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
    }
    tell();
    commitData();
}

void OfficeSubmission::httpConmiteFail(const nlohmann::json& reply) {
    // No answer, or one that says neither yes nor no: the photo may be there.
    if (photos_ && !photos_->slots().empty() && ReplyEnvelope::outcome(reply) == ReplyEnvelope::Outcome::Unknown)
        return photoUnknown();
    stopped(config_.photoFailedToast);
}

void OfficeSubmission::photoUnknown() {
    photoUnsettled_ = true;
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
    if (lookupUrl().empty()) return ask(photoUnsettled_ ? kAskPhoto : kAskRecord);
    ScreenSession::startBusy(kSettling);
    look(1, nlohmann::json::array());
}

void OfficeSubmission::look(int page, nlohmann::json rows) {
    const Config::Lookup& l = config_.lookup;
    BNetworkHelper::Parameters parameters;
    if (l.namesAccount) parameters.push_back({"name", ScreenSession::account()});
    for (const auto& p : l.parameters) parameters.push_back(p);
    if (!l.pageParameter.empty()) parameters.push_back({l.pageParameter, std::to_string(page)});
    if (lookHelper_) lookHelper_->cancel();
    lookHelper_ = BNetworkHelper::create();
    lookHelper_->setReplyLimits(l.pageParameter.empty() ? ReplyEnvelope::kWholeList : ReplyEnvelope::kPage);
    std::weak_ptr<OfficeSubmission> weak = weak_from_this();
    lookHelper_->getWithUrl(
        lookupUrl(), parameters, config_.timeout,
        [weak, page, rows = std::move(rows)](const std::optional<std::string>& data, bool ok,
                                             const std::string& message) mutable {
            auto self = weak.lock();
            if (!self) return;
            // The helper must outlive its own completion: let it go afterwards.
            os::RunLoop::main().post([helper = self->lookHelper_] {});
            self->lookHelper_.reset();
            // No answer: try again later. An answer that is no list (an error
            // page, a reply past any list): the server offers no way to look.
            if (!ok && message == "网络连接错误") {
                self->stopped(kCannotSettle);
                return;
            }
            auto got = ok ? ServerReply::rows(data) : std::nullopt;
            if (!got) return self->looked(std::nullopt);
            for (auto& r : *got) rows.push_back(std::move(r));
            const Config::Lookup& l = self->config_.lookup;
            // A full page may have more behind it, up to the pages looked at.
            if (!l.pageParameter.empty() && got->size() >= std::size_t(kLookupPage)) {
                if (self->lookFor(rows) == Listed::Absent) {
                    if (page >= kLookupPages) return self->looked(std::nullopt);
                    return self->look(page + 1, std::move(rows));
                }
            }
            self->looked(rows);
        });
}

OfficeSubmission::Listed OfficeSubmission::find(const Config::Lookup& lookup, const nlohmann::json& rows,
                                                const std::string& recordText, os::DateFormat::TimePoint sentAt,
                                                os::DateFormat::TimePoint now, int known, nlohmann::json* found) {
    auto sent = ReplyEnvelope::parse(recordText);
    if (!sent || !sent->is_object() || !rows.is_array()) return Listed::Unsure;
    const auto slack = std::chrono::minutes(kStampSlackMinutes);
    int held = 0;
    bool unsure = false;
    for (const auto& row : rows) {
        if (!row.is_object()) continue;
        auto same = [&](const std::pair<std::string, std::string>& f) {
            return ServerReply::text(*sent, f.first) == ServerReply::text(row, f.second);
        };
        if (!std::all_of(lookup.fields.begin(), lookup.fields.end(), same)) continue;
        // It names the record; is it plainly the one sent?
        if (!lookup.pendingKey.empty() && ServerReply::text(row, lookup.pendingKey) == lookup.pendingValue) continue;
        bool plain = true;
        for (const auto& f : lookup.fieldsIfListed)
            if (row.contains(f.second) && !same(f)) plain = false;
        if (!lookup.stampKey.empty()) {
            auto stamp = os::DateFormat::parse(ServerReply::text(row, lookup.stampKey), os::DateFormat::kDateTimeMinutes);
            if (!stamp) plain = false;
            // Stamped to the minute, by the server's clock.
            else if (*stamp + std::chrono::minutes(1) + slack < sentAt || *stamp > now + slack)
                continue;
        }
        if (!plain) {
            unsure = true;
            continue;
        }
        if (++held > known && found) *found = row;
    }
    if (held > known) return Listed::Held;
    return unsure ? Listed::Unsure : Listed::Absent;
}

OfficeSubmission::Listed OfficeSubmission::lookFor(const nlohmann::json& rows, nlohmann::json* row) const {
    const bool photo = photoUnsettled_;
    const std::string& text = photo ? acceptedText_ : sending_;
    // Rows like it that this app already saw taken are not it (for a photo,
    // the record's own taking is among them and is the one looked for).
    int known = timesTaken(config_, text) - (photo ? 1 : 0);
    return find(config_.lookup, rows, text, photo ? acceptedAt_ : sentAt_, os::DateFormat::now(), std::max(known, 0),
                row);
}

void OfficeSubmission::looked(const std::optional<nlohmann::json>& rows) {
    const bool photo = photoUnsettled_;
    const std::string& text = photo ? acceptedText_ : sending_;
    nlohmann::json row;
    auto listed = rows ? lookFor(*rows, &row) : Listed::Unsure;
    if (!photo) {
        if (listed == Listed::Unsure) return ask(kAskRecord);
        if (listed == Listed::Absent) return sendRecord();
        // There: taken, as if its answer had come.
        noteTaken(config_, text);
        unsettled_.reset();
        recordAccepted(config_.lookup.idKey.empty()
                           ? std::string()
                           : withIdRule(ServerReply::id(row, config_.lookup.idKey), config_.idRule));
        return;
    }
    // The photo: among the photos the record's row lists, one more like it
    // than those already taken.
    if (listed == Listed::Held && !config_.lookup.idKey.empty()) {
        std::string id = withIdRule(ServerReply::id(row, config_.lookup.idKey), config_.idRule);
        if (!id.empty() && id != commitID_) listed = Listed::Unsure;
    }
    if (listed != Listed::Held || !photos_ || photos_->slots().empty()) return ask(kAskPhoto);
    std::string key = photoKey(*photos_->slots().front());
    auto items = NetPhotos::items(row, config_.lookup.photos, config_.lookup.photoSeparator);
    auto listedLike = std::count_if(items.begin(), items.end(),
                                    [&](const NetPhotos::Item& i) { return i.time + '\n' + i.description == key; });
    auto takenLike = std::count(photosTaken_.begin(), photosTaken_.end(), key);
    if (listedLike > takenLike) return httpConmiteSucess(nullptr);
    photoUnsettled_ = false;
    sendPhoto();
}

void OfficeSubmission::ask(const char* question) {
    ScreenSession::stopBusy();
    auto alert = std::make_shared<ui::AlertView>(kAskTitle, question, this, "取消", std::vector<std::string>{kAskSend});
    alert_ = alert;
    alert->show();
}

void OfficeSubmission::clickedButtonAtIndex(ui::AlertView*, int buttonIndex) {
    if (buttonIndex != 1) return;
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
    _network.reset();  // dropping the upload helper cancels its upload
    photos_ = nullptr;
    recordText = nullptr;
    done = nullptr;
    changed = nullptr;
    // An open question goes unanswered: it is nobody's any more.
    if (auto alert = alert_.lock()) alert->setDelegate(nullptr);
}

void OfficeSubmission::finish() {
    ScreenSession::stopBusy();
    ScreenSession::toast(config_.doneToast);
    isCommitDataFinish_ = false;
    commitID_.clear();
    photoUnsettled_ = false;
    tell();
    if (done) done();
}
