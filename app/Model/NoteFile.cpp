#include "Model/NoteFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "os/DateFormat.h"
#include "os/FileManager.h"
#include "os/Json.h"

namespace {

// What identifies the file as last read or written: a change behind the
// process's back (another process, a test) reads it again.
struct NoteStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    bool operator==(const NoteStamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

NoteStamp noteStampOf(const std::string& path) {
    struct stat st;
    NoteStamp s;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    return s;
}

struct CachedNote {
    NoteStamp stamp;
    nlohmann::json all;
};

// Notes are read from the UI thread; the lock only keeps a worker's read honest.
std::mutex noteMutex;
std::map<std::string, CachedNote> noteCache;
std::map<std::string, std::string> notesSetAsideUntold;

const std::string kNoteAsideMark = ".unreadable-";

// Renames the unreadable note aside: never onto an earlier one.
os::Status setNoteAside(const std::string& path, const char* what, const std::string& why) {
    const std::string stamp = os::DateFormat::formatNow("yyyyMMdd-HHmmss");
    std::string target = path + kNoteAsideMark + stamp;
    for (int n = 2; os::FileManager::fileExists(target) && n < 1000; ++n)
        target = path + kNoteAsideMark + stamp + "-" + std::to_string(n);
    if (::rename(path.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "%s unreadable (%s) and not set aside\n", what, why.c_str());
        return os::Status::failure("cannot set aside " + path);
    }
    std::fprintf(stderr, "%s unreadable (%s); set aside as %s\n", what, why.c_str(), target.c_str());
    notesSetAsideUntold[path] = target;
    return os::succeeded();
}

// The note's content, read when the file changed; a failure when it cannot be
// read and could not be set aside either (nothing may then overwrite it).
os::Result<nlohmann::json> loadNote(const std::string& path, const char* what) {
    const NoteStamp now = noteStampOf(path);
    auto it = noteCache.find(path);
    if (it != noteCache.end() && it->second.stamp == now) return os::Result<nlohmann::json>::success(it->second.all);
    if (!now.exists) {
        noteCache[path] = {now, nlohmann::json::object()};
        return os::Result<nlohmann::json>::success(nlohmann::json::object());
    }
    std::string why;
    if (std::size_t(now.size) > NoteFile::kMaxBytes) {
        why = "larger than " + std::to_string(NoteFile::kMaxBytes) + " bytes";
    } else if (auto text = os::FileManager::readFile(path); !text) {
        // Not readable now (permissions, I/O): leave it where it is.
        std::fprintf(stderr, "%s not read: %s\n", what, text.error().c_str());
        return os::Result<nlohmann::json>::failure(text.error());
    } else if (text.value().size() > NoteFile::kMaxBytes) {
        why = "grew past the bound";
    } else if (auto parsed = os::Json::parse(text.value()); !parsed || !parsed->is_object()) {
        why = parsed ? "not an object" : "not JSON";
    } else {
        noteCache[path] = {now, *parsed};
        return os::Result<nlohmann::json>::success(std::move(*parsed));
    }
    noteCache.erase(path);
    if (os::Status aside = setNoteAside(path, what, why); !aside) return os::Result<nlohmann::json>::failure(aside.error());
    noteCache[path] = {noteStampOf(path), nlohmann::json::object()};
    return os::Result<nlohmann::json>::success(nlohmann::json::object());
}

}  // namespace

nlohmann::json NoteFile::read(const std::string& path, const char* what) {
    std::lock_guard lock(noteMutex);
    auto all = loadNote(path, what);
    return all ? std::move(all.value()) : nlohmann::json::object();
}

os::Status NoteFile::write(const std::string& path, nlohmann::json all, const std::string& account, nlohmann::json entry,
                           const char* what) {
    std::lock_guard lock(noteMutex);
    // `all` came from read(); a note that could not be read then is not overwritten now.
    if (auto current = loadNote(path, what); !current) return os::Status::failure(current.error());
    if (entry.empty())
        all.erase(account);
    else
        all[account] = std::move(entry);
    os::Status written = os::succeeded();
    if (all.empty()) {
        written = os::FileManager::removeItem(path);
    } else {
        std::string text = os::Json::dump(all);
        written = text.size() > kMaxBytes ? os::Status::failure(std::string(what) + " would pass its bound")
                                          : os::FileManager::writeFileAtomically(path, text);
    }
    if (!written) {
        std::fprintf(stderr, "%s not written: %s\n", what, written.error().c_str());
        return written;
    }
    noteCache[path] = {noteStampOf(path), std::move(all)};
    return written;
}

std::optional<std::string> NoteFile::takeSetAside(const std::string& path) {
    std::lock_guard lock(noteMutex);
    auto it = notesSetAsideUntold.find(path);
    if (it == notesSetAsideUntold.end()) return std::nullopt;
    std::string target = std::move(it->second);
    notesSetAsideUntold.erase(it);
    return target;
}

bool NoteFile::hasSetAside(const std::string& path) {
    auto names = os::FileManager::contentsOfDirectory(os::FileManager::parentPath(path));
    if (!names) return false;
    const std::string prefix = os::FileManager::lastPathComponent(path) + kNoteAsideMark;
    for (const auto& name : names.value())
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

void NoteFile::forgetCache() {
    std::lock_guard lock(noteMutex);
    noteCache.clear();
}
