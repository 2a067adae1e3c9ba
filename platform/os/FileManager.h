#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/Result.h"

namespace os {

// The few file operations the app needs. Paths are plain UTF-8 texts.
class FileManager {
public:
    static bool fileExists(const std::string& path);
    static bool isDirectory(const std::string& path);

    // Creates the folder and any missing parents; success when it already exists.
    static Status createDirectory(const std::string& path, mode_t mode = 0755);
    // Removes a file, or a folder with everything in it. Success when nothing is there.
    static Status removeItem(const std::string& path);
    // Names of the entries of a folder (no "." and ".."), sorted.
    static Result<std::vector<std::string>> contentsOfDirectory(const std::string& path);
    static Result<std::uint64_t> fileSize(const std::string& path);

    static Result<std::string> readFile(const std::string& path);
    // Writes the whole file so that readers see either the old or the new
    // content, never a mix: a temporary file beside it is written, flushed to
    // disk and renamed over the target. The file gets exactly `mode`.
    static Status writeFileAtomically(const std::string& path, std::string_view data, mode_t mode = 0644);

    // Name of the temporary file writeFileAtomically uses for `path`.
    static std::string temporaryPathFor(const std::string& path);

    // Folder part and last component of a path ("a/b/c.txt" -> "a/b", "c.txt").
    static std::string parentPath(const std::string& path);
    static std::string lastPathComponent(const std::string& path);
    // Joins two paths with exactly one "/".
    static std::string appendPathComponent(const std::string& path, const std::string& component);
    // A text (a title, a name from a server) made fit to be one file name:
    // "/", "\\" and control characters become "_", leading dots and blanks and
    // trailing blanks go, at most 200 bytes (cut between UTF-8 characters);
    // "" when nothing is left.
    static std::string safeFileName(std::string_view text);
};

}  // namespace os
