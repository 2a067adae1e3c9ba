#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "os/Result.h"

// A small JSON note in the app's home, an object by account (each account's
// entry an object): rewritten whole and atomically at every change (removed
// once empty), at most kMaxBytes. Its content is read from the file once and
// kept while the file is as this process last read or wrote it, so a screen
// that asks often reads it once.
// A note that cannot be read (cut short, not JSON, not an object by account,
// too large, not a plain file, refused by the system) is never taken as empty
// and overwritten: it is renamed aside first ("<name>.unreadable-<time>"),
// never onto an earlier one, and the next screen to look tells the person
// (takeSetAside, setAsideText) once. When it cannot even be renamed (or the
// system is short of files or memory for a moment) it stays where it is,
// reads as empty and takes no write.
class NoteFile {
public:
    static constexpr std::size_t kMaxBytes = 1 << 20;

    // The whole note: an empty object when it is missing, or when it could not
    // be read (set aside, or left where it is) (`what` names it in the log line).
    static nlohmann::json read(const std::string& path, const char* what);
    // The same, with the failure when the note could not be read and is still
    // where it was: whatever it names must then be taken as still needed.
    static os::Result<nlohmann::json> tryRead(const std::string& path, const char* what);

    // The account's entry: an empty object when there is none.
    static nlohmann::json entryOf(const std::string& path, const std::string& account, const char* what);

    // Puts the account's entry into the note as the file holds it now (an
    // empty one takes the account out) and writes it; the failure when it
    // could not be written (the disk, a note past kMaxBytes, or one that could
    // not be read and is still where it was). A failed write leaves the file
    // as it was.
    static os::Status write(const std::string& path, const std::string& account, nlohmann::json entry,
                            const char* what);

    // Where the note at `path` was set aside since the last call, once: a
    // screen shows it to the person. Nothing when it was not.
    static std::optional<std::string> takeSetAside(const std::string& path);
    // Whether a note set aside from `path` is still beside it (what it names
    // may still be needed: its photo files are kept).
    static bool hasSetAside(const std::string& path);
    // What a screen tells the person of a note set aside as `target`.
    static std::string setAsideText(const std::string& target);
    // What a screen tells the person when its note could not be read and is
    // still where it was (tryRead failed): nothing is written over it.
    static std::string unreadableText();

    // Forgets what this process read (tests change the files behind its back).
    static void forgetCache();
};
