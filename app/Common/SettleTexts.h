#pragma once
#include <cstddef>
#include <string>

// What a form says once the answer to a record it sent was lost or could not
// be read, and what it asks before the record goes a second time. One set
// for every form that settles a record against the server's list.
struct SettleTexts {
    // Why the outcome is unknown.
    static constexpr const char* kNoAnswer = "未收到服务器答复";
    static constexpr const char* kUnreadableAnswer = "服务器的答复无法识别";

    // The question before a second send: what the list showed.
    static constexpr const char* kAskTitle = "温馨提示";
    static constexpr const char* kListLacks =
        "服务器的记录中没有找到上次提交的记录，但它可能还在处理中。再次提交可能使服务器保存两份相同的记录，仍要提交吗？";
    static constexpr const char* kListMaybe =
        "服务器的记录中有一条与上次提交相近的记录，无法确定就是它。再次提交可能使服务器保存两份相同的记录，仍要提交吗？";
    static constexpr const char* kListUnreadable =
        "服务器返回的记录无法识别，无法确认上次提交是否已送达。再次提交可能使服务器保存两份相同的记录，仍要提交吗？";
    // Rows plainly like it are on the list, but each was there before it went.
    static constexpr const char* kListOnlyBefore =
        "服务器的记录中只有提交前就已存在的相同记录，没有新增的记录，但它可能还在处理中。再次提交可能使服务器保存两份相同的记录，仍要提交吗？";
    // A row plainly like it, where what the list held before it went is not known.
    static constexpr const char* kListBeforeUnknown =
        "服务器的记录中有与上次提交相同的记录，但无法确定它是提交前就已存在的，还是上次提交的。再次提交可能使服务器保存两份相同的记录，仍要提交吗？";
    // More than one row plainly like it new since it went: which is it?
    static constexpr const char* kListSeveralNew =
        "服务器的记录中新增了多条与上次提交相同的记录，无法确定哪一条是上次提交的。再次提交可能使服务器保存两份相同的记录，仍要提交吗？";
    // A row near it, with what the list shows of it where it differs
    // (`shown`, e.g. 申请时间“2026-12-12T10:30:00+08:00”): it may be it.
    static std::string listShows(const std::string& shown) {
        if (shown.empty()) return kListMaybe;
        return "服务器的记录中有一条与上次提交相近的记录，列表中显示为：" + shown +
               "。无法确定就是它。再次提交可能使服务器保存两份相同的记录，仍要提交吗？";
    }
    // A listed text as a question shows it: at most `max` bytes, cut between
    // UTF-8 characters and marked "…" (a server may list anything).
    static std::string shortened(const std::string& text, std::size_t max) {
        if (text.size() <= max) return text;
        std::size_t cut = max;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        return text.substr(0, cut) + "…";
    }
    static constexpr const char* kCancel = "取消";
    static constexpr const char* kSendAnyway = "仍要提交";
    // The way out of a record that cannot be settled: the person takes it as
    // arrived (having looked on the server); nothing is sent, the form is freed.
    static constexpr const char* kTakeAsArrived = "视为已送达";
    static constexpr const char* kTakenAsArrived = "已视为送达，未再次提交";
    // The same, where the record's photos (`names`) cannot go with it: no
    // row is known for them, so taking it as arrived gives them up.
    static std::string takeAsArrivedGivesUp(int photos, const std::string& names) {
        return "\n若选择“视为已送达”，" + std::to_string(photos) + "张图片将不再上传，也不再保留：" + names + "。";
    }
    static std::string takenAsArrivedGaveUp(int photos, const std::string& names) {
        return std::string(kTakenAsArrived) + "；" + std::to_string(photos) + "张图片未上传，已放弃：" + names;
    }
    // Rows plainly like it, but no more than this phone's own records taken
    // of late (one may be listed only now) and those there before.
    static constexpr const char* kListOnlyOwn =
        "服务器的记录中与上次提交相同的记录，都可能是本机先前提交的（服务器可能较晚才列出），没有多出的记录。上次提交可能未送达，也可能还在处理中。再次提交可能使服务器保存两份相同的记录，仍要提交吗？";

    // Leaving a form whose record is unsettled.
    static constexpr const char* kLeaveAsk =
        "上次提交结果未知，记录可能已送达。离开后再次打开此表单时将先核对。确定离开吗？";
    static constexpr const char* kLeave = "离开";
    // The same, where the record could not be kept on the device: no check is promised.
    static constexpr const char* kLeaveUnkeptAsk =
        "上次提交结果未知，记录可能已送达。本机无法保存此记录，离开后将无法核对，再次填写提交可能使服务器保存两份相同的记录。确定离开吗？";
    // Leaving a form whose record was taken with photos still to go: they
    // stay for the form opened again, or are given up.
    static constexpr const char* kLeavePhotosAsk =
        "记录已提交，还有图片未上传。离开后再次打开此表单可继续上传，也可放弃这些图片。";
    static constexpr const char* kLeavePhotosUnkeptAsk =
        "记录已提交，还有图片未上传。本机无法保存这些图片，离开后将无法继续上传。";
    static constexpr const char* kGiveUpPhotos = "放弃图片";
    // Leaving a form whose record was taken without the id its photos need:
    // nothing can send them later, so leaving gives them up.
    static std::string leaveGivesUpPhotos(int photos, const std::string& names) {
        return "记录已提交，但服务器未给出记录编号，" + std::to_string(photos) +
               "张图片无法上传。离开将放弃这些图片：" + names + "。";
    }
};

// The service job report's questions, saying what the job's records show.

