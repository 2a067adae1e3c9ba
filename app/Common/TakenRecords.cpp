#include "Common/TakenRecords.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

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

}  // namespace

std::string TakenRecords::folder() { return os::AppHome::documents() + "/taken-records"; }

std::string TakenRecords::oldNotePath() { return os::AppHome::documents() + "/taken-records.json"; }

std::string TakenRecords::path() const {
    // The name readable, the digest keeping apart accounts the name makes alike.
    return folder() + "/" + os::FileManager::safeFileName(account_) + "-" +
           os::MD5::hexLower(account_).substr(0, 12) + ".txt";
}

std::vector<TakenRecords::Entry> TakenRecords::load(bool* fromFile) const {
    std::vector<Entry> out;
    const std::string file = path();
    if (fromFile) *fromFile = os::FileManager::fileExists(file);
    if (os::FileManager::fileExists(file)) {
        auto text = readTail(file);
        if (!text) return out;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            if (end == std::string_view::npos) break;  // cut short
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end + 1);
            const std::size_t a = line.find('\t'), b = a == std::string_view::npos ? a : line.find('\t', a + 1);
            if (b == std::string_view::npos || a == 0 || a > 12) continue;
            std::int64_t at = 0;
            bool digits = true;
            for (char c : line.substr(0, a)) digits = digits && c >= '0' && c <= '9', at = at * 10 + (c - '0');
            std::string_view form = line.substr(a + 1, b - a - 1), digest = line.substr(b + 1);
            if (!digits || !hex32(form) || !hex32(digest)) continue;
            out.push_back({at, std::string(form), std::string(digest)});
        }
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

os::Status TakenRecords::note(const std::string& text) {
    const std::int64_t now = seconds(os::DateFormat::now());
    const std::int64_t oldest = now - std::int64_t(kDays) * kDay;
    const std::string formDigest = os::MD5::hexLower(form_), textDigest = os::MD5::hexLower(text);
    if (os::Status made = os::FileManager::createDirectory(folder()); !made) return made;
    // Appended while its first (oldest) line is not a day past mattering and
    // the file is within the bound: the write costs its own line.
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
            if (readable && at >= oldest - kDay && at <= now + kDay)
                return append(path(), lineOf(now, formDigest, textDigest));
        }
    }
    bool own = false;
    std::vector<Entry> kept = load(&own);
    // Rewritten with what can still matter, the newest within the bound.
    std::erase_if(kept, [&](const Entry& e) { return e.at < oldest || e.at > now + kDay; });
    if (kept.size() >= kPerAccount) kept.erase(kept.begin(), kept.end() - std::ptrdiff_t(kPerAccount - 1));
    std::string out;
    out.reserve((kept.size() + 1) * 80);
    for (const Entry& e : kept) out += lineOf(e.at, e.form, e.text);
    out += lineOf(now, formDigest, textDigest);
    os::Status written = os::FileManager::writeFileAtomically(path(), out);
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
    std::int64_t first = now - std::int64_t(kDays) * kDay;
    if (from) first = std::max(first, seconds(*from));
    const std::string formDigest = os::MD5::hexLower(form_), textDigest = os::MD5::hexLower(text);
    const std::int64_t split = seconds(cut);
    for (const Entry& e : load()) {
        if (e.at < first || e.at > now + kDay || e.form != formDigest || e.text != textDigest) continue;
        (e.at <= split ? out.before : out.since)++;
    }
    return out;
}
