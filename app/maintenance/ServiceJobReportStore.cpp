/*
 * Keeps a report's note in a JSON file until it is removed, and writes or deletes the JPEG files
 * of its photos. The file nests jobs under accounts, so save takes the account's whole entry,
 * changes one job in it and writes the entry back, while load picks out the single job. Both reach
 * the file through notePath, which also registers how a job's note is checked. Notes and photo
 * files are handled apart: removing a note deletes no photo, which is what drop is for.
 */
#include "maintenance/ServiceJobReportStore.h"

#include <algorithm>
#include <cstdio>

#include "Common/PhotoFiles.h"
#include "Model/NoteFile.h"
#include "os/AppHome.h"
#include "os/DateFormat.h"
#include "os/FileManager.h"
#include "os/Json.h"

namespace {

using json = nlohmann::json;
using Stage = ServiceJobReportStore::Stage;

// The stages load can recognise. A new stage has to be added here as well as in stageName, or its
// notes are read back as Sending.
constexpr Stage kStages[] = {Stage::Sending, Stage::Unsettled, Stage::Filed, Stage::PhotoUnsettled};
constexpr const char* kTaken = "~taken";  // what an earlier build kept of reports taken, beside the jobs

}  // namespace

// These words are stored in the file: changing one makes notes already saved with it read as
// Sending.
const char* ServiceJobReportStore::stageName(Stage stage) {
    switch (stage) {
        case Stage::Sending: return "sending";
        case Stage::Unsettled: return "unsettled";
        case Stage::Filed: return "filed";
        case Stage::PhotoUnsettled: return "photo-unsettled";
    }
    return "sending";
}

// A job's note as save writes it: one whose members are not so cannot be read.
constexpr NoteFile::Member kNoteMembers[] = {
    {"report", NoteFile::Kind::Text, true}, {"sentAt", NoteFile::Kind::Text},      {"stage", NoteFile::Kind::Text},
    {"heldBefore", NoteFile::Kind::Integer}, {"form", NoteFile::Kind::Object},      {"photos", NoteFile::Kind::Photos},
    {"photosTaken", NoteFile::Kind::Objects}, {"photosBefore", NoteFile::Kind::Object},
};

std::string ServiceJobReportStore::notePath() {
    // The static initialiser runs once, on the first call, so the check is registered before the
    // path is handed to a reader or writer. The comma expression only serves to give the flag a
    // value.
    static const bool described = (NoteFile::describe("service-job-reports.json",
                                                      [](const json& jobs) { return NoteFile::faultyItems(jobs, kNoteMembers); }),
                                   true);
    (void)described;
    return os::AppHome::documents() + "/service-job-reports.json";
}

std::optional<ServiceJobReportStore::Note> ServiceJobReportStore::load() const {
    const json all = NoteFile::read(notePath(), "service job note");
    const json& entry = os::Json::value(os::Json::value(all, account_), job_);
    const json& report = os::Json::value(entry, "report");
    // The report text decides whether there is a note at all: without it the other members are
    // ignored.
    if (!report.is_string() || report.get<std::string>().empty()) return std::nullopt;
    Note note;
    note.report = report.get<std::string>();
    note.sentAt = os::Json::toText(os::Json::value(entry, "sentAt"));
    // A stage this build does not know reads as the least settled one.
    const std::string stage = os::Json::toText(os::Json::value(entry, "stage"));
    // When no name matches, note.stage keeps its default, Sending.
    for (Stage s : kStages)
        if (stage == stageName(s)) note.stage = s;
    // Clamped before narrowing to int. The lower bound is kUnknown, so a stored -1 survives; -5
    // also becomes -1, and 2000000 becomes 1048576.
    note.heldBefore = int(std::clamp<std::int64_t>(os::Json::toInteger(os::Json::value(entry, "heldBefore")), kUnknown,
                                                   1 << 20));
    note.nearBefore = int(std::clamp<std::int64_t>(os::Json::toInteger(os::Json::value(entry, "nearBefore")), 0, 1 << 20));
    if (const json& form = os::Json::value(entry, "form"); form.is_object()) note.form = form;
    if (const json& photos = os::Json::value(entry, "photos"); photos.is_array())
        for (const auto& p : photos) {
            Photo photo{os::Json::toText(os::Json::value(p, "path")), os::Json::toText(os::Json::value(p, "time")),
                        os::Json::toText(os::Json::value(p, "description"))};
            // A photo without a path has no file to send, so it is left out.
            if (!photo.path.empty()) note.photos.push_back(std::move(photo));
        }
    if (const json& taken = os::Json::value(entry, "photosTaken"); taken.is_array())
        for (const auto& info : taken)
            if (info.is_object()) note.photosTaken.push_back(info);
    // Anything but an object leaves photosBefore null, which means not known. save omits the
    // member in that case, so the meaning survives a round trip.
    if (const json& before = os::Json::value(entry, "photosBefore"); before.is_object()) note.photosBefore = before;
    return note;
}

os::Status ServiceJobReportStore::save(const std::optional<Note>& note) {
    // An earlier build's history of taken reports grew without bound: gone
    // from every account, once, so no keep is refused for it.
    const json all = NoteFile::read(notePath(), "service job note");
    // This store's own account is skipped in the loop because its entry is cleaned and rewritten
    // further down.
    if (all.is_object())
        for (const auto& [account, entry] : all.items())
            if (account != account_ && entry.is_object() && entry.contains(kTaken)) {
                json kept = entry;
                kept.erase(kTaken);
                NoteFile::write(notePath(), account, std::move(kept), "service job note");
            }
    json jobs = NoteFile::entryOf(notePath(), account_, "service job note");
    jobs.erase(kTaken);
    if (!note) {
        // Removing a note that is not there counts as success and writes nothing.
        if (!jobs.contains(job_)) return os::succeeded();
        jobs.erase(job_);
    } else {
        json photos = json::array();
        for (const auto& p : note->photos) photos.push_back({{"path", p.path}, {"time", p.time}, {"description", p.description}});
        // The assignment replaces the job's whole entry, so an optional member of the previous
        // note is gone unless it is set again below.
        jobs[job_] = {{"report", note->report},     {"sentAt", note->sentAt},
                      {"stage", stageName(note->stage)}, {"heldBefore", note->heldBefore},
                      {"form", note->form},         {"photos", std::move(photos)},
                      {"photosTaken", note->photosTaken}};
        if (note->nearBefore > 0) jobs[job_]["nearBefore"] = note->nearBefore;
        if (note->photosBefore.is_object()) jobs[job_]["photosBefore"] = note->photosBefore;
    }
    return NoteFile::write(notePath(), account_, std::move(jobs), "service job note");
}

os::Result<std::string> ServiceJobReportStore::keep(const ui::Image& image) {
    // The time goes down to the second only, so photos kept within one second share this stem and
    // rely on uniquePath to be told apart.
    std::string path = PhotoFiles::uniquePath("service-job-" + os::DateFormat::formatNow("yyyyMMddHHmmss"));
    os::Status written = PhotoFiles::writeJpeg(path, image, 1.0);
    // The path is handed out only after the write succeeded, so a caller gets no name for a photo
    // that could not be stored.
    if (!written) return os::Result<std::string>::failure(PhotoFiles::failureText(written));
    return os::Result<std::string>::success(path);
}

void ServiceJobReportStore::drop(const std::string& path) {
    if (!path.empty()) PhotoFiles::remove(path);
}
