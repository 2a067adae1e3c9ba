#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/HttpConmiteDelegate.h"
#include "Common/SendOutcome.h"
#include "Common/RecordText.h"
#include "supervision/SuperiseTask.h"
#include "supervision/SuperviseOffline.h"

class BNetworkHelper;
class HttpNetWork;

// Submits one task the store holds: the result record first, then its photos
// last one first. A record whose send got no answer that could be read is
// sent again unchanged before anything else; "already have it" is the answer
// to a record only when an earlier send of that very record went unanswered. Every step the server accepted is noted in the store before
// the next begins, so a submission cut short (no network, the app killed)
// goes on later with only what is pending; the server may see a step twice
// (the same TaskId, the same photo bytes) but the device never loses one.
// The row and its photo files go only once the last photo is accepted.
// A photo whose file is gone stops it, before the record goes when it can:
// never a success while the record names a photo the server will not get.
// A refused photo is retried a bounded number of times, paced on the run
// loop's clock; then the submission ends with the row and the photos kept.
// A photo whose outcome is unknown (no answer, none that can be read) is
// not sent again by itself: the submission ends with it kept, and the
// person's next 提交 sends it, told it may already be there.
class SuperiseUpload : public HttpConmiteDelegate, public std::enable_shared_from_this<SuperiseUpload> {
public:
    enum class Step {
        RecordAnswered,  // the server accepted the result record
        RecordNoted,     // ... and the store knows it
        PhotoAnswered,   // the server accepted a photo
        PhotoNoted,      // ... and the store knows it
        FileDeleted,     // ... and its file is gone
        Finished,        // the row is gone
    };
    // The members of the result record the row does not hold.
    struct Extras {
        std::string WorkType;
        std::string orgid;
        std::string IDcode;
    };
    using StepReport = std::function<void(Step step, int photosLeft)>;
    using Notice = std::function<void(const std::string& message)>;
    using Ended = std::function<void(bool ok, const std::string& message)>;

    static constexpr const char* kCommitted = "提交成功";
    static constexpr const char* kRecordRefused = "提交数据失败";
    static constexpr const char* kPhotoRetry = "提交图片失败,继续尝试";
    static constexpr const char* kPhotosKept = "图片提交失败，已保存到本地，请稍后重新提交";
    static constexpr const char* kNoTask = "任务不存在";
    // The server kept an earlier send of the record and ignored this changed one.
    static constexpr const char* kChangeIgnored = "服务器已有此任务先前提交的结果，本次修改未被接受";
    // No answer that could be read came: the server may hold the record, so
    // the next send is that record unchanged. Why: no answer came (a
    // time-out, a reset), or one came that is no reply (a page, cut JSON,
    // JSON without the envelope). One clause a line: the toast is narrow.
    static std::string outcomeUnknown(bool answered);
    // A photo whose outcome is unknown: kept, not sent again by itself.
    static std::string photoUnknown(bool answered);
    static constexpr double kRecordTimeout = 40.0;
    // A photo whose file is gone (0-based, in the form's order). Before the
    // record goes the person may delete it or take it again; once the
    // record names it, it can never follow and the task can only be given up.
    static std::string missingPhoto(int index, bool recordNamesIt);

    static std::shared_ptr<SuperiseUpload> create(std::shared_ptr<SuperviseOffline> store, std::string taskId);
    ~SuperiseUpload() override;

    void setExtras(Extras extras) { extras_ = std::move(extras); }
    void setStepReport(StepReport report) { stepReport_ = std::move(report); }
    void setNotice(Notice notice) { notice_ = std::move(notice); }
    // Attempts per photo (at least 1) and the pause between them, in seconds.
    void setRetry(int attempts, double pause);

    // Sends what is pending; `ended` runs once, on the run loop.
    void start(Ended ended);
    bool running() const { return running_; }

    // The result record of a stored row, in the order the server reads it.
    static RecordText::Members resultRecord(const SuperiseTask& row, const Extras& extras);

    void httpConmiteSucess(const nlohmann::json& reply) override;
    void httpConmiteFail(const nlohmann::json& reply) override;

private:
    SuperiseUpload(std::shared_ptr<SuperviseOffline> store, std::string taskId);
    void sendRecord();
    void recordReplied(const SendOutcome& outcome);
    void next();
    void sendPhoto();
    void finish();
    void end(bool ok, const std::string& message);
    void report(Step step);
    void release();

    std::shared_ptr<SuperviseOffline> store_;
    std::string taskId_;
    Extras extras_;
    StepReport stepReport_;
    Notice notice_;
    Ended ended_;
    int maxAttempts_ = 3;
    double retryPause_ = 3.0;

    SuperiseTask row_;
    std::string sentText_;  // the record of the send under way
    std::vector<std::string> paths_, times_, descriptions_;
    SuperviseOffline::UploadState state_;
    int attempts_ = 0;
    bool running_ = false;
    std::shared_ptr<BNetworkHelper> recordHelper_;
    std::shared_ptr<HttpNetWork> photoHelper_;
};
