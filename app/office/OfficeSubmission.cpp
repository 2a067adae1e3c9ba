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
#include "Model/StaticModel.h"
#include "controls/CCImagePickerView.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "kit/PhotoArea.h"
#include "os/RunLoop.h"
#include "ui/AlertView.h"
#include "ui/Image.h"

namespace {

// The records this app saw taken, by account, form and record text (kept
// on the device): a list row like one of them is that one, not a later send
// of the same text.
int timesTaken(const OfficeSubmission::Config& config, const std::string& text) {
    return OfficeUnsettledStore::timesTaken(ScreenSession::account(), config.keptAs, text);
}

void noteTaken(const OfficeSubmission::Config& config, const std::string& text) {
    OfficeUnsettledStore::noteTaken(ScreenSession::account(), config.keptAs, text);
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
    c.lookup.fields = {{"Type", "ApplyType"}, {"Title", "Title"}, {"Applytime", "Applytime"}, {"Applyuser", "Applyuser"}};
    c.lookup.fieldsIfListed = {{"Faultlocation", "Faultlocation"}, {"SystemType", "SystemType"},
                               {"SystemName", "DeviceName"},       {"Description", "Description"},
                               {"Priority", "Priority"},           {"Time", "Time"},
                               {"Contact", "Contact"},             {"Telno", "Telno"}};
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
    c.lookup.photos = {"PicUrl", "PicTime", "PicDescription"};
    c.keptAs = "attendance";
    return c;
}

OfficeSubmission::Config OfficeSubmission::Config::notification() {
    Config c;
    c.path = "port/myoffice/OnlineNotification";
    c.parameter = "PutData";
    c.timeout = 30;
    c.idRule = IdRule::Unused;
    c.refusedToast = "提交失败";
    // The sent notifications, newest first, today's ("search" "0") by pages.
    // The server stamps the time of each by its own clock, which says
    // nothing of this send.
    c.lookup.path = "port/myoffice/notificationRecord";
    c.lookup.parameters = {{"search", "0"}};
    c.lookup.pageParameter = "page";
    c.lookup.fields = {{"title", "title"}, {"content", "content"}, {"type", "type"}};
    c.lookup.fieldsIfListed = {{"rolenames", "rolenames"}, {"orgnames", "orgnames"}};
    c.lookup.idKey = "";
    c.keptAs = "notification";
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
    kept_.emplace(ScreenSession::account(), form);
    auto record = kept_->load();
    if (!record || unsettled_ || isCommitDataFinish_) return;
    // Sent before (by an earlier screen or run): its answer never read, or
    // the record taken and photos left.
    sending_ = record->text;
    sentAt_ = record->sentAt;
    known_ = record->known;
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
        kept_->save(std::nullopt);
        return;
    }
    OfficeUnsettledStore::Record r;
    r.text = unsettled_ ? *unsettled_ : acceptedText_;
    r.sentAt = sentAt_;
    r.known = known_;
    r.taken = !unsettled_;
    r.id = commitID_;
    r.photos = keptPhotos_;
    r.photosTaken = photosTaken_;
    r.photoUnsettled = photoUnsettled_ || photoOut;
    kept_->save(r);
}

std::string OfficeSubmission::keptMember(const std::string& key) const {
    auto sent = unsettled_ ? ReplyEnvelope::parse(*unsettled_) : std::nullopt;
    return sent ? ServerReply::text(*sent, key) : std::string();
}

void OfficeSubmission::setUnsettled(std::optional<std::string> text) { unsettled_ = std::move(text); }

bool OfficeSubmission::askBeforeLeaving(std::function<void()> leave) {
    // Photos left of a record taken (with the id they go with): they stay
    // kept for the form opened again, or the person gives them up.
    const bool photosLeft = !unsettled_ && isCommitDataFinish_ && !commitID_.empty() && hasPhotos();
    if (!unsettled_ && !photosLeft) return false;
    leave_ = std::move(leave);
    std::vector<std::string> choices{SettleTexts::kLeave};
    if (photosLeft) choices.push_back(SettleTexts::kGiveUpPhotos);
    auto alert = std::make_shared<ui::AlertView>(SettleTexts::kAskTitle,
                                                 photosLeft ? SettleTexts::kLeavePhotosAsk : SettleTexts::kLeaveAsk,
                                                 this, SettleTexts::kCancel, std::move(choices));
    alert->setTag(kLeaveAlert);
    alert_ = alert;
    alert->show();
    return true;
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
    saveKept();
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
    if (!unsettled_) {
        sentAt_ = os::DateFormat::now();
        known_ = timesTaken(config_, text);
        // Kept before it goes, with its photos: should the app stop before
        // the answer, the next run settles it first.
        if (!keepPhotos()) return;
        if (kept_) {
            OfficeUnsettledStore::Record r;
            r.text = text;
            r.sentAt = sentAt_;
            r.known = known_;
            r.photos = keptPhotos_;
            kept_->save(r);
        }
    }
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
    recordAnswered(reply, reply && config_.refusedShowsMessage ? ServerReply::text(*reply, "returnMsg") : "",
                   ok || message != "网络连接错误");
}

