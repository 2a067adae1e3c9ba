#include "Common/TakenRecords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "Model/NoteFile.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/Json.h"
#include "os/MD5.h"

namespace {

using json = nlohmann::json;
constexpr const char* kWhat = "taken records note";
constexpr std::int64_t kDay = 24 * 3600;
// Past this a file is read from its end only (the newest lines).
constexpr std::size_t kMaxRead = TakenRecords::kPerAccount * 2 * 80;

std::int64_t seconds(os::DateFormat::TimePoint t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool hex32(std::string_view s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// "<seconds>\t<form digest>\t<text digest>"
std::string lineOf(std::int64_t at, const std::string& form, const std::string& text) {
    return std::to_string(at) + '\t' + form + '\t' + text + '\n';
}

std::optional<std::string> readTail(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    if (in.tellg() < 0) return std::nullopt;  // a folder, or what cannot be sought
    const std::streamoff size = in.tellg();
    const std::streamoff from = size > std::streamoff(kMaxRead) ? size - std::streamoff(kMaxRead) : 0;
    in.seekg(from);
    std::string out(std::size_t(size - from), '\0');
    in.read(out.data(), std::streamsize(out.size()));
    out.resize(std::size_t(in.gcount()));
    // Read from the middle: the first line is whole only by chance.
    if (from > 0) out.erase(0, std::min(out.size(), out.find('\n') + 1));
    return out;
}

os::Status append(const std::string& path, std::string line) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return os::Status::failure(path + ": " + std::strerror(errno));
    // A line cut short by a stop mid-write is ended first, so it stays one unreadable line.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n') line.insert(line.begin(), '\n');
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return os::Status::failure(path + ": " + why);
        }
        rest.remove_prefix(std::size_t(n));
    }
    const bool synced = ::fdatasync(fd) == 0;
    const std::string why = synced ? std::string() : std::strerror(errno);
    ::close(fd);
    return synced ? os::succeeded() : os::Status::failure(path + ": " + why);
}

// Files found not readable whole in this run (named in the log once), so
// the next record taken rewrites them rather than appending.
std::mutex unreadableTakenMutex;
std::set<std::string> unreadableTaken;

bool takenUnreadableSeen(const std::string& path) {
    std::lock_guard lock(unreadableTakenMutex);
    return unreadableTaken.count(path) > 0;
}

void takenNoteUnreadable(const std::string& path, const std::string& fault) {
    std::lock_guard lock(unreadableTakenMutex);
    if (unreadableTaken.insert(path).second)
        std::fprintf(stderr, "taken records %s: %s; what can be read is used\n", path.c_str(), fault.c_str());
}

void takenForgetUnreadable(const std::string& path) {
    std::lock_guard lock(unreadableTakenMutex);
    unreadableTaken.erase(path);
}

}  // namespace

std::string TakenRecords::folder() { return os::AppHome::documents() + "/taken-records"; }

std::string TakenRecords::oldNotePath() { return os::AppHome::documents() + "/taken-records.json"; }

std::string TakenRecords::path() const {
    // The name readable, the digest keeping apart accounts the name makes alike.
    return folder() + "/" + os::FileManager::safeFileName(account_) + "-" +
           os::MD5::hexLower(account_).substr(0, 12) + ".txt";
}

std::vector<TakenRecords::Entry> TakenRecords::load(bool* fromFile, std::string* fault) const {
    std::vector<Entry> out;
    const std::string file = path();
    struct stat st;
    const bool there = ::lstat(file.c_str(), &st) == 0;
    if (fromFile) *fromFile = there;
    if (there) {
        auto text = S_ISREG(st.st_mode) ? readTail(file) : std::nullopt;
        if (!text) {
            if (fault) *fault = S_ISREG(st.st_mode) ? "cannot be read" : "not a plain file";
            return out;
        }
        std::size_t unreadable = 0;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            if (end == std::string_view::npos) {  // cut short
                ++unreadable;
                break;
            }
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end + 1);
            const std::size_t a = line.find('\t'), b = a == std::string_view::npos ? a : line.find('\t', a + 1);
            std::int64_t at = 0;
            bool digits = b != std::string_view::npos && a > 0 && a <= 12;
            for (std::size_t i = 0; digits && i < a; ++i)
                digits = line[i] >= '0' && line[i] <= '9', at = at * 10 + (line[i] - '0');
            std::string_view form = digits ? line.substr(a + 1, b - a - 1) : "", digest = digits ? line.substr(b + 1) : "";
            if (!digits || !hex32(form) || !hex32(digest)) {
                ++unreadable;
                continue;
            }
            out.push_back({at, std::string(form), std::string(digest)});
        }
        if (unreadable && fault) *fault = std::to_string(unreadable) + " lines that are no record";
        return out;
    }
    // No file of its own yet: what an earlier build kept of the account, if anything.
    const std::string old = oldNotePath();
    if (!os::FileManager::fileExists(old)) return out;
    const json entry = NoteFile::entryOf(old, account_, kWhat);
    const json& kept = os::Json::value(entry, "taken");
    if (!kept.is_array()) return out;
    for (const json& e : kept) {
        const json& form = os::Json::value(e, "form");
        const json& digest = os::Json::value(e, "md5");
        const json& at = os::Json::value(e, "at");
        if (!form.is_string() || !digest.is_string() || !at.is_number_integer() || !hex32(digest.get<std::string>()))
            continue;
        out.push_back({at.get<std::int64_t>(), os::MD5::hexLower(form.get<std::string>()), digest.get<std::string>()});
        if (out.size() >= kPerAccount) break;
    }
    return out;
}

