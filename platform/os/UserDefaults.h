#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "os/Result.h"

namespace os {

// Small persistent settings: bools, integers, doubles, texts and JSON-like
// dictionaries and arrays by key. Every change is written through to a JSON
// file (atomically: temporary file, fsync, rename; mode 0600, since it holds
// the remembered login). A failed write keeps the value in memory; the next
// change or synchronize() tries again.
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

    // Writes pending changes; the result says whether the file holds them.
    Status synchronize();

    const std::string& path() const { return path_; }
    nlohmann::json dictionaryRepresentation() const;

private:
    void store(const std::string& key, nlohmann::json value);
    Status writeLocked();

    std::string path_;
    mutable std::mutex mu_;
    nlohmann::json values_ = nlohmann::json::object();
    bool dirty_ = false;
};

}  // namespace os
