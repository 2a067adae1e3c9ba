#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "os/DateFormat.h"
#include <nlohmann/json.hpp>

#include "Model/NoteFile.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/Json.h"
#include "os/Result.h"

// The office record whose answer was lost, kept on the device until it is
// settled, so that a form left or an app stopped meanwhile settles it before
// anything else is sent: in "office-unsettled.json" of the app's documents,
// by account, then by form, rewritten whole and atomically at every change.
class OfficeUnsettledStore {
public:
    struct Record {
        std::string text;                    // the record text exactly as it went
        os::DateFormat::TimePoint sentAt{};  // when it went
        int known = 0;                       // rows like it this app had seen taken before
        bool operator==(const Record&) const = default;
    };

    OfficeUnsettledStore(std::string account, std::string form)
        : account_(std::move(account)), form_(std::move(form)) {}

    // The form's record, if one is kept (nothing when the note cannot be read).
    std::optional<Record> load() const;
    // Keeps the record (nothing: forgets it); the failure when it could not be written.
    os::Status save(const std::optional<Record>& record);

    static std::string notePath();

private:
    std::string account_, form_;
};

inline std::string OfficeUnsettledStore::notePath() { return os::AppHome::documents() + "/office-unsettled.json"; }

inline std::optional<OfficeUnsettledStore::Record> OfficeUnsettledStore::load() const {
    using json = nlohmann::json;
    const json all = NoteFile::read(notePath(), "office note");
    const json& entry = os::Json::value(os::Json::value(all, account_), form_);
    if (!entry.is_object()) return std::nullopt;
    const json& text = os::Json::value(entry, "text");
    const json& sentAt = os::Json::value(entry, "sentAt");
    const json& known = os::Json::value(entry, "known");
    if (!text.is_string()) return std::nullopt;
    Record r;
    r.text = text.get<std::string>();
    if (sentAt.is_number_integer())
        r.sentAt = os::DateFormat::TimePoint(std::chrono::seconds(sentAt.get<std::int64_t>()));
    if (known.is_number_integer()) r.known = std::max(0, known.get<int>());
    return r;
}

inline os::Status OfficeUnsettledStore::save(const std::optional<Record>& record) {
    using json = nlohmann::json;
    json all = NoteFile::read(notePath(), "office note");
    json forms = os::Json::value(all, account_);
    if (!forms.is_object()) forms = json::object();
    if (record) {
        forms[form_] = {{"text", record->text},
                        {"sentAt", std::chrono::duration_cast<std::chrono::seconds>(record->sentAt.time_since_epoch()).count()},
                        {"sentAtText", os::DateFormat::format(record->sentAt, os::DateFormat::kDateTime)},
                        {"known", record->known}};
    } else {
        if (!forms.contains(form_)) return os::succeeded();
        forms.erase(form_);
    }
    return NoteFile::write(notePath(), std::move(all), account_, std::move(forms), "office note");
}
