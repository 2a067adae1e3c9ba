#include "Model/NoteFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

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

struct CachedNote {
    NoteStamp stamp;
    json all;
    std::string fault;  // why the file cannot be read, when it could not be set aside either
};

// Notes are read from the UI thread; the lock only keeps a worker's read honest.
std::mutex noteMutex;
std::map<std::string, CachedNote> noteCache;
std::map<std::string, std::string> notesSetAsideUntold;

const std::string kNoteAsideMark = ".unreadable-";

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

// Why the text is no note (an object whose members are objects), or "".
std::string shapeFault(const os::Result<json>& parsed) {
    if (!parsed) return "not JSON";
    if (!parsed->is_object()) return "not an object";
    for (const auto& [account, entry] : parsed->items())
        if (!entry.is_object()) return "an entry that is not an object";
    return {};
}

// Renames the unreadable note aside, never onto an earlier one.
os::Status setNoteAside(const std::string& path, const char* what, const std::string& why) {
    const std::string base = path + kNoteAsideMark + os::DateFormat::formatNow("yyyyMMdd-HHmmss");
    for (int n = 1; n <= 100; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: the name is looked at first.
            if (os::FileManager::fileExists(target)) continue;
            moved = ::rename(path.c_str(), target.c_str());
        }
        if (moved == 0) {
            std::fprintf(stderr, "%s unreadable (%s); set aside as %s\n", what, why.c_str(), target.c_str());
            notesSetAsideUntold[path] = target;
            return os::succeeded();
        }
        if (errno != EEXIST) break;
    }
    std::string error = std::strerror(errno);
    std::fprintf(stderr, "%s unreadable (%s) and not set aside: %s\n", what, why.c_str(), error.c_str());
    return os::Status::failure("cannot set aside " + path + ": " + error);
}

// The note's content, read when the file changed; a failure when it cannot be
// read and is still where it was (nothing may then overwrite it).
os::Result<json> loadNote(const std::string& path, const char* what) {
    const NoteStamp now = noteStampOf(path);
    auto it = noteCache.find(path);
    std::string why;
    if (it != noteCache.end() && it->second.stamp == now) {
        if (it->second.fault.empty()) return os::Result<json>::success(it->second.all);
        // Known unreadable as it is: only the renaming is tried again.
        why = it->second.fault;
    }
    noteCache.erase(path);
    NoteRead read;
    if (why.empty()) read = readNote(path);
    else read.kind = NoteRead::Unreadable, read.text = why;
    switch (read.kind) {
        case NoteRead::Missing:
            noteCache[path] = {NoteStamp{}, json::object()};
            return os::Result<json>::success(json::object());
        case NoteRead::Passing:
            std::fprintf(stderr, "%s not read now (%s)\n", what, read.text.c_str());
            return os::Result<json>::failure(read.text);
        case NoteRead::Unreadable:
            why = read.text;
            break;
        case NoteRead::Text: {
            auto parsed = os::Json::parse(read.text);
            why = shapeFault(parsed);
            if (why.empty()) {
                noteCache[path] = {read.stamp, *parsed};
                return os::Result<json>::success(std::move(*parsed));
            }
            break;
        }
    }
    if (os::Status aside = setNoteAside(path, what, why); !aside) {
        noteCache[path] = {now, json::object(), why};
        return os::Result<json>::failure(aside.error());
    }
    noteCache[path] = {noteStampOf(path), json::object()};
    return os::Result<json>::success(json::object());
}

}  // namespace

json NoteFile::read(const std::string& path, const char* what) {
    auto all = tryRead(path, what);
    return all ? std::move(all.value()) : json::object();
}

os::Result<json> NoteFile::tryRead(const std::string& path, const char* what) {
    std::lock_guard lock(noteMutex);
    return loadNote(path, what);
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
        if (name.starts_with(prefix)) return true;
    return false;
}

std::string NoteFile::setAsideText(const std::string& target) {
    return "本机保存的表单记录无法读取，已原样另存为“" + os::FileManager::lastPathComponent(target) +
           "”，其中提到的照片文件均未删除。";
}

std::string NoteFile::unreadableText() {
    return "本机保存的表单记录暂时无法读取，已原样保留，其中提到的照片文件均未删除；在它能读取之前，本表单的内容无法保存在本机。";
}

void NoteFile::forgetCache() {
    std::lock_guard lock(noteMutex);
    noteCache.clear();
}
