/*
 * Stores alarms and marks in an append-only text file, a line apiece, and reads them back by byte
 * offset. A head with a generation number comes first; start_ is where the lines begin and end_
 * where the next append lands. append creates the file when none is open and reports how many
 * whole lines went in, so a caller can keep the rest. At launch adopt opens a file left behind,
 * after which lastLineEnd and cut can take off a torn last line. refusing_ holds from a failed
 * write to the next whole one or close, while broken_ stops writing until close.
 */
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

// A whole head is this, the generation in digits and a line end; the lines follow.
constexpr std::string_view kMagic = "zq-push-journal\t1\t";
// One line read back is at most this long; a longer run without a line end is passed over.
constexpr std::size_t kMaxLineBytes = 64 * 1024 * 1024;
std::uint64_t gMinFreeBytes = AlarmJournal::kDefaultMinFreeBytes;

// With these four escaped, a raw tab separates fields and a raw line end ends a line, so read can
// split the file without parsing. A title of x, tab, y is written as x\ty, four characters.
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

// written is right on failure too: append works out from it which lines got through whole.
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

// End of file is not an error: it returns true with got short of size, which callers have to
// compare. pread takes its own position and leaves the descriptor's alone.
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

// Eighteen digits stay below 2^63, so the sum cannot overflow and needs no check. On a refusal
// value may hold a part: 12 for "12x".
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

// The tag, six fields and the read flag give the eight tab-separated fields parse asks for.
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

// For Delete of row 42 this gives d, tab, 42. The capital tags carry the byte offset of an alarm's
// line in this same journal instead of a store row.
std::string AlarmJournal::markLineOf(Entry::Kind kind, long long row) {
    const char* tag = kind == Entry::Kind::Delete       ? "d\t"
                      : kind == Entry::Kind::KeptDelete ? "D\t"
                      : kind == Entry::Kind::KeptRead   ? "R\t"
                                                        : "r\t";
    return tag + std::to_string(row) + "\n";
}

bool AlarmJournal::parse(std::string_view line, Entry& entry) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            // Undoes appendField; other escaped characters, the backslash among them, stand for
            // themselves.
            fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            fields.back() += c;
        }
    }
    if (fields.size() == 2 && (fields[0] == "r" || fields[0] == "d")) {
        entry.kind = fields[0] == "d" ? Entry::Kind::Delete : Entry::Kind::Read;
        return parseId(fields[1], entry.row);
    }
    if (fields.size() == 2 && (fields[0] == "R" || fields[0] == "D")) {
        entry.kind = fields[0] == "D" ? Entry::Kind::KeptDelete : Entry::Kind::KeptRead;
        return parseId(fields[1], entry.row);
    }
    // The earlier build's lines: the same fields without the kind.
    const std::size_t at = fields.size() == 7 ? 0 : 1;
    // Seven fields start at 0, eight start at 1 behind the tag, so the reads below share one
    // index.
    if ((fields.size() != 8 || fields[0] != "a") && fields.size() != 7) return false;
    if (fields[at + 6] != "0" && fields[at + 6] != "1") return false;
    entry.kind = Entry::Kind::Alarm;
    entry.alarm = {std::move(fields[at]),     std::move(fields[at + 1]), std::move(fields[at + 2]),
                   std::move(fields[at + 3]), std::move(fields[at + 4]), std::move(fields[at + 5]),
                   fields[at + 6] == "1"};
    return true;
}

AlarmJournal::AlarmJournal(std::string path) : path_(std::move(path)) {}

AlarmJournal::~AlarmJournal() { close(); }

void AlarmJournal::setMinFreeBytes(std::uint64_t bytes) { gMinFreeBytes = bytes; }

// Resets the state along with the descriptor, so the next append makes a new file; one still at
// path_ is then set aside by create.
void AlarmJournal::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    file_.clear();
    keepWhenDone_ = false;
    generation_ = start_ = end_ = checkedAt_ = 0;
    diskLow_ = broken_ = refusing_ = false;
}

