#include "Model/AlarmJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

constexpr std::string_view kMagic = "zq-push-journal\t1\t";
// One line read back is at most this long; a longer run without a line end is passed over.
constexpr std::size_t kMaxLineBytes = 64 * 1024 * 1024;
std::uint64_t gMinFreeBytes = 64 * 1024 * 1024;

void appendField(std::string& out, const std::string& field) {
    for (char c : field) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

bool writeAll(int fd, const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size, std::uint64_t at, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(at + got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n == 0;
        }
    }
    return true;
}

bool parseId(std::string_view text, long long& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

std::string AlarmJournal::lineOf(const Alarm& a) {
    std::string line;
    line.reserve(64 + a.title.size() + a.content.size());
    line += "a\t";
    for (const std::string* f : {&a.phone, &a.pushId, &a.whereflag, &a.title, &a.content, &a.time}) {
        appendField(line, *f);
        line += '\t';
    }
    line += a.read ? "1\n" : "0\n";
    return line;
}

std::string AlarmJournal::markLineOf(Entry::Kind kind, long long row) {
    return (kind == Entry::Kind::Delete ? "d\t" : "r\t") + std::to_string(row) + "\n";
}

bool AlarmJournal::parse(std::string_view line, Entry& entry) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            fields.back() += c;
        }
    }
    if (fields.size() == 2 && (fields[0] == "r" || fields[0] == "d")) {
        entry.kind = fields[0] == "d" ? Entry::Kind::Delete : Entry::Kind::Read;
        return parseId(fields[1], entry.row);
    }
    if (fields.size() != 8 || fields[0] != "a" || (fields[7] != "0" && fields[7] != "1")) return false;
    entry.kind = Entry::Kind::Alarm;
    entry.alarm = {std::move(fields[1]), std::move(fields[2]), std::move(fields[3]), std::move(fields[4]),
                   std::move(fields[5]), std::move(fields[6]), fields[7] == "1"};
    return true;
}

AlarmJournal::AlarmJournal(std::string path) : path_(std::move(path)) {}

AlarmJournal::~AlarmJournal() { close(); }

void AlarmJournal::setMinFreeBytes(std::uint64_t bytes) { gMinFreeBytes = bytes; }

void AlarmJournal::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    generation_ = start_ = end_ = checkedAt_ = 0;
    diskLow_ = broken_ = refusing_ = false;
}

void AlarmJournal::refuse(const std::string& why) {
    if (!refusing_) std::fprintf(stderr, "push journal: %s; what it does not take stays in memory\n", why.c_str());
    refusing_ = true;
}

void AlarmJournal::remove() {
    close();
    ::unlink(path_.c_str());
}

bool AlarmJournal::adopt() {
    close();
    const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    char head[64] = {};
    std::size_t got = 0;
    if (::fstat(fd, &st) != 0 || !readAll(fd, head, sizeof head, 0, got)) {
        ::close(fd);
        return false;
    }
    const std::string_view text(head, got);
    const std::size_t nl = text.find('\n');
    long long generation = 0;
    if (nl == std::string_view::npos || !text.starts_with(kMagic) ||
        !parseId(text.substr(kMagic.size(), nl - kMagic.size()), generation)) {
        ::close(fd);
        if (got == 0 || nl == std::string_view::npos) {
            // Empty, or cut before its first line was whole: nothing was counted in it.
            ::unlink(path_.c_str());
            return false;
        }
        const std::string aside = path_ + ".unreadable";
        std::rename(path_.c_str(), aside.c_str());
        std::fprintf(stderr, "push journal: %s is not a journal; set aside as %s\n", path_.c_str(), aside.c_str());
        return false;
    }
    fd_ = fd;
    generation_ = static_cast<std::uint64_t>(generation);
    start_ = nl + 1;
    end_ = static_cast<std::uint64_t>(st.st_size);
    checkedAt_ = end_;
    return true;
}

bool AlarmJournal::create() {
    int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        // A journal no launch has read back is never written over.
        std::string aside;
        struct stat st {};
        for (int n = 1; n < 1000 && (aside.empty() || ::stat(aside.c_str(), &st) == 0); ++n)
            aside = path_ + ".earlier-" + std::to_string(n);
        if (std::rename(path_.c_str(), aside.c_str()) == 0)
            std::fprintf(stderr, "push journal: one not read back is set aside as %s\n", aside.c_str());
        fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        refuse("cannot open " + path_ + ": " + std::strerror(errno));
        return false;
    }
    std::random_device random;
    const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    // A number no earlier journal at this path had (18 digits at most).
    const std::uint64_t generation =
        1 + ((now ^ (static_cast<std::uint64_t>(random()) << 20) ^ static_cast<std::uint64_t>(::getpid())) %
             999999999999999999ULL);
    const std::string head = std::string(kMagic) + std::to_string(generation) + "\n";
    std::size_t written = 0;
    if (!writeAll(fd, head.data(), head.size(), written)) {
        const int error = errno;
        ::close(fd);
        ::unlink(path_.c_str());
        refuse("cannot write the head of " + path_ + ": " + std::strerror(error));
        return false;
    }
    fd_ = fd;
    generation_ = generation;
    start_ = end_ = checkedAt_ = head.size();
    diskLow_ = broken_ = false;
    return true;
}

