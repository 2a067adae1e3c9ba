#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The picture views' file cache in the app's temporary folder (one file per
// address, named by CCImageView::cachePathFor), bounded in bytes: each file
// written or read becomes the most recently used, and a file written past
// the bound lets the least recently used go until the cache fits again.
// Each file counts its size in whole blocks of kBlock, so empty ones (the
// mark that an address fails) count too. The files' modification times
// keep their order from one run to the next. Only files named as the cache
// names them are counted or removed; other files of the folder are left
// alone. Any thread (the picture decoder's worker in practice); what it
// costs is a file's own stat and removals, never a walk over the folder,
// except the first use of a folder, which counts what lies there.
class CCImageCache {
public:
    static constexpr std::uint64_t kDefaultBound = std::uint64_t(100) << 20;
    static constexpr std::uint64_t kBlock = 4096;

    // A cache file's name: 32 upper-case hexadecimal digits.
    static bool isCacheName(std::string_view name);

    // At start: the files loads left waiting for the decoder, and cache
    // files left half written, by an earlier run (older than this call) go;
    // the folder's cache is counted and brought within the bound. On the
    // picture decoder's worker.
    static void tidyAside();
    // The same, here and now (tests).
    static void tidy(const std::string& folder);

    // A cache file was read (a hit).
    static void used(const std::string& path);
    // A cache file was written or replaced.
    static void written(const std::string& path);
    // A cache file was removed.
    static void removed(const std::string& path);

    // The bytes the cache counts in a folder (blocks), and its files.
    static std::uint64_t bytesIn(const std::string& folder);
    static std::size_t filesIn(const std::string& folder);

    static std::uint64_t bound();
    // Tests: another bound (0: the default).
    static void setBound(std::uint64_t bytes);
};
