#pragma once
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
    static constexpr const char* kCancel = "取消";
    static constexpr const char* kSendAnyway = "仍要提交";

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
};
