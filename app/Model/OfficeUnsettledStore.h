#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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
// The form's photos stay with it (their pictures as files of their own) until
// they too are the server's. With it, what the form's record list held of
// rows like it before it went, so that only a row new since then settles it,
// from one run to the next.
class OfficeUnsettledStore {
public:
    struct Photo {
        std::string path, time, description;  // the picture's file, and what goes with it
        bool operator==(const Photo&) const = default;
    };
    struct Record {
        std::string text;                    // the record text exactly as it went
        os::DateFormat::TimePoint sentAt{};  // when it went
        // The rows like it the list held before it went (their identities,
        // OfficeSubmission::identity); nothing: not known.
        std::optional<std::vector<std::string>> before;
        bool taken = false;                  // the server holds the record; photos are left
        std::string id;                      // the id the server gave it (when taken)
        std::vector<Photo> photos;           // the photos still to go, in order
        std::vector<std::string> photosTaken;  // "time\ndescription" of those the server took
        bool photoUnsettled = false;         // the first photo went, its answer not read
        bool operator==(const Record&) const = default;
    };
    static constexpr std::size_t kBeforeKept = 200;  // rows of `before` kept, at most

    OfficeUnsettledStore(std::string account, std::string form)
        : account_(std::move(account)), form_(std::move(form)) {}

    // The form's record, if one is kept (nothing when the note cannot be read).
    std::optional<Record> load() const;
    // Keeps the record (nothing: forgets it); the failure when it could not be written.
    os::Status save(const std::optional<Record>& record);
    // What the form tells the person of its note as it opens ("" : nothing, NoteFile::troubleFor).
    std::string trouble() const;

    static std::string notePath();
    // A form's entry as save writes it: one whose members are not so cannot be read.
    static constexpr NoteFile::Member kMembers[] = {
        {"text", NoteFile::Kind::Text, true}, {"sentAt", NoteFile::Kind::Integer},
        {"before", NoteFile::Kind::Texts},    {"taken", NoteFile::Kind::Flag},
        {"id", NoteFile::Kind::Text},         {"photoUnsettled", NoteFile::Kind::Flag},
        {"photos", NoteFile::Kind::Photos},   {"photosTaken", NoteFile::Kind::Texts},
    };

private:
    std::string account_, form_;
};

inline std::string OfficeUnsettledStore::notePath() {
    static const bool described = (NoteFile::describe("office-unsettled.json",
                                                      [](const nlohmann::json& forms) {
                                                          return NoteFile::faultyItems(forms, kMembers);
                                                      }),
                                   true);
    (void)described;
    return os::AppHome::documents() + "/office-unsettled.json";
}

inline std::string OfficeUnsettledStore::trouble() const {
    return NoteFile::troubleFor(notePath(), "office note", account_, form_);
}

inline std::optional<OfficeUnsettledStore::Record> OfficeUnsettledStore::load() const {
    using json = nlohmann::json;
    const json all = NoteFile::read(notePath(), "office note");
    const json& entry = os::Json::value(os::Json::value(all, account_), form_);
    if (!entry.is_object()) return std::nullopt;
    const json& text = os::Json::value(entry, "text");
    const json& sentAt = os::Json::value(entry, "sentAt");
    if (!text.is_string()) return std::nullopt;
    Record r;
    r.text = text.get<std::string>();
    if (sentAt.is_number_integer())
        r.sentAt = os::DateFormat::TimePoint(std::chrono::seconds(sentAt.get<std::int64_t>()));
    if (const json& before = os::Json::value(entry, "before"); before.is_array()) {
        r.before.emplace();
        for (const json& b : before)
            if (b.is_string()) r.before->push_back(b.get<std::string>());
    }
    r.taken = os::Json::value(entry, "taken").is_boolean() && os::Json::value(entry, "taken").get<bool>();
    r.photoUnsettled = os::Json::value(entry, "photoUnsettled").is_boolean() &&
                       os::Json::value(entry, "photoUnsettled").get<bool>();
    r.id = os::Json::toText(os::Json::value(entry, "id"));
    for (const json& p : os::Json::value(entry, "photos")) {
        const json& path = os::Json::value(p, "path");
        if (!path.is_string()) continue;
        r.photos.push_back({path.get<std::string>(), os::Json::toText(os::Json::value(p, "time")),
                            os::Json::toText(os::Json::value(p, "description"))});
    }
    for (const json& t : os::Json::value(entry, "photosTaken"))
        if (t.is_string()) r.photosTaken.push_back(t.get<std::string>());
    return r;
}

inline os::Status OfficeUnsettledStore::save(const std::optional<Record>& record) {
    using json = nlohmann::json;
    json forms = NoteFile::entryOf(notePath(), account_, "office note");
    forms.erase("~taken");  // what an earlier version kept of records taken
    if (record) {
        forms[form_] = {{"text", record->text},
                        {"sentAt", std::chrono::duration_cast<std::chrono::seconds>(record->sentAt.time_since_epoch()).count()},
                        {"sentAtText", os::DateFormat::format(record->sentAt, os::DateFormat::kDateTime)}};
        json& entry = forms[form_];
        if (record->before) entry["before"] = *record->before;
        if (record->taken) entry["taken"] = true, entry["id"] = record->id;
        if (record->photoUnsettled) entry["photoUnsettled"] = true;
        if (!record->photos.empty()) {
            json photos = json::array();
            for (const Photo& p : record->photos)
                photos.push_back({{"path", p.path}, {"time", p.time}, {"description", p.description}});
            entry["photos"] = std::move(photos);
        }
        if (!record->photosTaken.empty()) entry["photosTaken"] = record->photosTaken;
    } else {
        if (!forms.contains(form_)) return os::succeeded();
        forms.erase(form_);
    }
    return NoteFile::write(notePath(), account_, std::move(forms), "office note");
}
