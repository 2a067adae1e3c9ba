/*
 * Keeps a least-recently-used index of one folder's cache files and deletes from its old end once
 * their counted size passes the bound. used and written touch the file, move it to the front and
 * prune; removed just drops the entry. One process-wide index under one mutex serves all callers,
 * and open rebuilds it from the files on disk, in order of modification time, when another folder
 * is asked for. open, put, forget and prune expect their caller to hold the lock.
 */
#include "controls/CCImageCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <list>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "os/AppHome.h"
#include "ui/ImageDecoder.h"

namespace {

struct Entry {
    std::string name;
    std::uint64_t cost = 0;
};

// order and byName hold the same files, one entry each, and bytes is the sum of their costs; put
// and forget change all three together. The map can store list iterators because a std::list keeps
// them valid when other entries come and go.
struct Index {
    std::mutex mu;
    std::string folder;      // the folder counted; "" before the first use
    std::list<Entry> order;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byName;
    std::uint64_t bytes = 0;
    std::uint64_t bound = CCImageCache::kDefaultBound;
};

// Kept past the end of the process's statics: the decoder's worker may still use it.
Index& index() {
    static Index& i = *new Index;
    return i;
}

// Rounds up to whole blocks, with one block at the least: 0 and 4096 bytes both cost 4096, 4097
// cost 8192.
std::uint64_t costOf(std::uint64_t size) {
    return std::max<std::uint64_t>(1, (size + CCImageCache::kBlock - 1) / CCImageCache::kBlock) * CCImageCache::kBlock;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// What a load or a write left of a cache file: "<name>.<n>.waiting" or "<name>.tmp".
bool isLeftOver(std::string_view name) {
    if (name.size() < 33 || !CCImageCache::isCacheName(name.substr(0, 32)) || name[32] != '.') return false;
    std::string_view rest = name.substr(33);
    if (rest == "tmp") return true;
    constexpr std::string_view waiting = ".waiting";
    // At least one character has to stand before the suffix, and the check below wants digits
    // there: "3.waiting" passes, ".waiting" does not.
    if (rest.size() <= waiting.size() || rest.substr(rest.size() - waiting.size()) != waiting) return false;
    rest.remove_suffix(waiting.size());
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Folders are compared as strings, so "/a/b/" and "/a/./b" both have to become "/a/b"; a lone "/"
// stays.
std::string normal(const std::string& folder) {
    std::string out = std::filesystem::path(folder).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

void split(const std::string& path, std::string& folder, std::string& name) {
    const std::filesystem::path p(path);
    folder = normal(p.parent_path().string());
    name = p.filename().string();
}

bool statFile(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode); }

std::string join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

void forget(Index& ix, const std::string& name) {
    auto it = ix.byName.find(name);
    if (it == ix.byName.end()) return;
    ix.bytes -= it->second->cost;
    ix.order.erase(it->second);
    ix.byName.erase(it);
}

// With the lock: the file is the most recently used, at its cost.
void put(Index& ix, const std::string& name, std::uint64_t cost) {
    // A file written again first gives back its old cost, or growing from 4096 to 8192 would count
    // 12288.
    forget(ix, name);
    ix.order.push_front(Entry{name, cost});
    ix.byName[name] = ix.order.begin();
    ix.bytes += cost;
}

// With the lock: the least recently used go while the cache is past its
// bound, never the most recent one.
void prune(Index& ix) {
    while (ix.bytes > ix.bound && ix.order.size() > 1) {
        const Entry last = ix.order.back();
        forget(ix, last.name);
        // The entry is dropped even when the file cannot be removed, so the loop still ends; a
        // file already gone is no failure.
        if (::unlink(join(ix.folder, last.name).c_str()) != 0 && errno != ENOENT)
            std::printf("image cache: cannot remove %s\n", last.name.c_str());
    }
}

// With the lock: counts `folder` when it is not the one counted; with
// `leftOversBefore` also removes what loads and writes left before then.
void open(Index& ix, const std::string& given, const std::timespec* leftOversBefore = nullptr) {
    const std::string folder = normal(given);
    // With leftOversBefore the folder is walked again even if it is the one counted, because
    // left-over files are not in the index.
    if (ix.folder == folder && !leftOversBefore) return;
    ix.folder = folder;
    ix.order.clear();
    ix.byName.clear();
    ix.bytes = 0;
    std::vector<std::tuple<std::timespec, std::string, std::uint64_t>> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool cached = CCImageCache::isCacheName(name);
        if (!cached && !(leftOversBefore && isLeftOver(name))) continue;
        struct stat st;
        if (!statFile(join(folder, name), st)) continue;
        if (!cached) {
            const std::timespec m = st.st_mtim, b = *leftOversBefore;
            // A file changed after the mark may belong to a load still under way in this run, so
            // it stays.
            if (m.tv_sec < b.tv_sec || (m.tv_sec == b.tv_sec && m.tv_nsec <= b.tv_nsec)) ::unlink(join(folder, name).c_str());
            continue;
        }
        found.emplace_back(st.st_mtim, name, costOf(std::uint64_t(st.st_size)));
    }
    // Oldest first, each put in front of those before it.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const std::timespec &x = std::get<0>(a), &y = std::get<0>(b);
        return x.tv_sec != y.tv_sec ? x.tv_sec < y.tv_sec : x.tv_nsec < y.tv_nsec;
    });
    for (const auto& [time, name, cost] : found) put(ix, name, cost);
}

