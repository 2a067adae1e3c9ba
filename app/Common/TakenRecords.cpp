#include "Common/TakenRecords.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "Model/NoteFile.h"
#include "os/AppHome.h"
#include "os/Json.h"
#include "os/MD5.h"

namespace {

using json = nlohmann::json;
constexpr const char* kWhat = "taken records note";

std::int64_t seconds(os::DateFormat::TimePoint t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

std::string TakenRecords::notePath() { return os::AppHome::documents() + "/taken-records.json"; }

os::Status TakenRecords::note(const std::string& text) {
    const std::int64_t now = seconds(os::DateFormat::now());
    const std::int64_t oldest = now - std::int64_t(kDays) * 24 * 3600;
    json entry = NoteFile::entryOf(notePath(), account_, kWhat);
    const json& kept = os::Json::value(entry, "taken");
    // Newest last; what is too old, too many of its form, or past the
    // account's bound goes (the account's entry stays small).
    json out = json::array();
    std::size_t ofForm = 0;
    if (kept.is_array()) {
        for (auto it = kept.rbegin(); it != kept.rend() && out.size() + 1 < kPerAccount; ++it) {
            const json& form = os::Json::value(*it, "form");
            const json& digest = os::Json::value(*it, "md5");
            const json& at = os::Json::value(*it, "at");
            if (!form.is_string() || !digest.is_string() || !at.is_number_integer()) continue;
            const std::int64_t when = at.get<std::int64_t>();
            if (when < oldest || when > now + 24 * 3600) continue;
            if (form.get<std::string>() == form_ && ++ofForm >= kPerForm) continue;
            out.push_back(*it);
        }
    }
    std::reverse(out.begin(), out.end());
    out.push_back({{"form", form_}, {"md5", os::MD5::hexLower(text)}, {"at", now}});
    return NoteFile::write(notePath(), account_, json{{"taken", std::move(out)}}, kWhat);
}

TakenRecords::Times TakenRecords::times(const std::string& text, os::DateFormat::TimePoint cut) const {
    Times out;
    const json all = NoteFile::read(notePath(), kWhat);
    const json& kept = os::Json::value(os::Json::value(all, account_), "taken");
    if (!kept.is_array()) return out;
    const std::string digest = os::MD5::hexLower(text);
    const std::int64_t from = seconds(cut);
    std::size_t seen = 0;
    for (const json& e : kept) {
        if (++seen > kPerAccount * 2) break;  // an entry grown elsewhere: its start is enough
        const json& at = os::Json::value(e, "at");
        if (!at.is_number_integer() || os::Json::value(e, "form") != json(form_) ||
            os::Json::value(e, "md5") != json(digest))
            continue;
        (at.get<std::int64_t>() <= from ? out.before : out.since)++;
    }
    return out;
}
