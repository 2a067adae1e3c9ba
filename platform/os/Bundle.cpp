/*
 * Finds resource files under one root folder and hands back their paths or, for property lists,
 * their parsed content. The lookups go through pathForResource(), which accepts only existing
 * regular files.
 */
#include "os/Bundle.h"

#include <cstdlib>

#include "os/FileManager.h"
#include "os/PropertyList.h"

#ifndef ZQ_RESOURCES_DIR
#define ZQ_RESOURCES_DIR "resources"
#endif

namespace os {

namespace {

bool isRegularFile(const std::string& path) { return FileManager::fileExists(path) && !FileManager::isDirectory(path); }

}  // namespace

Bundle Bundle::main() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv("ZQ_RESOURCES"); env && *env) return Bundle(env);
    return Bundle(ZQ_RESOURCES_DIR);
}

Bundle::Bundle(std::string resourcePath) : root_(std::move(resourcePath)) {}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    // Refuses ".." anywhere, even inside a name such as "a..b", so a name cannot climb out of the
    // root; subfolders with "/" still pass.
    if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
    std::string file = type.empty() ? name : name + "." + type;
    std::string path = FileManager::appendPathComponent(root_, file);
    if (!isRegularFile(path)) return std::nullopt;
    return path;
}

std::optional<std::string> Bundle::pathForImage(const std::string& name) const {
    if (name.empty()) return std::nullopt;
    if (name.find('.') != std::string::npos) return pathForResource(name);
    for (const char* type : {"png", "jpg"})
        for (const char* scale : {"", "@2x", "@3x"})
            if (auto p = pathForResource(name + scale, type)) return p;
    return std::nullopt;
}

Result<nlohmann::json> Bundle::propertyList(const std::string& name) const {
    auto path = pathForResource(name, "plist");
    if (!path) return Result<nlohmann::json>::failure("no resource " + name + ".plist in " + root_);
    return PropertyList::readFile(*path);
}

}  // namespace os
