/*
 * Keeps the drafts of application forms in one JSON note, by account and then by form, with their
 * photos as separate JPEG files beside it. Loading and saving take the same path through the note:
 * the account's entry is brought to the by-form shape, then one form is read from it or replaced
 * in it. Nothing is cached between calls, so a save carries along what other forms have written
 * since. Note and files are tied by path alone, and the sweep deletes application photos that no
 * entry names; a newly kept photo therefore has to be saved into a note before a sweep runs.
 */
#include "units/ApplicationPhotoStore.h"

#include <cstdio>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/AppHome.h"
#include "os/DateFormat.h"
#include "os/FileManager.h"
#include "os/Json.h"
#include "Common/PhotoFiles.h"
#include "Model/NoteFile.h"

namespace {

using json = nlohmann::json;

// The names of the application's photo files begin so.
const std::string kPrefix = "application-";

json photoJson(const ApplicationPhotoStore::Photo& p) {
    return {{"path", p.path}, {"time", p.time}, {"description", p.description}};
}

std::optional<ApplicationPhotoStore::Photo> photoOf(const json& j) {
    if (!j.is_object()) return std::nullopt;
    ApplicationPhotoStore::Photo p{os::Json::toText(os::Json::value(j, "path")), os::Json::toText(os::Json::value(j, "time")),
                                   os::Json::toText(os::Json::value(j, "description"))};
    // The path is what makes an entry a photo: without it there is no file to show, send or
    // remove. An empty time or description is accepted.
    if (p.path.empty()) return std::nullopt;
    return p;
}

// An account's entry written before drafts had forms: one draft, the new-unit form's.
bool oneDraft(const json& entry) { return entry.contains("photos") || entry.contains("sitePlan") || entry.contains("id"); }

// An account's drafts by form.
json formsOf(const json& all, const std::string& account) {
    const json& entry = os::Json::value(all, account);
    if (!entry.is_object()) return json::object();
    // The old shape is wrapped in memory only: {"id": ..., "photos": ...} becomes {"new": {"id":
    // ..., "photos": ...}}. The file takes the new shape at the account's next written save.
    if (oneDraft(entry)) return {{ApplicationPhotoStore::newUnitForm(), entry}};
    return entry;
}

// Reads leniently: a member of the wrong type leaves its default and the rest still loads.
ApplicationPhotoStore::Note noteOf(const json& entry) {
    ApplicationPhotoStore::Note note;
    if (!entry.is_object()) return note;
    note.id = os::Json::toText(os::Json::value(entry, "id"));
    note.sitePlan = photoOf(os::Json::value(entry, "sitePlan"));
    const json& photos = os::Json::value(entry, "photos");
    if (photos.is_array())
        for (const auto& p : photos)
            if (auto photo = photoOf(p)) note.photos.push_back(*photo);
    const json& texts = os::Json::value(entry, "texts");
    // Anything but an object leaves texts null, which Note::empty() counts as no entries kept.
    if (texts.is_object()) note.texts = texts;
    const json& open = os::Json::value(entry, "open");
    // Save writes null when no send is open, so only a string sets this; even an empty string
    // would count as an open send.
    if (open.is_string()) note.open = open.get<std::string>();
    const json& unsure = os::Json::value(entry, "unsure");
    if (unsure.is_array())
        for (const auto& text : unsure)
            if (text.is_string()) note.unsure.push_back(text.get<std::string>());
    note.photoOut = os::Json::value(entry, "photoOut") == json(true);
    return note;
}

// A form's draft as save writes it: one whose members are not so cannot be read.
constexpr NoteFile::Member kDraftMembers[] = {
    {"id", NoteFile::Kind::Text},     {"sitePlan", NoteFile::Kind::Photo}, {"photos", NoteFile::Kind::Photos},
    {"texts", NoteFile::Kind::Object}, {"open", NoteFile::Kind::Text},      {"unsure", NoteFile::Kind::Texts},
    {"photoOut", NoteFile::Kind::Flag},
};

std::vector<std::string> faultyDrafts(const json& entry) {
    // An old-shape draft has no form key to report, so its fault goes under an empty name.
    if (entry.is_object() && oneDraft(entry))
        return NoteFile::holds(entry, kDraftMembers) ? std::vector<std::string>{} : std::vector<std::string>{""};
    return NoteFile::faultyItems(entry, kDraftMembers);
}

}  // namespace

