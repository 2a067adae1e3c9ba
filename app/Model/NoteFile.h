#pragma once
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "os/FileManager.h"
#include "os/Json.h"
#include "os/Result.h"

// A small JSON note in the app's home, an object by account: read whole and
// rewritten whole and atomically at every change (removed once empty).
class NoteFile {
public:
    // The whole note: an empty object when it is missing or cannot be read
    // (`what` names it in the log line).
    static nlohmann::json read(const std::string& path, const char* what) {
        auto text = os::FileManager::readFile(path);
        if (!text) return nlohmann::json::object();
        auto parsed = os::Json::parse(text.value());
        if (!parsed || !parsed->is_object()) {
            std::fprintf(stderr, "%s unreadable; starting afresh\n", what);
            return nlohmann::json::object();
        }
        return *parsed;
    }

    // Puts the account's entry into the note (an empty one takes the account
    // out) and writes it; the failure when it could not be written.
    static os::Status write(const std::string& path, nlohmann::json all, const std::string& account,
                            nlohmann::json entry, const char* what) {
        if (entry.empty())
            all.erase(account);
        else
            all[account] = std::move(entry);
        os::Status written = all.empty() ? os::FileManager::removeItem(path)
                                         : os::FileManager::writeFileAtomically(path, os::Json::dump(all));
        if (!written) std::fprintf(stderr, "%s not written: %s\n", what, written.error().c_str());
        return written;
    }
};
