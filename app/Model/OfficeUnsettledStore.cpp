/*
 * Keeps one record per account and form in a single JSON file, an object by account, then by form.
 * Each call reads the file anew and nothing is held in memory between calls. Saving changes one
 * form's entry in the whole tree and writes that tree back, so the other forms and accounts in it
 * are carried over.
 */
#include "Model/OfficeUnsettledStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/Json.h"

namespace {

using json = nlohmann::json;

json readAll() {
    auto text = os::FileManager::readFile(OfficeUnsettledStore::notePath());
    if (!text) return json::object();
    auto parsed = os::Json::parse(text.value());
    if (!parsed || !parsed->is_object()) {
        std::fprintf(stderr, "office note unreadable; starting afresh\n");
        return json::object();
    }
    return *parsed;
}

}  // namespace

std::string OfficeUnsettledStore::notePath() { return os::AppHome::documents() + "/office-unsettled.json"; }

std::optional<OfficeUnsettledStore::Record> OfficeUnsettledStore::load() const {
    const json all = readAll();
    const json& entry = os::Json::value(os::Json::value(all, account_), form_);
    if (!entry.is_object()) return std::nullopt;
    const json& text = os::Json::value(entry, "text");
    const json& sentAt = os::Json::value(entry, "sentAt");
    const json& known = os::Json::value(entry, "known");
    if (!text.is_string()) return std::nullopt;
    Record r;
    r.text = text.get<std::string>();
    // Stored as whole seconds, so a time of 12.7 s comes back as 12 s; without an integer here
    // sentAt keeps its default.
    if (sentAt.is_number_integer())
        r.sentAt = os::DateFormat::TimePoint(std::chrono::seconds(sentAt.get<std::int64_t>()));
    if (known.is_number_integer()) r.known = std::max(0, known.get<int>());
    return r;
}

os::Status OfficeUnsettledStore::save(const std::optional<Record>& record) {
    json all = readAll();
    json forms = os::Json::value(all, account_);
    // Setting a member by name on a JSON array or text would throw, so such an entry gives way to
    // an empty object.
    if (!forms.is_object()) forms = json::object();
    if (record) {
        // load never reads sentAtText; the time is restored from sentAt alone.
        forms[form_] = {{"text", record->text},
                        {"sentAt", std::chrono::duration_cast<std::chrono::seconds>(record->sentAt.time_since_epoch()).count()},
                        {"sentAtText", os::DateFormat::format(record->sentAt, os::DateFormat::kDateTime)},
                        {"known", record->known}};
    } else {
        // Nothing to forget counts as success, and the file is not touched.
        if (!forms.contains(form_)) return os::succeeded();
        forms.erase(form_);
    }
    // No empty levels are kept: forgetting the only form of the only account empties forms, then
    // all, and the file itself is removed.
    if (forms.empty())
        all.erase(account_);
    else
        all[account_] = std::move(forms);
    os::Status written = all.empty() ? os::FileManager::removeItem(notePath())
                                     : os::FileManager::writeFileAtomically(notePath(), os::Json::dump(all));
    if (!written) std::fprintf(stderr, "office note not written: %s\n", written.error().c_str());
    return written;
}