std::size_t AlarmJournal::append(const std::vector<std::string>& lines, std::vector<std::uint64_t>* ends) {
    if (lines.empty()) return 0;
    if (broken_) {
        refuse("a cut line could not be taken off");
        return 0;
    }
    if (fd_ < 0 && !create()) return 0;
    // The disk's last bytes are not ours to take: looked at every 4 MB, and
    // at each write while it is low.
    if (diskLow_ || end_ == start_ || end_ - checkedAt_ >= 4 * 1024 * 1024) {
        checkedAt_ = end_;
        struct statvfs vfs {};
        diskLow_ = ::fstatvfs(fd_, &vfs) == 0 && static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < gMinFreeBytes;
        if (diskLow_) {
            refuse("the disk has less than " + std::to_string(gMinFreeBytes / (1024 * 1024)) + " MB free");
            return 0;
        }
    }
    std::string buffer;
    std::size_t total = 0;
    for (const std::string& l : lines) total += l.size();
    buffer.reserve(total);
    for (const std::string& l : lines) buffer += l;
    std::size_t written = 0;
    const bool whole = writeAll(fd_, buffer.data(), buffer.size(), written);
    const int error = errno;
    // The lines written whole; a cut one is taken off again.
    std::size_t count = 0, kept = 0;
    for (const std::string& l : lines) {
        if (kept + l.size() > written) break;
        kept += l.size();
        if (ends) ends->push_back(end_ + kept);
        ++count;
    }
    if (whole && refusing_) {
        std::fprintf(stderr, "push journal: the disk takes lines again\n");
        refusing_ = false;
    }
    if (!whole) {
        // Said when the disk starts refusing, not at every try after.
        if (refusing_ && count)
            std::fprintf(stderr, "push journal: %zu of %zu lines written (%s); the rest stays in memory\n", count,
                         lines.size(), std::strerror(error));
        refuse(std::to_string(count) + " of " + std::to_string(lines.size()) + " lines written (" +
               std::strerror(error) + ")");
        if (written != kept && ::ftruncate(fd_, static_cast<off_t>(end_ + kept)) != 0) {
            std::fprintf(stderr, "push journal: a cut line cannot be taken off (%s); no more lines\n",
                         std::strerror(errno));
            broken_ = true;
        }
    }
    end_ += kept;
    return count;
}

std::uint64_t AlarmJournal::lastLineEnd() const {
    if (fd_ < 0) return 0;
    std::string chunk;
    for (std::uint64_t to = end_; to > start_;) {
        const std::uint64_t from = std::max<std::uint64_t>(start_, to > 65536 ? to - 65536 : 0);
        chunk.resize(static_cast<std::size_t>(to - from));
        std::size_t got = 0;
        if (!readAll(fd_, chunk.data(), chunk.size(), from, got) || got != chunk.size()) return start_;
        const std::size_t nl = chunk.rfind('\n');
        if (nl != std::string::npos) return from + nl + 1;
        to = from;
    }
    return start_;
}

bool AlarmJournal::cut(std::uint64_t at) {
    if (fd_ < 0 || at >= end_) return true;
    if (::ftruncate(fd_, static_cast<off_t>(at)) != 0) return false;
    end_ = at;
    return true;
}

std::uint64_t AlarmJournal::read(std::uint64_t from, std::uint64_t limit, std::size_t maxBytes,
                                 std::vector<Entry>& out, std::size_t* unreadable) const {
    if (fd_ < 0 || from >= limit) return from;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(maxBytes, 256), limit - from));
    std::string buffer;
    std::size_t last = std::string::npos;
    for (;;) {
        buffer.resize(want);
        std::size_t got = 0;
        if (!readAll(fd_, buffer.data(), want, from, got)) return from;
        buffer.resize(got);
        last = buffer.rfind('\n');
        if (last != std::string::npos) break;
        if (got < want || from + got >= limit) return from;  // no whole line yet
        if (want >= kMaxLineBytes) {
            // No line is this long: passed over.
            if (unreadable) ++*unreadable;
            return from + want;
        }
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want * 2, limit - from));
    }
    std::size_t at = 0;
    while (at <= last) {
        const std::size_t nl = buffer.find('\n', at);
        Entry e;
        if (parse(std::string_view(buffer).substr(at, nl - at), e)) {
            e.offset = from + at;
            e.end = from + nl + 1;
            out.push_back(std::move(e));
        } else if (unreadable) {
            ++*unreadable;
        }
        at = nl + 1;
    }
    return from + last + 1;
}
