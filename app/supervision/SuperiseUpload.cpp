#include "supervision/SuperiseUpload.h"

#include <cstdio>

#include "Common/BNetworkHelper.h"
#include "Common/HttpNetWork.h"
#include "Common/ImageUploadInfo.h"
#include "Common/SettleTexts.h"
#include "Model/StaticModel.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/RunLoop.h"
#include "supervision/SuperisePhotoFiles.h"
#include "ui/Image.h"

namespace {
const std::string& at(const std::vector<std::string>& v, int i) {
    static const std::string empty;
    return i >= 0 && i < static_cast<int>(v.size()) ? v[i] : empty;
}
}  // namespace

std::shared_ptr<SuperiseUpload> SuperiseUpload::create(std::shared_ptr<SuperviseOffline> store, std::string taskId) {
    return std::shared_ptr<SuperiseUpload>(new SuperiseUpload(std::move(store), std::move(taskId)));
}

SuperiseUpload::SuperiseUpload(std::shared_ptr<SuperviseOffline> store, std::string taskId)
    : store_(std::move(store)), taskId_(std::move(taskId)) {}

SuperiseUpload::~SuperiseUpload() {
    if (recordHelper_) recordHelper_->cancel();
}

void SuperiseUpload::setRetry(int attempts, double pause) {
    maxAttempts_ = attempts < 1 ? 1 : attempts;
    retryPause_ = pause < 0 ? 0 : pause;
}

RecordText::Members SuperiseUpload::resultRecord(const SuperiseTask& row, const Extras& extras) {
    return {
        {"TaskId", row.get("TaskId")},
        {"Jieguo", row.get("InspectionResults")},
        {"Qixian", row.get("EditText_time")},
        {"Chuli", row.get("Chuli")},
        {"Zhaopian", ""},
        {"Contact", row.get("Content")},
        {"Name", row.get("UserName")},
        {"ImageDescription", row.get("ImageDescription")},
        {"Imagetime", row.get("Imagetime")},
        {"Dangchang", row.get("Dangchang")},
        {"Qixian2", row.get("Qixian2")},
        {"Zhongda", row.get("Zhongda")},
        {"Fucha", row.get("Fucha")},
        {"Yijian", row.get("Yijian")},
        {"Chufa", row.get("Chufa")},
        {"EditText_num", row.get("EditText_num")},
        {"EditText_time", row.get("EditText_time")},
        {"Qita", row.get("Qita")},
        {"IDcode", extras.IDcode},
        {"WorkType", extras.WorkType},
        {"CheckType", row.get("CheckType")},
        {"orgid", extras.orgid},
    };
}

std::string SuperiseUpload::outcomeUnknown(bool answered) {
    return std::string(answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) + "，\n提交结果未知，\n请再次提交";
}

std::string SuperiseUpload::photoUnknown(bool answered) {
    return std::string(answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) +
           "，\n图片上传结果未知，\n可能已送达服务器；\n图片已保存到本地，\n再次提交将重新上传";
}

std::string SuperiseUpload::missingPhoto(int index, bool recordNamesIt) {
    // One clause a line: the toast is narrow.
    std::string which = "第" + std::to_string(index + 1) + "张照片\n文件已丢失，\n";
    return which + (recordNamesIt ? "已提交的结果列有它，\n无法补传；\n可点“放弃提交”\n结束本任务"
                                  : "请删除此照片\n或重新拍照");
}

void SuperiseUpload::start(Ended ended) {
    if (running_) return;
    ended_ = std::move(ended);
    running_ = true;
    attempts_ = 0;
    row_ = store_->selectById(taskId_);
    if (row_.empty()) {
        end(false, store_->lastError().empty() ? kNoTask : store_->lastError());
        return;
    }
    paths_ = SuperisePhotoFiles::splitList(row_.get("LxImageUrl"));
    times_ = SuperisePhotoFiles::splitList(row_.get("Imagetime"));
    descriptions_ = SuperisePhotoFiles::splitList(row_.get("ImageDescription"));
    auto noted = store_->uploadState(taskId_);
    if (noted) {
        state_ = *noted;
        if (state_.photosLeft > static_cast<int>(paths_.size())) state_.photosLeft = static_cast<int>(paths_.size());
        // Files of photos the server already holds, left by a stop between the
        // note and the delete.
        for (int i = state_.photosLeft; i < static_cast<int>(paths_.size()); ++i) SuperisePhotoFiles::discard(paths_[i]);
    } else {
        state_ = {false, static_cast<int>(paths_.size())};
    }
    // A record not yet sent names no photo that cannot follow it. (One whose
    // answer never came goes again unchanged: the server may hold it.)
    if (!state_.accepted && !store_->unsettledRecord(taskId_)) {
        for (int i = 0; i < static_cast<int>(paths_.size()); ++i)
            if (!SuperisePhotoFiles::readable(paths_[i])) {
                end(false, missingPhoto(i, false));
                return;
            }
    }
    if (state_.accepted) next();
    else sendRecord();
}

