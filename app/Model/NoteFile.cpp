#include "Model/NoteFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "os/DateFormat.h"
#include "os/FileManager.h"
#include "os/Json.h"

namespace {

using json = nlohmann::json;

// What identifies the file as last read or written: a change behind the
// process's back (another process, a test) reads it again.
struct NoteStamp {
    bool exists = false;
    bool regular = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    bool operator==(const NoteStamp& o) const {
        return exists == o.exists && regular == o.regular && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

NoteStamp stampOf(const struct stat& st) {
    NoteStamp s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    return s;
}

NoteStamp noteStampOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? stampOf(st) : NoteStamp{};
}

// What of an unreadable note is taken over into the note again, and whose
// entries could not be: [account, item] pairs, "*" standing for anyone's.
struct Salvage {
    json all = json::object();
    json lost = json::array();
    void lose(const std::string& account, const std::string& item) {
        json pair = json::array({account, item});
        if (std::find(lost.begin(), lost.end(), pair) == lost.end()) lost.push_back(std::move(pair));
    }
};

struct CachedNote {
    NoteStamp stamp;
    json all;           // the whole note, the notes set aside it remembers with it
    std::string fault;  // why the file cannot be read, when it could not be set aside either
    std::optional<Salvage> salvage;  // ... and what of it is taken over once it is
};

// Notes are read from the UI thread; the lock only keeps a worker's read honest.
std::mutex noteMutex;
std::map<std::string, CachedNote> noteCache;
// Told in this run, whether or not the note could record it: path, file set aside, account, item.
std::set<std::string> toldThisRun;

std::mutex noteCheckMutex;
std::map<std::string, NoteFile::EntryCheck> noteEntryChecks;  // by the note's file name

const std::string kNoteAsideMark = ".unreadable-";
// The note's own member beside the accounts: the notes set aside from it
// whose lost entries are still to be told, oldest first; each
// {"files": [names beside the note], "lost": [[account, item]...], "told": [[account, item]...]}.
const std::string kSetAsideKey = "~setAside";
const std::string kAnyone = "*";

// Failures that pass: the file is not at fault, and stays where it is.
bool passing(int err) { return err == EMFILE || err == ENFILE || err == ENOMEM || err == EINTR || err == EAGAIN; }

// One read of the file: its text and the stamp of what was read, or why not.
struct NoteRead {
    enum Kind { Text, Missing, Unreadable, Passing } kind = Missing;
    std::string text;  // the text, or why it cannot be read
    NoteStamp stamp;
};

NoteRead readNote(const std::string& path) {
    NoteRead r;
    // Non-blocking: a pipe planted at the name never holds the thread.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT) return r;
        r.kind = passing(err) ? NoteRead::Passing : NoteRead::Unreadable;
        r.text = std::string("cannot open: ") + std::strerror(err);
        return r;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        r.kind = passing(err) ? NoteRead::Passing : NoteRead::Unreadable;
        r.text = std::string("cannot stat: ") + std::strerror(err);
        return r;
    }
    r.stamp = stampOf(st);
    r.kind = NoteRead::Unreadable;
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        r.text = "not a plain file";
        return r;
    }
    if (std::size_t(st.st_size) > NoteFile::kMaxBytes) {
        ::close(fd);
        r.text = "larger than " + std::to_string(NoteFile::kMaxBytes) + " bytes";
        return r;
    }
    // At most one byte past the bound: a file that grows meanwhile is not read whole.
    std::string text(NoteFile::kMaxBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            r.kind = passing(err) ? NoteRead::Passing : NoteRead::Unreadable;
            r.text = std::string("cannot read: ") + std::strerror(err);
            return r;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (got > NoteFile::kMaxBytes) {
        r.text = "grew past " + std::to_string(NoteFile::kMaxBytes) + " bytes";
        return r;
    }
    text.resize(got);
    r.kind = NoteRead::Text;
    r.text = std::move(text);
    return r;
}

bool isPair(const json& p) { return p.is_array() && p.size() == 2 && p[0].is_string() && p[1].is_string(); }

bool arrayOf(const json& v, bool (*is)(const json&)) { return v.is_array() && std::all_of(v.begin(), v.end(), is); }

bool validSetAside(const json& records) {
    return arrayOf(records, [](const json& r) {
        return r.is_object() && r.contains("files") && !r["files"].empty() &&
               arrayOf(r["files"], [](const json& f) { return f.is_string(); }) &&
               arrayOf(os::Json::value(r, "lost"), isPair) &&
               (!r.contains("told") || arrayOf(r["told"], isPair));
    });
}

NoteFile::EntryCheck checkOf(const std::string& path) {
    std::lock_guard lock(noteCheckMutex);
    auto it = noteEntryChecks.find(os::FileManager::lastPathComponent(path));
    return it == noteEntryChecks.end() ? nullptr : it->second;
}

// Takes out of the note what cannot be read, and says whose it was.
void takeOutFaults(Salvage& s, NoteFile::EntryCheck check) {
    if (!s.all.is_object()) {
        s.all = json::object();
        s.lose(kAnyone, kAnyone);
        return;
    }
    for (auto it = s.all.begin(); it != s.all.end();) {
        if (it.key() == kSetAsideKey) {
            // What it remembers cannot be told: anyone may have lost something.
            if (!validSetAside(*it)) {
                s.lose(kAnyone, kAnyone);
                it = s.all.erase(it);
            } else {
                ++it;
            }
            continue;
        }
        bool whole = !it->is_object();
        if (!whole && check)
            for (const std::string& item : check(*it)) {
                if (item.empty()) whole = true;
                else s.lose(it.key(), item), it->erase(item);
            }
        if (whole) s.lose(it.key(), kAnyone);
        if (whole || it->empty()) it = s.all.erase(it);
        else ++it;
    }
}

// What of a text that is no note can be taken over: the items whole before
// its fault, where it is an object by account. Whatever came after the fault
// may have been anyone's.
Salvage salvageText(const std::string& text, NoteFile::EntryCheck check) {
    // Every item (an account's entry's member) whole by the fault.
    json root = os::Json::salvage(text, 2);
    Salvage s;
    s.all = root.is_object() ? std::move(root) : json::object();
    takeOutFaults(s, check);
    s.lose(kAnyone, kAnyone);
    return s;
}

// Writes the whole note (removes it once empty) and keeps it as read.
os::Status storeNote(const std::string& path, json all, const char* what) {
    os::Status written = os::succeeded();
    if (all.empty()) {
        written = os::FileManager::removeItem(path);
    } else {
        std::string text = os::Json::dump(all);
        written = text.size() > NoteFile::kMaxBytes ? os::Status::failure(std::string(what) + " would pass its bound")
                                                    : os::FileManager::writeFileAtomically(path, text);
    }
    if (!written) {
        std::fprintf(stderr, "%s not written: %s\n", what, written.error().c_str());
        return written;
    }
    noteCache[path] = {noteStampOf(path), std::move(all)};
    return written;
}

// The note again after it was set aside as `target`: what could be read of
// it, and whose entries may have been lost, to be told.
json noteAfterSetAside(Salvage s, const std::string& target) {
    json& records = s.all[kSetAsideKey];
    if (!records.is_array()) records = json::array();
    records.push_back({{"files", json::array({os::FileManager::lastPathComponent(target)})},
                       {"lost", std::move(s.lost)},
                       {"told", json::array()}});
    // Past the bound the two oldest become one: its entries are told of both.
    while (records.size() > NoteFile::kSetAsideKept) {
        json& a = records[0];
        const json& b = records[1];
        for (const auto& f : b["files"]) a["files"].push_back(f);
        for (const auto& p : b["lost"])
            if (std::find(a["lost"].begin(), a["lost"].end(), p) == a["lost"].end()) a["lost"].push_back(p);
        json told = json::array();
        const json& toldB = os::Json::value(b, "told");
        for (const auto& p : os::Json::value(a, "told"))
            if (std::find(toldB.begin(), toldB.end(), p) != toldB.end()) told.push_back(p);
        a["told"] = std::move(told);
        records.erase(1);
    }
    return std::move(s.all);
}

// The note's content, read when the file changed; a failure when it cannot be
// read and is still where it was (nothing may then overwrite it).
os::Result<json> loadNote(const std::string& path, const char* what) {
    const NoteStamp now = noteStampOf(path);
    auto it = noteCache.find(path);
    std::string why;
    std::optional<Salvage> salvage;
    if (it != noteCache.end() && it->second.stamp == now) {
        if (it->second.fault.empty()) return os::Result<json>::success(it->second.all);
        // Known unreadable as it is: only the renaming is tried again.
        why = it->second.fault;
        salvage = std::move(it->second.salvage);
    }
    noteCache.erase(path);
    if (!salvage) {
        NoteRead read = readNote(path);
        switch (read.kind) {
            case NoteRead::Missing:
                noteCache[path] = {NoteStamp{}, json::object()};
                return os::Result<json>::success(json::object());
            case NoteRead::Passing:
                std::fprintf(stderr, "%s not read now (%s)\n", what, read.text.c_str());
                return os::Result<json>::failure(read.text);
            case NoteRead::Unreadable:
                why = read.text;
                salvage.emplace().lose(kAnyone, kAnyone);
                break;
            case NoteRead::Text: {
                auto parsed = os::Json::parse(read.text);
                if (!parsed || !parsed->is_object()) {
                    why = parsed ? "not an object" : "not JSON";
                    salvage = salvageText(read.text, checkOf(path));
                    break;
                }
                salvage.emplace().all = std::move(*parsed);
                takeOutFaults(*salvage, checkOf(path));
                if (salvage->lost.empty()) {
                    noteCache[path] = {read.stamp, std::move(salvage->all)};
                    return os::Result<json>::success(noteCache[path].all);
                }
                why = "entries that cannot be read: " + os::Json::dump(salvage->lost);
                break;
            }
        }
    }
    // What can be read is written first; only then is the note set aside, and replaced by it.
    json all;
    auto aside = os::FileManager::replaceSettingAside(path, [&](const std::string& target) {
        all = noteAfterSetAside(*salvage, target);
        return os::Json::dump(all);
    });
    if (!aside) {
        std::fprintf(stderr, "%s unreadable (%s) and not set aside: %s\n", what, why.c_str(), aside.error().c_str());
        // Read as far as it can be; nothing is written over it.
        noteCache[path] = {now, salvage->all, why, std::move(salvage)};
        return os::Result<json>::failure(aside.error());
    }
    std::fprintf(stderr, "%s unreadable (%s); set aside as %s\n", what, why.c_str(), aside.value().c_str());
    // A name set aside before (and since taken away) names a new note now: it is told anew.
    const std::string told = path + '\n' + os::FileManager::lastPathComponent(aside.value()) + '\n';
    toldThisRun.erase(toldThisRun.lower_bound(told), toldThisRun.lower_bound(told + '\xff'));
    noteCache[path] = {noteStampOf(path), all};
    return os::Result<json>::success(std::move(all));
}

// The note by account, without what it remembers of notes set aside.
json accountsOf(json all) {
    all.erase(kSetAsideKey);
    return all;
}

bool hasPair(const json& pairs, const std::string& account, const std::string& item, bool patterns) {
    for (const auto& p : pairs) {
        if (!isPair(p)) continue;
        const auto& a = p[0].get_ref<const std::string&>();
        const auto& i = p[1].get_ref<const std::string&>();
        if ((a == account || (patterns && a == kAnyone)) && (i == item || (patterns && i == kAnyone))) return true;
    }
    return false;
}

// Every entry it lost was one account's item, and each was told.
bool toldAll(const json& record) {
    for (const auto& p : record["lost"])
        if (p[0] == kAnyone || p[1] == kAnyone ||
            !hasPair(os::Json::value(record, "told"), p[0].get<std::string>(), p[1].get<std::string>(), false))
            return false;
    return true;
}

bool isThere(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

void NoteFile::describe(const std::string& fileName, EntryCheck check) {
    std::lock_guard lock(noteCheckMutex);
    noteEntryChecks[fileName] = check;
}

namespace {

bool isKind(const json& v, NoteFile::Kind kind) {
    using Kind = NoteFile::Kind;
    auto text = [](const json& t) { return t.is_string(); };
    auto object = [](const json& o) { return o.is_object(); };
    auto photo = [](const json& p) {
        auto textOrNone = [&](const char* key) {
            auto it = p.find(key);
            return it == p.end() || it->is_null() || it->is_string();
        };
        return p.is_object() && os::Json::value(p, "path").is_string() && textOrNone("time") &&
               textOrNone("description");
    };
    switch (kind) {
        case Kind::Text: return v.is_string();
        case Kind::Integer: return v.is_number_integer();
        case Kind::Flag: return v.is_boolean();
        case Kind::Object: return v.is_object();
        case Kind::Texts: return arrayOf(v, text);
        case Kind::Objects: return arrayOf(v, object);
        case Kind::Photo: return photo(v);
        case Kind::Photos: return arrayOf(v, photo);
    }
    return false;
}

}  // namespace

bool NoteFile::holds(const json& item, std::span<const Member> members) {
    if (!item.is_object()) return false;
    for (const Member& m : members) {
        auto it = item.find(m.name);
        if (it == item.end() || it->is_null()) {
            if (m.needed) return false;
            continue;
        }
        if (!isKind(*it, m.kind)) return false;
    }
    return true;
}

std::vector<std::string> NoteFile::faultyItems(const json& entry, std::span<const Member> members) {
    std::vector<std::string> out;
    if (!entry.is_object()) return {""};
    for (const auto& [name, item] : entry.items())
        if (!name.starts_with("~") && !holds(item, members)) out.push_back(name);
    return out;
}

json NoteFile::read(const std::string& path, const char* what) {
    auto all = tryRead(path, what);
    if (all) return std::move(all.value());
    // Still where it was: what of it can be read.
    std::lock_guard lock(noteMutex);
    auto it = noteCache.find(path);
    return it != noteCache.end() ? accountsOf(it->second.all) : json::object();
}

os::Result<json> NoteFile::tryRead(const std::string& path, const char* what) {
    std::lock_guard lock(noteMutex);
    auto all = loadNote(path, what);
    if (!all) return all;
    return os::Result<json>::success(accountsOf(std::move(all.value())));
}

json NoteFile::entryOf(const std::string& path, const std::string& account, const char* what) {
    json all = read(path, what);
    auto it = all.find(account);
    return it != all.end() && it->is_object() ? std::move(*it) : json::object();
}

os::Status NoteFile::write(const std::string& path, const std::string& account, json entry, const char* what) {
    std::lock_guard lock(noteMutex);
    // The note as the file holds it now: one that cannot be read is not overwritten.
    auto current = loadNote(path, what);
    if (!current) return os::Status::failure(current.error());
    json all = std::move(current.value());
    if (entry.empty())
        all.erase(account);
    else
        all[account] = std::move(entry);
    return storeNote(path, std::move(all), what);
}

std::vector<std::string> NoteFile::takeSetAside(const std::string& path, const std::string& account,
                                                const std::string& item) {
    std::lock_guard lock(noteMutex);
    const std::string name = os::FileManager::lastPathComponent(path);
    auto loaded = loadNote(path, name.c_str());
    if (!loaded || !loaded->contains(kSetAsideKey)) return {};
    json all = std::move(loaded.value());
    json& records = all[kSetAsideKey];
    const std::string dir = os::FileManager::parentPath(path);
    std::vector<std::string> told;
    bool changed = false;
    for (std::size_t n = records.size(); n-- > 0;) {
        json& record = records[n];
        // A file taken away is no longer told of.
        json files = json::array();
        for (const auto& f : record["files"])
            if (isThere(dir + "/" + f.get<std::string>())) files.push_back(f);
        if (files != record["files"]) record["files"] = std::move(files), changed = true;
        if (record["files"].empty()) {
            records.erase(n);
            continue;
        }
        json& toldPairs = record["told"];
        if (!toldPairs.is_array()) toldPairs = json::array();
        const std::string key = path + '\n' + record["files"][0].get<std::string>() + '\n' + account + '\n' + item;
        if (hasPair(record["lost"], account, item, true) && !hasPair(toldPairs, account, item, false) &&
            !toldThisRun.count(key)) {
            told.push_back(dir + "/" + record["files"].back().get<std::string>());
            toldThisRun.insert(key);
            // Past the bound a pair is told again each time its form opens.
            if (toldPairs.size() < kToldKept) toldPairs.push_back({account, item}), changed = true;
        }
        if (toldAll(record)) records.erase(n), changed = true;
    }
    if (records.empty()) all.erase(kSetAsideKey);
    if (changed) storeNote(path, std::move(all), name.c_str());
    return told;
}

std::string NoteFile::troubleFor(const std::string& path, const char* what, const std::string& account,
                                 const std::string& item) {
    if (!tryRead(path, what)) return unreadableText();
    auto targets = takeSetAside(path, account, item);
    return targets.empty() ? std::string() : setAsideText(targets.front());
}

bool NoteFile::hasSetAside(const std::string& path) {
    auto names = os::FileManager::contentsOfDirectory(os::FileManager::parentPath(path));
    if (!names) return false;
    const std::string prefix = os::FileManager::lastPathComponent(path) + kNoteAsideMark;
    for (const auto& name : names.value())
        if (name.starts_with(prefix)) return true;
    return false;
}

std::string NoteFile::setAsideText(const std::string& target) {
    return "本机保存的表单记录无法读取，已原样另存为“" + os::FileManager::lastPathComponent(target) +
           "”，其中提到的照片文件均未删除。其中可能有本表单未确认送达的提交：再次提交前，请先在记录中查看它是否已送达。";
}

std::string NoteFile::unreadableText() {
    return "本机保存的表单记录暂时无法读取，已原样保留，其中提到的照片文件均未删除；在它能读取之前，本表单的内容无法保存在本机。";
}

void NoteFile::forgetCache() {
    std::lock_guard lock(noteMutex);
    noteCache.clear();
    toldThisRun.clear();
}