struct JobSettleTexts {
    static constexpr const char* kTail = "再次提交可能使服务器保存两份相同的记录，仍要提交吗？";
    // Reports plainly the one sent are listed, but no more than before it went.
    static std::string earlierReports(int listed, int before) {
        if (before < 0)
            return "此作业在服务器上有" + std::to_string(listed) +
                   "份与上次提交相同的作业报告，但提交前未能读取服务器上的作业，无法确定其中是否有上次提交的。" + kTail;
        return "此作业在服务器上有" + std::to_string(listed) + "份与上次提交相同的作业报告，提交前就已有" +
               std::to_string(before) + "份（您或他人先前提交的），提交后没有新增。上次提交可能未送达，也可能还在处理中。" +
               kTail;
    }
    // The job lists reports, none like the one sent: the last as listed.
    static std::string otherReports(int listed, const std::string& start, const std::string& end,
                                    const std::string& user) {
        return "此作业在服务器上列有" + std::to_string(listed) + "份作业报告，没有与上次提交相同的；最近一份的开始时间为“" +
               start + "”、结束时间为“" + end + "”、作业员为“" + user +
               "”。可能是服务器的写法不同，也可能上次提交还在处理中。" + kTail;
    }
    static std::string earlierPhotos(int listed, int before) {
        if (before < 0)
            return "此作业在服务器上有" + std::to_string(listed) +
                   "张与上一张照片相同的照片，但提交前未能读取服务器上的照片，无法确定其中是否有上一张照片。" + kPhotoTail;
        return "此作业在服务器上有" + std::to_string(listed) + "张与上一张照片相同的照片，提交前就已有" +
               std::to_string(before) + "张，提交后没有新增。上一张照片可能未送达，也可能还在处理中。" + kPhotoTail;
    }
    static std::string otherPhotos(int listed, const std::string& time, const std::string& description) {
        return "此作业在服务器上列有" + std::to_string(listed) + "张照片，没有与上一张照片相同的；最近一张的时间为“" + time +
               "”、说明为“" + description + "”。可能是服务器的写法不同，也可能上一张照片还在处理中。" + kPhotoTail;
    }
    // The first photo's kept file is gone: it cannot go (again).
    // The job lists do not list the job's reports (or do not list the job):
    // what the server holds of it cannot be read.
    static constexpr const char* kReportsUnlisted =
        "服务器的作业列表未列出此作业的作业报告，无法确认上次提交是否已送达。您可在服务器上查看后选择“视为已送达”。再次提交可能使服务器保存两份相同的作业报告，仍要提交吗？";
    // The job shows in both the open and the finished list (or twice in one):
    // its reports cannot be counted once.
    static constexpr const char* kJobListedTwice =
        "服务器的作业列表中此作业出现了不止一次（可能在核对时由未完成转为已完成），无法确认上次提交是否已送达。您可在服务器上查看后选择“视为已送达”。再次提交可能使服务器保存两份相同的作业报告，仍要提交吗？";
    static constexpr const char* kPhotoJobListedTwice =
        "作业报告已送达服务器，但服务器的作业列表中此作业出现了不止一次（可能在核对时由未完成转为已完成），无法确认上一张照片是否已送达。再次提交可能使服务器保存两张相同的照片，仍要提交吗？";
    static constexpr const char* kPhotoTail = "再次提交可能使服务器保存两张相同的照片，仍要提交吗？";
    // The report is the server's; the last photo's answer was lost.
    static constexpr const char* kPhotoLacks =
        "作业报告已送达服务器，但服务器列出的此作业的照片中没有找到上一张照片，它可能还在处理中。再次提交可能使服务器保存两张相同的照片，仍要提交吗？";
    static constexpr const char* kPhotosUnlisted =
        "作业报告已送达服务器，但服务器的作业列表未列出此作业的照片，无法确认上一张照片是否已送达。再次提交可能使服务器保存两张相同的照片，仍要提交吗？";
    static constexpr const char* kPhotoSeveralNew =
        "作业报告已送达服务器；服务器列出的此作业的照片中新增了多张与上一张照片相同的照片，无法确定哪一张是上一张照片。再次提交可能使服务器保存两张相同的照片，仍要提交吗？";
    // A photo near the last one: what the list shows of it.
    static std::string photoShows(const std::string& time, const std::string& description) {
        return "作业报告已送达服务器；服务器列出的此作业的照片中有一张与上一张照片相近，列表中显示为：时间“" + time +
               "”，说明“" + description + "”。无法确定就是它。" + kPhotoTail;
    }
    // A report near the one sent: what the list shows of it.
    static std::string reportShows(const std::string& start, const std::string& end, const std::string& user) {
        return "此作业在服务器上有一份与上次提交相近的作业报告，列表中显示为：开始时间“" + start + "”、结束时间“" + end +
               "”、作业员为“" + user + "”。无法确定就是它。" + kTail;
    }
    static constexpr const char* kPhotoFileGone =
        "下一张照片的文件已不在本机，无法提交。作业报告已送达服务器，不受影响。放弃这张照片吗？";
    static constexpr const char* kPhotoFileGoneMayHaveArrived =
        "上一张照片的提交结果未知，可能已送达；它的文件已不在本机，无法再次提交。作业报告已送达服务器，不受影响。放弃这张照片吗？";
    // Leaving with photos still to go: kept for the form opened again, or given up.
    static constexpr const char* kLeaveKept = "离开后再次打开此表单可继续提交，也可放弃这些照片（作业报告不受影响）。";
    static constexpr const char* kLeaveNotKept = "本机未能保存这些照片，离开后将无法继续提交。";
    static constexpr const char* kPhotosGivenUp = "已放弃未提交的照片";
};