void AlarmJournal::refuse(const std::string& why) {
    if (!refusing_) std::fprintf(stderr, "push journal: %s; what it does not take stays in memory\n", why.c_str());
    refusing_ = true;
}

void AlarmJournal::remove() {
    // Taken before close, which clears both.
    const std::string file = file_.empty() ? path_ : file_;
    const bool keep = keepWhenDone_;
    close();
    if (keep) {
        const std::string kept = path_ + kUnreadableSuffix;
        if (std::rename(file.c_str(), kept.c_str()) == 0) {
            std::fprintf(stderr, "push journal: every line of %s that could be read is stored; kept as %s\n",
                         file.c_str(), kept.c_str());
            return;
        }
    }
    ::unlink(file.c_str());
}

namespace {

bool journalFileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// The generation a damaged head still says: the digits after its kind's
// "\t1\t"; 0 when none can be read.
std::uint64_t generationInDamagedHead(std::string_view head, std::size_t& after) {
    // With a 15-character kind in front, the tab is found at 15; digits 57 fill 18 and 19, byte 20
    // is the line end and after becomes 21.
    const std::size_t at = head.find("\t1\t");
    if (at == std::string_view::npos || at > 32) return 0;
    std::size_t end = at + 3;
    std::uint64_t value = 0;
    while (end < head.size() && end - at - 3 < 18 && head[end] >= '0' && head[end] <= '9')
        value = value * 10 + static_cast<std::uint64_t>(head[end++] - '0');
    // No digit, or a head that runs out right behind the digits, gives 0, which adoptFile takes as
    // no number.
    if (end == at + 3 || end >= head.size()) return 0;
    after = end + 1;  // past the line end, or what took its place
    return value;
}

}  // namespace

bool AlarmJournal::anyLeft() const {
    return journalFileExists(earlier_) || journalFileExists(path_ + kDamagedSuffix) || journalFileExists(path_);
}

// Opens one file per call, those under other names first; a later call reaches path_ once they are
// gone.
bool AlarmJournal::adopt() {
    close();
    if (journalFileExists(earlier_)) return adoptFile(earlier_, true);
    if (journalFileExists(path_ + kDamagedSuffix)) return adoptFile(path_ + kDamagedSuffix, false);
    return adoptFile(path_, false);
}