std::string ApplicationPhotoStore::notePath() {
    // The static initialiser registers the draft check once, before the path is first handed out.
    // Code that reaches the note through this function thus has the check in place.
    static const bool described = (NoteFile::describe("unit-application.json", faultyDrafts), true);
    (void)described;
    return os::AppHome::documents() + "/unit-application.json";
}

std::string ApplicationPhotoStore::noteTrouble() const {
    return NoteFile::troubleFor(notePath(), "application note", account_, form_);
}

ApplicationPhotoStore::Note ApplicationPhotoStore::load() const {
    return noteOf(os::Json::value(formsOf(NoteFile::read(notePath(), "application note"), account_), form_));
}

os::Status ApplicationPhotoStore::save(const Note& note) {
    json forms = formsOf(NoteFile::read(notePath(), "application note"), account_);
    // Note::empty() ignores unsure and photoOut, so a note holding nothing but these is removed as
    // well.
    if (note.empty()) {
        if (!forms.contains(form_)) return os::succeeded();
        forms.erase(form_);
    } else {
        json photos = json::array();
        for (const auto& p : note.photos) photos.push_back(photoJson(p));
        // The form's entry is replaced whole, so a photoOut flag from an earlier save disappears
        // unless it is set again below.
        forms[form_] = {{"id", note.id},
                        {"sitePlan", note.sitePlan ? photoJson(*note.sitePlan) : json()},
                        {"photos", std::move(photos)},
                        {"texts", note.texts},
                        {"open", note.open ? json(*note.open) : json()},
                        {"unsure", note.unsure}};
        if (note.photoOut) forms[form_]["photoOut"] = true;
    }
    return NoteFile::write(notePath(), account_, std::move(forms), "application note");
}

void ApplicationPhotoStore::sweep() {
    // A note that could not be read (set aside, or still where it was) may
    // name any of the files: every one stays while it is there.
    auto all = NoteFile::tryRead(notePath(), "application note");
    // Without this stop, an unreadable note would look like one that names nothing, and the loop
    // below would delete photos that drafts still need.
    if (!all || NoteFile::hasSetAside(notePath())) return;
    // A file stays when the note names it anywhere, by its path or its name,
    // in whatever shape the note holds it.
    std::set<std::string> named;
    // Walks the whole note, all accounts and both shapes, with a stack of pointers into it; the
    // note must stay unchanged meanwhile. A text "/a/application-1.jpg" also adds
    // "application-1.jpg", so the photo is still recognised if the Documents path has changed.
    std::vector<const json*> open{&all.value()};
    while (!open.empty()) {
        const json* value = open.back();
        open.pop_back();
        if (value->is_string()) {
            const std::string& text = value->get_ref<const std::string&>();
            named.insert(text);
            named.insert(os::FileManager::lastPathComponent(text));
        } else if (value->is_structured()) {
            for (const auto& member : *value) open.push_back(&member);
        }
    }
    std::string dir = os::AppHome::documents();
    auto names = os::FileManager::contentsOfDirectory(dir);
    if (!names) return;
    // Prefix and extension both have to match, which leaves the note itself and other files in
    // Documents alone.
    for (const auto& name : names.value())
        if (name.starts_with(kPrefix) && name.ends_with(".jpg") && !named.count(name) && !named.count(dir + "/" + name))
            drop(dir + "/" + name);
}

os::Result<std::string> ApplicationPhotoStore::keep(const ui::Image& image) {
    std::string path = PhotoFiles::uniquePath(kPrefix + os::DateFormat::formatNow("yyyyMMddHHmmss"));
    os::Status written = PhotoFiles::writeJpeg(path, image, 1.0);
    std::fprintf(stderr, "save file [%s] %i\n", path.c_str(), written.ok() ? 1 : 0);
    if (!written) return os::Result<std::string>::failure(PhotoFiles::failureText(written));
    return os::Result<std::string>::success(path);
}

// Touches the file only. Save the note without the photo first: an interruption then leaves a
// stray file for the sweep, not a draft naming a lost one.
void ApplicationPhotoStore::drop(const std::string& path) {
    if (!path.empty()) PhotoFiles::remove(path);
}
