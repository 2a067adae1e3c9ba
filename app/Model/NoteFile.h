#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/Result.h"

// A small JSON note in the app's home, an object by account (each account's
// entry an object of items, a form's or a job's, each an object): rewritten
// whole and atomically at every change (removed once empty), at most
// kMaxBytes. Its content is read from the file once and kept while the file
// is as this process last read or wrote it, so a screen that asks often
// reads it once.
// A note that cannot be read (cut short, not JSON, not an object by account,
// an item whose members are not as its store writes them, too large, not a
// plain file, refused by the system) is never taken as empty and
// overwritten: what of it can still be read (every whole item before a cut,
// every item holding its members right) is written first, and only then is
// the note set aside whole ("<name>.unreadable-<time>", never onto an
// earlier one) and replaced by it. Whose items could not be taken over (an
// item, an account, or anyone's when the text is cut or not read at all) is
// kept in the note itself, so that each account and item they may have been
// learns it once as its form opens (troubleFor), from one run to the next,
// while the note set aside is beside it. When that cannot be written (the
// disk refuses it) or the note not set aside (or the system is short of
// files or memory for a moment) it stays where it is, reads as far as it
// can be read, takes no write, and every form it serves says so each time it
// opens.
class NoteFile {
public:
    static constexpr std::size_t kMaxBytes = 1 << 20;
    static constexpr std::size_t kSetAsideKept = 16;  // notes set aside remembered, at most
    static constexpr std::size_t kToldKept = 256;     // account and item told, per note set aside

    // What an item's member is, where it is there and not null.
    enum class Kind {
        Text,
        Integer,
        Flag,
        Object,
        Texts,    // an array of texts
        Objects,  // an array of objects
        Photo,    // an object whose "path" is a text not empty, "time" and "description" texts
        Photos,   // an array of those
    };
    struct Member {
        const char* name;
        Kind kind;
        bool needed = false;  // it must be there, not null
    };
    // The items of an account's entry that cannot be read: their names, ""
    // for the entry as a whole.
    using EntryCheck = std::vector<std::string> (*)(const nlohmann::json& entry);
    // How the entries of the notes named `fileName` are checked as they are
    // read (a store says so before its note is first read; the shape of the
    // note itself is always checked).
    static void describe(const std::string& fileName, EntryCheck check);
    // The items of an account's entry that are no object holding its members
    // as `members` says ("~" items are the store's own and are not looked at).
    static std::vector<std::string> faultyItems(const nlohmann::json& entry, std::span<const Member> members);
    // Whether one item holds its members so.
    static bool holds(const nlohmann::json& item, std::span<const Member> members);

    // The whole note by account: an empty object when it is missing; what of
    // it can be read when it could not be read whole and is still where it was
    // (`what` names it in the log line).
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

    // What the form of `item` of `account` tells the person as it opens
    // ("" : nothing): that its note cannot be read and stays as it is (each
    // time), else that a note set aside held what may have been its own and
    // could not be taken over (once for each account and item).
    static std::string troubleFor(const std::string& path, const char* what, const std::string& account,
                                  const std::string& item);
    // The notes set aside from `path` whose lost entries may have been this
    // account's item and that it was not told of yet, newest first; they
    // count as told from now on.
    static std::vector<std::string> takeSetAside(const std::string& path, const std::string& account,
                                                 const std::string& item);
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
