#pragma once
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/types.h>
#include <string>

#include <nlohmann/json.hpp>

#include "os/Result.h"

namespace os {

// Small persistent settings: bools, integers, doubles, texts and JSON-like
// dictionaries and arrays by key. Every change of a value is written to a
// JSON file (atomically: temporary file, fsync, rename; mode 0600, since it
// holds the remembered login) by a writer thread of its own, so a setter
// never waits on the disk; changes made while a write is on its way go in
// the next one. A failed write keeps the value in memory; the next change or
// synchronize() tries again.
//
// A file that cannot be read whole (cut short, not a JSON object, refused
// by the system) is never taken for no settings: every member whole before
// its fault is used, and the file is set aside whole
// ("<name>.unreadable-<time>", named in the log) once what could be read of
// it is written in its place; until then nothing is written over it.
// foundUnreadable() says so for the launch.
//
// Readers are tolerant as the phone's are: a missing key reads as false, 0,
// 0.0 or an empty text; a number reads as a text and a numeric text as a number.
class UserDefaults {
public:
    // The app's defaults in its home (Library/Preferences/defaults.json),
    // opened at first use.
    static UserDefaults& standard();
    // Drops the standard instance so the next standard() opens the file of the
    // current app home (tests change the home between cases).
    static void resetStandard();
    // File of the standard instance in the current app home.
    static std::string standardPath();

    // Defaults kept in the file at `path` (read now if it exists).
    explicit UserDefaults(std::string path);
    // Writes what is still to be written.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;
    // Any stored value; null when missing.
    nlohmann::json objectForKey(const std::string& key) const;
    bool hasKey(const std::string& key) const;

    void setBool(bool value, const std::string& key);
    void setInteger(std::int64_t value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void setString(const std::string& value, const std::string& key);
    // Stores any JSON value (dictionaries, arrays, ...); null removes the key.
    void setObject(const nlohmann::json& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Writes pending changes now; the result says whether the file holds them.
    Status synchronize();

    // The file was there but could not be read whole when it was opened.
    bool foundUnreadable() const { return foundUnreadable_; }
    // Where it was set aside ("" : not, or not yet).
    std::string setAsidePath() const;

    const std::string& path() const { return path_; }
    nlohmann::json dictionaryRepresentation() const;

private:
    void store(const std::string& key, nlohmann::json value);
    // With mu_ held: a change to write.
    void changedLocked();
    // Writes the values as they are now, unless `generation` was tried already.
    Status writeNow(bool force);
    void writerLoop();

    std::string path_;
    mutable std::mutex mu_;
    nlohmann::json values_ = nlohmann::json::object();
    std::uint64_t generation_ = 0;  // changes made
    std::uint64_t tried_ = 0;       // the change last written or tried
    std::uint64_t written_ = 0;     // the change the file holds
    bool foundUnreadable_ = false;
    bool asidePending_ = false;     // the unreadable file is still at its name
    std::string setAside_;
    std::mutex writeMu_;            // one write at a time
    std::condition_variable wake_;
    std::thread writer_;
    pid_t owner_ = 0;               // the process the writer thread runs in
    bool stopping_ = false;
};

}  // namespace os
