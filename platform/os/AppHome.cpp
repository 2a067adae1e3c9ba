/*
 * Works out the app's root from the environment or the user's home, and passes each folder path
 * through one helper that creates it before returning it.
 */
#include "os/AppHome.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "os/FileManager.h"

namespace os {

namespace {

std::string homeRoot() {
    // An empty value counts as unset, and a set one is used as it stands, without .firesafety
    // appended.
    if (const char* env = std::getenv("ZQ_APP_HOME"); env && *env) return env;
    const char* home = std::getenv("HOME");
    std::string base;
    if (home && *home) {
        base = home;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        base = pw->pw_dir;
    } else {
        base = "/tmp";
    }
    return FileManager::appendPathComponent(base, ".firesafety");
}

std::string ensure(const std::string& path) {
    // A failure is only printed, so callers get the path back even when the folder could not be
    // made.
    if (Status s = FileManager::createDirectory(path, 0700); !s)
        std::fprintf(stderr, "AppHome: %s\n", s.error().c_str());
    return path;
}

}  // namespace

std::string AppHome::root() { return ensure(homeRoot()); }
std::string AppHome::documents() { return ensure(FileManager::appendPathComponent(homeRoot(), "Documents")); }
std::string AppHome::tmp() { return ensure(FileManager::appendPathComponent(homeRoot(), "tmp")); }
std::string AppHome::library() { return ensure(FileManager::appendPathComponent(homeRoot(), "Library")); }

}  // namespace os
