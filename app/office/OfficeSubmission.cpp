#include "office/OfficeSubmission.h"

#include <algorithm>

#include "Common/BNetworkHelper.h"
#include "Common/HttpNetWork.h"
#include "Common/ImageUploadInfo.h"
#include "Common/NetworkHelper.h"
#include "Model/StaticModel.h"
#include "controls/CCImagePickerView.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "kit/PhotoArea.h"

OfficeSubmission::Config OfficeSubmission::Config::serviceApply() {
    Config c;
    c.path = "port/myoffice/applyOnline";
    c.parameter = "Putstatusre";
    c.refusedShowsMessage = true;
    c.photoType = ImageUploadInfo::kServiceApply;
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
    return c;
}

OfficeSubmission::Config OfficeSubmission::Config::attendance() {
    Config c;
    c.path = "port/AttendancePut";
    c.parameter = "Status";
    c.refusedShowsMessage = true;
    c.photoType = ImageUploadInfo::kAttendance;
    return c;
}

OfficeSubmission::Config OfficeSubmission::Config::notification() {
    Config c;
    c.path = "port/myoffice/OnlineNotification";
    c.parameter = "PutData";
    c.timeout = 30;
    c.idRule = IdRule::Unused;
    c.refusedToast = "提交失败";
    c.failedToast = "提交失败";
    return c;
}

OfficeSubmission::Config OfficeSubmission::Config::evaluation() {
    Config c;
    c.path = "port/myoffice/applyHisPut";
    c.parameter = "Status";
    c.idRule = IdRule::Unused;
    c.failedToast = "";
    return c;
}

std::shared_ptr<OfficeSubmission> OfficeSubmission::create(Config config) {
    return std::shared_ptr<OfficeSubmission>(new OfficeSubmission(std::move(config)));
}

void OfficeSubmission::commitData() {
    if (isCommitDataFinish_)
        sendPhoto();
    else
        sendRecord();
}

void OfficeSubmission::sendRecord() {
    if (!config_.formShowsBusy) ScreenSession::startBusy(config_.busyText);
    std::string text = recordText ? recordText() : std::string("{}");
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
    if (!ok) return recordRefused(config_.failedToast.empty() ? message : config_.failedToast);
    auto reply = ServerReply::object(data);
    if (!reply || !ReplyEnvelope::succeeded(*reply)) {
        std::string said = reply && config_.refusedShowsMessage ? ServerReply::text(*reply, "returnMsg") : "";
        return recordRefused(said.empty() ? config_.refusedToast : said);
    }
    recordAccepted(*reply);
}

void OfficeSubmission::receiveData(const nlohmann::json& data, bool isSuccess, bool, const std::string&) {
    // The helper has read the envelope: anything but "returnCode" "0" fails.
    if (!isSuccess || !data.is_object()) return recordRefused(config_.refusedToast);
    recordAccepted(data);
}

void OfficeSubmission::recordRefused(const std::string& toast) {
    ScreenSession::stopBusy();
    ScreenSession::toast(toast);
}

void OfficeSubmission::recordAccepted(const nlohmann::json& reply) {
    if (config_.photoType.empty()) {
        finish();
        return;
    }
    std::string id = ServerReply::id(reply, "id");
    if (config_.idRule == IdRule::NoSpaces) id.erase(std::remove(id.begin(), id.end(), ' '), id.end());
    if (id.empty()) {
        // Photos need the record's id: without one the record counts as refused.
        std::string said = config_.refusedShowsMessage ? ServerReply::text(reply, "returnMsg") : "";
        return recordRefused(said.empty() ? config_.refusedToast : said);
    }
    commitID_ = id;
    isCommitDataFinish_ = true;
    commitData();
}

void OfficeSubmission::sendPhoto() {
    if (!config_.formShowsBusy) ScreenSession::startBusy(config_.busyText);
    if (!photos_ || photos_->slots().empty()) {
        finish();
        return;
    }
    const CCImagePickerView& slot = *photos_->slots().front();
    ImageUploadInfo info{photos_->uploadDescription(slot), photos_->timeOf(slot), config_.photoType, commitID_};
    if (!_network) {
        _network = HttpNetWork::create();
        _network->setHttpdelegate(shared_from_this());
    }
    _network->submit(ImageUploadInfo::formA(info.json()), photos_->pictureOf(slot), std::nullopt, 1.0f);
}

void OfficeSubmission::httpConmiteSucess(const nlohmann::json&) {
    if (photos_) photos_->removeFirst();
    commitData();
}

void OfficeSubmission::httpConmiteFail(const nlohmann::json&) {
    ScreenSession::stopBusy();
    ScreenSession::toast(config_.photoFailedToast);
}

void OfficeSubmission::cancel() {
    if (_networkHelper) _networkHelper->cancel();
    _networkHelper.reset();
    if (_templateHelper) _templateHelper->cancel();
    _templateHelper.reset();
    _network.reset();  // dropping the upload helper cancels its upload
    photos_ = nullptr;
    recordText = nullptr;
    done = nullptr;
}

void OfficeSubmission::finish() {
    ScreenSession::stopBusy();
    ScreenSession::toast(config_.doneToast);
    isCommitDataFinish_ = false;
    if (done) done();
}