void SuperiseUpload::sendRecord() {
    if (recordHelper_) recordHelper_->cancel();
    recordHelper_ = BNetworkHelper::create();
    // A send whose answer never came goes again as it was: the server may hold it.
    std::optional<std::string> unsettled = store_->unsettledRecord(taskId_);
    if (!unsettled && !store_->lastError().empty()) {
        end(false, store_->lastError());
        return;
    }
    std::string text = unsettled ? *unsettled : RecordText::json(resultRecord(row_, extras_));
    std::printf("%s\n", text.c_str());
    // Noted before it goes: killed before the answer, the app sends it again.
    if (!store_->noteSending(taskId_, text)) {
        end(false, store_->lastError());
        return;
    }
    sentText_ = text;
    auto self = shared_from_this();
    recordHelper_->postChangeWithUrl(ScreenSession::url("port/mytask/onlinework/?Committee=", {}), text,
                                     kRecordTimeout, [self](const SendOutcome& outcome) { self->recordReplied(outcome); });
}

void SuperiseUpload::recordReplied(const SendOutcome& outcome) {
    // The helper must outlive its own completion: let it go afterwards.
    os::RunLoop::main().post([helper = recordHelper_] {});
    recordHelper_.reset();
    std::printf("%s\n", outcome.reply.is_null() ? "" : outcome.reply.dump().c_str());
    // No answer that can be read (none, a gateway's, no envelope): the send stays unsettled.
    if (outcome.unknown()) {
        end(false, outcomeUnknown(outcome.answered));
        return;
    }
    auto settle = [this](const char* message) {
        end(false, store_->noteAnswered(taskId_, sentText_) ? message : store_->lastError());
    };
    if (outcome.refused()) {
        settle(kRecordRefused);
        return;
    }
    // "Already have it": the server holds an earlier send. It is this record
    // only when a send of this very record went unanswered.
    if (ServerReply::ignored(outcome.reply) && !store_->mayBeHeld(taskId_, sentText_)) {
        settle(kChangeIgnored);
        return;
    }
    report(Step::RecordAnswered);
    state_.accepted = true;
    if (!store_->setUploadState(taskId_, state_)) {
        end(false, store_->lastError());
        return;
    }
    report(Step::RecordNoted);
    next();
}

void SuperiseUpload::next() {
    if (!running_) return;
    attempts_ = 0;
    if (state_.photosLeft > 0) sendPhoto();
    else finish();
}

void SuperiseUpload::sendPhoto() {
    int k = state_.photosLeft - 1;
    ++attempts_;
    ImageUploadInfo info{at(descriptions_, k), at(times_, k), ImageUploadInfo::kInspection, taskId_};
    // The photo as its slot showed it, at quality 1.0, not the small file kept for the form.
    auto image = SuperisePhotoFiles::uploadImage(paths_[k]);
    // The record the server holds names it, and it is gone: the submission
    // stops here with the row kept, never as a success.
    if (!image) {
        std::fprintf(stderr, "photo [%s] is missing\n", paths_[k].c_str());
        end(false, missingPhoto(k, true));
        return;
    }
    release();
    photoHelper_ = HttpNetWork::create();
    photoHelper_->setHttpdelegate(shared_from_this());
    photoHelper_->submit(ImageUploadInfo::formB(info.json()), image, std::nullopt, 1.0);
}

void SuperiseUpload::httpConmiteSucess(const nlohmann::json&) {
    if (!running_) return;
    report(Step::PhotoAnswered);
    int k = state_.photosLeft - 1;
    --state_.photosLeft;
    if (!store_->setUploadState(taskId_, state_)) {
        end(false, store_->lastError());
        return;
    }
    report(Step::PhotoNoted);
    SuperisePhotoFiles::deleteFile(paths_[k]);
    report(Step::FileDeleted);
    next();
}

void SuperiseUpload::httpConmiteFail(const nlohmann::json&) {
    if (!running_) return;
    // The server may hold it: it goes again only on the person's word.
    if (const SendOutcome outcome = photoHelper_ ? photoHelper_->outcome() : SendOutcome::noAnswer(); outcome.unknown()) {
        end(false, photoUnknown(outcome.answered));
        return;
    }
    if (attempts_ >= maxAttempts_) {
        end(false, kPhotosKept);
        return;
    }
    if (notice_) notice_(kPhotoRetry);
    std::weak_ptr<SuperiseUpload> weak = shared_from_this();
    os::RunLoop::main().after(retryPause_, [weak] {
        if (auto self = weak.lock(); self && self->running_) self->sendPhoto();
    });
}

void SuperiseUpload::finish() {
    if (!store_->deleteById(taskId_)) {
        end(false, store_->lastError());
        return;
    }
    report(Step::Finished);
    end(true, kCommitted);
}

void SuperiseUpload::end(bool ok, const std::string& message) {
    running_ = false;
    release();
    Ended ended = std::move(ended_);
    ended_ = nullptr;
    if (ended) ended(ok, message);
}

void SuperiseUpload::release() {
    // A helper may be reporting right now: it goes after its report.
    if (photoHelper_) os::RunLoop::main().post([old = std::move(photoHelper_)] {});
    photoHelper_.reset();
}

void SuperiseUpload::report(Step step) {
    if (stepReport_) stepReport_(step, state_.photosLeft);
}
