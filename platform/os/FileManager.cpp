/*
 * Wraps POSIX calls for files and folders, handles path strings, and returns failures as Status or
 * Result values with a message. At its centre, writeReplacing() fills a temporary file beside the
 * target, flushes it, runs an optional step and renames it over the target. writeFileAtomically()
 * uses it without that step; replaceSettingAside() uses the step to keep the old file under
 * another name. The functions that split, join and clean names work on text alone and do not touch
 * the disk.
 */
#include "os/FileManager.h"

#include "os/DateFormat.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace os {

namespace {

std::string errnoText(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

// One atomic write at a time in this process: they share the temporary name.
std::mutex& writeMutex() {
    static std::mutex mu;
    return mu;
}

// Deletes depth first, since rmdir() takes only empty folders. Something already gone counts as
// removed, also when it disappears during the walk. The first real error stops it, and what was
// deleted by then stays deleted.
Status removeTree(const std::string& path) {
    struct stat st;
    // lstat() does not follow links: a link to a folder is itself unlinked, and the folder behind
    // it keeps its contents.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return succeeded();
        return Status::failure(errnoText("cannot stat", path, errno));
    }
    if (S_ISDIR(st.st_mode)) {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return Status::failure(errnoText("cannot open folder", path, errno));
        // The names are collected and the folder closed before anything is deleted, so the listing
        // is not changed while being read and nested folders do not pile up open descriptors.
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        }
        ::closedir(dir);
        for (const auto& n : names) {
            Status s = removeTree(path + "/" + n);
            if (!s) return s;
        }
        if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return Status::failure(errnoText("cannot remove", path, errno));
        return succeeded();
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Status::failure(errnoText("cannot remove", path, errno));
    return succeeded();
}

// One write() may take only part of the data, so the loop goes on from where it stopped. On false,
// errno still holds the cause for the caller's message.
bool writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool FileManager::fileExists(const std::string& path) {
    struct stat st;
    // stat() follows links, so a link whose target is missing counts as not existing.
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool FileManager::isDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status FileManager::createDirectory(const std::string& path, mode_t mode) {
    if (path.empty()) return Status::failure("empty path");
    if (isDirectory(path)) return succeeded();
    std::string parent = parentPath(path);
    // Missing parents come first: for "/a/b/c" with only "/a" present, "/a/b" is made and then "c"
    // in it. The parent of "/" is "/" itself, and the comparison with path ends the recursion
    // there.
    if (!parent.empty() && parent != path && !isDirectory(parent)) {
        Status s = createDirectory(parent, mode);
        if (!s) return s;
    }
    // Another thread or process may have made the folder since the check above; that is a success,
    // but a file of that name is not.
    if (::mkdir(path.c_str(), mode) != 0 && !(errno == EEXIST && isDirectory(path)))
        return Status::failure(errnoText("cannot create folder", path, errno));
    return succeeded();
}

Status FileManager::removeItem(const std::string& path) {
    if (path.empty()) return Status::failure("empty path");
    return removeTree(path);
}

Result<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return Result<std::vector<std::string>>::failure(errnoText("cannot open folder", path, errno));
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // readdir() promises no order; sorting gives callers the same list for the same contents.
    std::sort(names.begin(), names.end());
    return Result<std::vector<std::string>>::success(std::move(names));
}

Result<std::uint64_t> FileManager::fileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Result<std::uint64_t>::failure(errnoText("cannot stat", path, errno));
    if (!S_ISREG(st.st_mode)) return Result<std::uint64_t>::failure(path + " is not a file");
    return Result<std::uint64_t>::success(static_cast<std::uint64_t>(st.st_size));
}

Result<std::string> FileManager::readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Result<std::string>::failure(errnoText("cannot open", path, errno));
    struct stat st;
    // Checked on the open descriptor, so the answer is about the very file that is read, even if
    // the name is given to another one meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result<std::string>::failure(path + " is not a file");
    }
    std::string data;
    // The size is only a hint for the allocation. Reading goes on to the end of the file, so one
    // that grew meanwhile is still read on.
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close() may overwrite errno.
            int err = errno;
            ::close(fd);
            return Result<std::string>::failure(errnoText("cannot read", path, err));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return Result<std::string>::success(std::move(data));
}

// Being in the target's folder keeps the final rename within one directory. The name is the same
// for each write to a path, which is why writers take turns on writeMutex().
std::string FileManager::temporaryPathFor(const std::string& path) { return path + ".tmp"; }

Status FileManager::writeFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
    return writeReplacing(path, data, mode, nullptr);
}