bool AlarmJournal::adoptFile(const std::string& file, bool earlier) {

    // Opened for appending too: new lines go into the adopted file while it is being read back.
    const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "push journal: cannot open %s to read it back: %s; left as it is\n", file.c_str(),
                     std::strerror(errno));
        return false;
    }
    struct stat st {};
    char head[64] = {};
    std::size_t got = 0;
    if (::fstat(fd, &st) != 0 || !readAll(fd, head, sizeof head, 0, got)) {
        std::fprintf(stderr, "push journal: cannot read %s: %s; left as it is\n", file.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    const std::string_view text(head, got);
    const std::size_t nl = text.find('\n');
    long long generation = 0;
    // A file a run made and nothing else: empty, or its head cut short as it
    // was written (nothing was counted in it).
    const std::string_view magic(kMagic);
    // Holds for a file that ends inside its head, such as one with the first 7 bytes of kMagic, or
    // kMagic and 12 but no line end.
    const bool headOnly = got == static_cast<std::size_t>(st.st_size) && nl == std::string_view::npos &&
                          (magic.starts_with(text) ||
                           (text.starts_with(magic) &&
                            text.substr(magic.size()).find_first_not_of("0123456789") == std::string_view::npos));
    if (got == 0 || (!earlier && headOnly)) {
        ::close(fd);
        ::unlink(file.c_str());
        return false;
    }
    file_ = file;
    fd_ = fd;
    end_ = static_cast<std::uint64_t>(st.st_size);
    checkedAt_ = end_;
    keepWhenDone_ = false;
    // A number of its own for a file without one (the store keeps how far
    // into it it stored under it): from the file itself, which keeps it
    // while it is read back, also across launches.
    const std::uint64_t ownGeneration =
        900000000000000000ULL + (static_cast<std::uint64_t>(st.st_dev) * 1000003ULL + st.st_ino) % 99999999999999999ULL;
    if (earlier) {
        generation_ = ownGeneration;
        start_ = 0;
        std::fprintf(stderr, "push journal: %s, the alarms an earlier build kept aside, goes into the store\n",
                     file.c_str());
        return true;
    }
    if (nl != std::string_view::npos && text.starts_with(kMagic) &&
        parseId(text.substr(kMagic.size(), nl - kMagic.size()), generation)) {
        generation_ = static_cast<std::uint64_t>(generation);
        start_ = nl + 1;
        if (file != path_) keepWhenDone_ = true;  // set aside as damaged by an earlier launch
        return true;
    }
    // The head cannot be read: what follows it still can. The file is set
    // aside whole under a name of its own and read from the end of what the
    // head still says, or from its start.
    keepWhenDone_ = true;
    std::size_t after = 0;
    generation_ = generationInDamagedHead(text, after);
    // A generation still legible keeps the store's noted progress usable; without one, reading
    // begins at 0, head included.
    start_ = generation_ ? after : 0;
    // A rename keeps device and inode, so the number is the same at the next launch, when the file
    // is found under its other name.
    if (!generation_) generation_ = ownGeneration;
    std::string name = file;
    // The open descriptor follows the renamed file. If the rename fails, reading goes on under the
    // old name.
    if (file == path_) {
        const std::string aside = path_ + kDamagedSuffix;
        if (std::rename(file.c_str(), aside.c_str()) == 0) {
            name = aside;
            file_ = aside;
        }
    }
    std::fprintf(stderr,
                 "push journal: the head of %s cannot be read; set aside as %s, its whole lines are read back from "
                 "byte %llu on\n",
                 file.c_str(), name.c_str(), static_cast<unsigned long long>(start_));
    return true;
}

bool AlarmJournal::create() {
    // O_EXCL makes the open fail on an existing file instead of taking it over, which is what
    // leads to the renaming below.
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
    // The number runs from 1 to 999999999999999999: 0 is left out as it stands for no generation,
    // and parseId accepts up to 18 digits.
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
    file_ = path_;
    keepWhenDone_ = false;
    generation_ = generation;
    start_ = end_ = checkedAt_ = head.size();
    diskLow_ = broken_ = false;
    return true;
}

// Returns how many lines from the front were written whole; ends, if given, gets the offset behind
// each of them. The lines must carry their own line end, as lineOf and markLineOf give it.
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
        // A failed fstatvfs counts as enough room, so the write itself then decides.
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
        // Lines of 50, 60 and 70 bytes with 130 written: two count, kept is 110, and the 20 bytes
        // of the third are cut off below.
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
            // With a piece left at the end, the next line would be joined to it and end_ would no
            // longer match the file, so append refuses from here until close.
            broken_ = true;
        }
    }
    end_ += kept;
    return count;
}

std::uint64_t AlarmJournal::lastLineEnd() const {
    if (fd_ < 0) return 0;
    std::string chunk;
    // Searches backwards in 64 KB steps, so a long file costs little: with end_ at 100000 and
    // start_ at 30 the first step reads from 34464. Without a line end the answer is start_.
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

// from has to be the start of a line. Returns the offset behind the last whole line read, which is
// where to go on, or from itself when none could be had.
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
        // A 1000-byte line asked for with 256 is found on the third try: 256, 512, 1024. A long
        // line can thus take the result past maxBytes.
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
            // The returned offset lies past such a line, so the count is the trace that remains.
            ++*unreadable;
        }
        at = nl + 1;
    }
    return from + last + 1;
}

bool AlarmJournal::readAt(std::uint64_t at, Entry& entry) const {
    std::vector<Entry> out;
    read(at, end_, 256, out);
    // read passes over lines it cannot parse, so the first entry may belong to a later line; the
    // offset tells.
    if (out.empty() || out.front().offset != at) return false;
    entry = std::move(out.front());
    return true;
}
