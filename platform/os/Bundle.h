#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "os/Result.h"

namespace os {

// The folder of resources that ships beside the program (InterfaceURL.plist,
// sounds, images). The main bundle's folder is $ZQ_RESOURCES when set, else
// the build's resources/ folder.
class Bundle {
public:
    static Bundle main();
    explicit Bundle(std::string resourcePath);

    const std::string& resourcePath() const { return root_; }
    // Path of "name.type" (type may be empty or already in the name), or
    // nothing when no such file exists.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type = {}) const;
    // Path of a named image: name, name@2x then name@3x, as .png then .jpg;
    // a name with an extension is looked up as it is.
    std::optional<std::string> pathForImage(const std::string& name) const;

    // The property list "name.plist" read anew (see PropertyList).
    Result<nlohmann::json> propertyList(const std::string& name) const;

private:
    std::string root_;
};

}  // namespace os