namespace {

// Keeps the file at `path` under `aside` too (or only there), never replacing
// one: 0, or the error.
int keepFileAside(const std::string& path, const std::string& aside) {
    // With a hard link the file stays reachable at path until the final rename replaces it, so the
    // name is not missing in between.
    if (::link(path.c_str(), aside.c_str()) == 0) return 0;
    if (errno == EEXIST || errno == ENOENT) return errno;
    // No hard links here (or not of this kind of file): it is moved.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors mean that the kernel or the file system does not know RENAME_NOREPLACE; any
    // other one, EEXIST included, is the answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (FileManager::fileExists(aside)) return EEXIST;
    return ::rename(path.c_str(), aside.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// Tries names until one is free: path + ".unreadable-20240305-140709", then the same with "-2", up
// to "-100". Returns the name the old file was kept under. content is called with that name before
// the write and again for each further attempt, so the new text can mention it.
Result<std::string> FileManager::replaceSettingAside(const std::string& path,
                                                     const std::function<std::string(const std::string&)>& content,
                                                     mode_t mode) {
    const std::string base = path + ".unreadable-" + DateFormat::formatNow("yyyyMMdd-HHmmss");
    std::string error = "cannot set aside " + path;
    for (int n = 1; n <= 100; ++n) {
        const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        if (fileExists(aside)) continue;
        bool taken = false;
        // The old file is set aside only after the new content is on disk, so a full disk, say,
        // leaves the old file where it was.
        Status written = writeReplacing(path, content(aside), mode, [&]() {
            const int err = keepFileAside(path, aside);
            taken = err == EEXIST;
            return err == 0 ? succeeded() : Status::failure(errnoText("cannot set aside", path, err));
        });
        if (written) return Result<std::string>::success(aside);
        error = written.error();
        // Only a name taken since the check above is worth another number; any other error would
        // come back with the next one.
        if (!taken) break;
    }
    return Result<std::string>::failure(error);
}

Status FileManager::writeReplacing(const std::string& path, std::string_view data, mode_t mode,
                                   const std::function<Status()>& beforeReplace) {
    if (path.empty()) return Status::failure("empty path");
    // Held until the return, also while beforeReplace runs. The mutex is not recursive, so that
    // callback must not start another write through this class.
    std::lock_guard lock(writeMutex());
    const std::string tmp = temporaryPathFor(path);
    // O_NOFOLLOW: a link planted at the temporary name is not followed.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
    if (fd < 0) return Status::failure(errnoText("cannot create", tmp, errno));
    auto fail = [&](const std::string& what) {
        // Taken before the clean-up, whose calls may change errno.
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return Status::failure(errnoText(what, tmp, err));
    };
    // A stale temporary file from an earlier crash may carry other rights.
    if (::fchmod(fd, mode & 07777) != 0) return fail("cannot set the mode of");
    if (!writeAll(fd, data)) return fail("cannot write");
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // an incomplete file.
    if (::fsync(fd) != 0) return fail("cannot flush");
    // Does not go through fail(), which would close the descriptor a second time.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Status::failure(errnoText("cannot close", tmp, err));
    }
    if (beforeReplace) {
        Status ready = beforeReplace();
        if (!ready) {
            ::unlink(tmp.c_str());
            return ready;
        }
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Status::failure(errnoText("cannot replace", path, err));
    }
    // Make the rename itself durable.
    std::string dir = parentPath(path);
    // By now the new file is in place, so a folder that cannot be opened or flushed does not turn
    // the result into a failure.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return succeeded();
}

// Repeated and trailing slashes are dropped: "/a//b/" gives "/a", "/a" gives "/", and a bare "a"
// gives an empty string, meaning the current folder.
std::string FileManager::parentPath(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    p.resize(slash);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string FileManager::lastPathComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    // The root has no last part and is returned as "/"; "/a/b/" gives "b".
    return slash == std::string::npos || p == "/" ? p : p.substr(slash + 1);
}

std::string FileManager::appendPathComponent(const std::string& path, const std::string& component) {
    if (path.empty()) return component;
    std::string c = component;
    std::size_t start = c.find_first_not_of('/');
    // Leading slashes of the component go, so "/a" and "/b" make "/a/b". With an empty path the
    // component was returned unchanged above, slashes included.
    c = start == std::string::npos ? std::string() : c.substr(start);
    if (path.back() == '/') return path + c;
    return c.empty() ? path : path + "/" + c;
}

// Replaces separators and control characters with '_', then drops leading dots and spaces: "../x"
// becomes ".._x" and then "_x". The result may be empty, which the caller has to handle.
std::string FileManager::safeFileName(std::string_view text) {
    constexpr std::size_t kMaxBytes = 200;
    std::string name;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        name.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7f ? '_' : c);
    }
    std::size_t start = name.find_first_not_of(". ");
    name = start == std::string::npos ? std::string() : name.substr(start);
    if (name.size() > kMaxBytes) {
        // name[cut] is the first byte to go. If it continues a UTF-8 character, the cut moves back
        // to that character's first byte: one at bytes 199 to 201 is left out whole and 199 bytes
        // remain.
        std::size_t cut = kMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;  // not inside a character
        name.resize(cut);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Trailing spaces were trimmed after the shortening because the cut itself can leave one at
    // the end.
    return name;
}

}  // namespace os