void OfficeSubmission::receiveData(const nlohmann::json& data, bool isSuccess, bool, const std::string& message) {
    // The helper has read the envelope; what it could not read comes as null.
    if (isSuccess && data.is_object()) return recordAnswered(data, "", true);
    recordAnswered(data.is_object() ? std::optional<nlohmann::json>(data) : std::nullopt, "",
                   message != "网络链接错误");
}

void OfficeSubmission::recordAnswered(const std::optional<nlohmann::json>& reply, const std::string& refusal,
                                      bool answered) {
    switch (ReplyEnvelope::outcome(reply ? *reply : nlohmann::json())) {
    case ReplyEnvelope::Outcome::Unknown:
        return recordUnknown(answered);
    case ReplyEnvelope::Outcome::Refused:
        // A plain no: the server holds nothing, the form is the user's again.
        setUnsettled(std::nullopt);
        saveKept();
        recordRefused(refusal.empty() ? config_.refusedToast : refusal);
        tell();
        return;
    case ReplyEnvelope::Outcome::Taken:
        break;
    }
    // Taken, even without the id its photos need: the server holds it, and
    // the photos, which would belong to no record, stay on the locked form.
    noteTaken(config_, sending_);
    setUnsettled(std::nullopt);
    recordAccepted(withIdRule(ServerReply::id(*reply, "id"), config_.idRule));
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

void OfficeSubmission::httpConmiteFail(const nlohmann::json& reply) {
    // No answer, or one that says neither yes nor no: the photo may be there.
    if (photos_ && !photos_->slots().empty() && ReplyEnvelope::outcome(reply) == ReplyEnvelope::Outcome::Unknown)
        return photoUnknown();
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
    if (lookupUrl().empty()) return ask(photoUnsettled_ ? kAskPhoto : SettleTexts::kListUnreadable);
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
            // page, a reply past any list): the list cannot tell.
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
                // Past the pages looked at, what was read stands.
                if (self->lookFor(rows) == Listed::Absent && page < kLookupPages)
                    return self->look(page + 1, std::move(rows));
            }
            self->looked(rows);
        });
}

OfficeSubmission::Listed OfficeSubmission::find(const Config::Lookup& lookup, const nlohmann::json& rows,
                                                const std::string& recordText, int known, nlohmann::json* found) {
    auto sent = ReplyEnvelope::parse(recordText);
    if (!sent || !sent->is_object() || !rows.is_array()) return Listed::Unsure;
    auto agree = [&](const nlohmann::json& row, const std::pair<std::string, std::string>& f) {
        return SameMeaning::compare(ServerReply::text(*sent, f.first), ServerReply::text(row, f.second));
    };
    using A = SameMeaning::Agreement;
    int held = 0;
    bool unsure = false;
    for (const auto& row : rows) {
        if (!row.is_object()) continue;
        A names = A::Same;
        for (const auto& f : lookup.fields) names = SameMeaning::both(names, agree(row, f));
        if (names == A::Differs) continue;
        if (!lookup.pendingKey.empty() && ServerReply::text(row, lookup.pendingKey) == lookup.pendingValue) continue;
        // It names the record; is it plainly the one sent?
        bool plain = names == A::Same;
        for (const auto& f : lookup.fieldsIfListed)
            if (row.contains(f.second) && agree(row, f) != A::Same) plain = false;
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
    int known = photo ? timesTaken(config_, text) - 1 : std::max(known_, timesTaken(config_, text));
    return find(config_.lookup, rows, text, std::max(known, 0), row);
}

void OfficeSubmission::looked(const std::optional<nlohmann::json>& rows) {
    const bool photo = photoUnsettled_;
    nlohmann::json row;
    auto listed = rows ? lookFor(*rows, &row) : Listed::Unsure;
    if (!photo) {
        if (!rows) return ask(SettleTexts::kListUnreadable);
        return lookedForRecord(listed, row);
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

void OfficeSubmission::lookedForRecord(Listed listed, const nlohmann::json& row) {
    // Not plainly there: it may be there all the same (stored late, or
    // kept otherwise), so only the user may send it again.
    if (listed == Listed::Unsure) return ask(SettleTexts::kListMaybe);
    if (listed == Listed::Absent) return ask(SettleTexts::kListLacks);
    // There: taken, as if its answer had come.
    noteTaken(config_, sending_);
    setUnsettled(std::nullopt);
    recordAccepted(config_.lookup.idKey.empty()
                       ? std::string()
                       : withIdRule(ServerReply::id(row, config_.lookup.idKey), config_.idRule));
}

void OfficeSubmission::ask(const char* question) {
    ScreenSession::stopBusy();
    auto alert = std::make_shared<ui::AlertView>(SettleTexts::kAskTitle, question, this, SettleTexts::kCancel,
                                                 std::vector<std::string>{SettleTexts::kSendAnyway});
    alert_ = alert;
    alert->show();
}

void OfficeSubmission::clickedButtonAtIndex(ui::AlertView* alertView, int buttonIndex) {
    if (alertView && alertView->tag() == kLeaveAlert) {
        auto leave = std::move(leave_);
        leave_ = nullptr;
        if (buttonIndex == 2) reset();  // the photos given up: the form starts afresh
        if (buttonIndex >= 1 && leave) leave();
        return;
    }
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
    leave_ = nullptr;
    // An open question goes unanswered: it is nobody's any more.
    if (auto alert = alert_.lock()) alert->setDelegate(nullptr);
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