bool TakenRecords::kept(std::int64_t at, std::size_t fromEnd, std::int64_t now) {
    return fromEnd < kKeptByOrder || at >= now - std::int64_t(kDays) * kDay;
}

os::Status TakenRecords::note(const std::string& text) {
    const std::int64_t now = seconds(os::DateFormat::now());
    const std::int64_t oldest = now - std::int64_t(kDays) * kDay;
    const std::string formDigest = os::MD5::hexLower(form_), textDigest = os::MD5::hexLower(text);
    if (os::Status made = os::FileManager::createDirectory(folder()); !made) return made;
    // Appended while nothing in it can go yet (its first, oldest line is not a
    // day past mattering, or it holds no more than are kept by order) and the
    // file is within the bound: the write costs its own line.
    {
        std::ifstream in(path(), std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
        std::string first;
        if (size > 0 && size < std::streamoff(kPerAccount + kPerAccount / 4) * 78) {
            in.seekg(0);
            std::getline(in, first);
            std::int64_t at = 0;
            const std::size_t tab = first.find('\t');
            bool readable = tab != std::string::npos && tab > 0 && tab <= 12;
            for (std::size_t i = 0; readable && i < tab; ++i)
                readable = first[i] >= '0' && first[i] <= '9', at = at * 10 + (first[i] - '0');
            const bool few = size < std::streamoff(kKeptByOrder) * 77;
            if (readable && (few || at >= oldest - kDay) && !takenUnreadableSeen(path()))
                return append(path(), lineOf(now, formDigest, textDigest));
        }
    }
    bool own = false;
    std::string fault;
    std::vector<Entry> entries = load(&own, &fault);
    // Rewritten with what can still matter, the newest within the bound.
    std::vector<Entry> keep;
    keep.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (kept(entries[i].at, entries.size() - 1 - i, now)) keep.push_back(std::move(entries[i]));
    if (keep.size() >= kPerAccount) keep.erase(keep.begin(), keep.end() - std::ptrdiff_t(kPerAccount - 1));
    std::string out;
    out.reserve((keep.size() + 1) * 80);
    for (const Entry& e : keep) out += lineOf(e.at, e.form, e.text);
    out += lineOf(now, formDigest, textDigest);
    os::Status written = os::succeeded();
    if (!fault.empty() && own) {
        // Never written over: set aside whole once what could be read of it is in its place.
        auto aside = os::FileManager::replaceSettingAside(path(), [&](const std::string&) { return out; });
        if (aside) {
            std::fprintf(stderr, "taken records %s: %s; set aside as %s\n", path().c_str(), fault.c_str(),
                         aside.value().c_str());
            takenForgetUnreadable(path());
        } else {
            std::fprintf(stderr, "taken records %s: %s; not set aside: %s\n", path().c_str(), fault.c_str(),
                         aside.error().c_str());
            written = os::Status::failure(aside.error());
        }
    } else {
        written = os::FileManager::writeFileAtomically(path(), out);
    }
    // The note of an earlier build goes once nothing in it can matter.
    if (written && !own) {
        auto old = oldNotePath();
        std::error_code ec;
        auto changed = std::filesystem::last_write_time(old, ec);
        if (!ec && changed < std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * (kDays + 1)))
            os::FileManager::removeItem(old);
    }
    return written;
}

TakenRecords::Times TakenRecords::times(const std::string& text, os::DateFormat::TimePoint cut,
                                        std::optional<os::DateFormat::TimePoint> from) const {
    Times out;
    const std::int64_t now = seconds(os::DateFormat::now());
    const std::string formDigest = os::MD5::hexLower(form_), textDigest = os::MD5::hexLower(text);
    const std::int64_t split = seconds(cut);
    std::string fault;
    const std::vector<Entry> entries = load(nullptr, &fault);
    if (!fault.empty()) takenNoteUnreadable(path(), fault);
    // Counted by age as a list shows them (a record stamped ahead of the clock was
    // taken all the same: the clock was moved back).
    std::int64_t first = now - std::int64_t(kDays) * kDay;
    if (from) first = std::max(first, seconds(*from));
    for (const Entry& e : entries) {
        if (e.at < first || e.form != formDigest || e.text != textDigest) continue;
        (e.at <= split ? out.before : out.since)++;
    }
    return out;
}
