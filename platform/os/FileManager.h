#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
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

    // Sets an unreadable file aside whole as "<path>.unreadable-<time>" (never
    // onto an earlier one) and puts in its place what `content` gives for the
    // name aside: the new text is written and flushed first, the file then
    // linked under the name aside (renamed where it cannot be linked) and
    // replaced, so that a stop at any point leaves it at its name or aside.
    // The name aside, or the failure (the file stays where it is) when the
    // new text cannot be written or the file not set aside.
    static Result<std::string> replaceSettingAside(const std::string& path,
                                                   const std::function<std::string(const std::string&)>& content,
                                                   mode_t mode = 0644);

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

private:
    // writeFileAtomically, with a step that must succeed before the file is replaced.
    static Status writeReplacing(const std::string& path, std::string_view data, mode_t mode,
                                 const std::function<Status()>& beforeReplace);
};

}  // namespace os