void tidyBefore(const std::string& folder, const std::timespec& before) {
    Index& ix = index();
    std::lock_guard lock(ix.mu);
    open(ix, folder, &before);
    prune(ix);
}

std::timespec now() {
    std::timespec t{};
    std::timespec_get(&t, TIME_UTC);
    return t;
}

}  // namespace

bool CCImageCache::isCacheName(std::string_view name) {
    return name.size() == 32 && std::all_of(name.begin(), name.end(), isHex);
}

void CCImageCache::tidyAside() {
    // Both captures are taken here rather than on the worker, so files left while the job waits
    // are newer than the mark and survive it.
    ui::ImageDecoder::submit([folder = os::AppHome::tmp(), before = now()]() -> ui::ImageDecoder::Then {
        tidyBefore(folder, before);
        return nullptr;
    });
}

void CCImageCache::tidy(const std::string& folder) { tidyBefore(folder, now()); }

void CCImageCache::used(const std::string& path) {
    std::string folder, name;
    split(path, folder, name);
    if (!isCacheName(name)) return;
    struct stat st;
    // removed locks the mutex itself, and std::mutex is not recursive, so this return has to come
    // before the lock below.
    if (!statFile(path, st)) return removed(path);
    // The order outlives the run.
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    Index& ix = index();
    std::lock_guard lock(ix.mu);
    open(ix, folder);
    put(ix, name, costOf(std::uint64_t(st.st_size)));
    prune(ix);
}

void CCImageCache::written(const std::string& path) { used(path); }

void CCImageCache::removed(const std::string& path) {
    std::string folder, name;
    split(path, folder, name);
    Index& ix = index();
    std::lock_guard lock(ix.mu);
    if (ix.folder == folder) forget(ix, name);
}

std::uint64_t CCImageCache::bytesIn(const std::string& folder) {
    Index& ix = index();
    std::lock_guard lock(ix.mu);
    // Asking about another folder makes it the counted one; the next use of the former folder
    // walks it again.
    open(ix, folder);
    return ix.bytes;
}

std::size_t CCImageCache::filesIn(const std::string& folder) {
    Index& ix = index();
    std::lock_guard lock(ix.mu);
    open(ix, folder);
    return ix.order.size();
}

std::uint64_t CCImageCache::bound() {
    Index& ix = index();
    std::lock_guard lock(ix.mu);
    return ix.bound;
}

void CCImageCache::setBound(std::uint64_t bytes) {
    Index& ix = index();
    std::lock_guard lock(ix.mu);
    ix.bound = bytes ? bytes : kDefaultBound;
    // A lowered bound takes effect at once, provided a folder has been counted.
    if (!ix.folder.empty()) prune(ix);
}
