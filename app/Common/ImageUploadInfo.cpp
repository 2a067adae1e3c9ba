#include "Common/ImageUploadInfo.h"

#include <nlohmann/json.hpp>

#include "Model/StaticModel.h"
#include "os/Json.h"

namespace {
std::string quoted(const std::string& s) { return os::Json::dump(nlohmann::json(s)); }
}  // namespace

std::string ImageUploadInfo::json() const {
    return "{\"ImageDescription\":" + quoted(ImageDescription) + ",\"Imagetime\":" + quoted(Imagetime) +
           ",\"Type\":" + quoted(Type) + ",\"Serverid\":" + quoted(Serverid) + "}";
}

std::string ImageUploadInfo::writerJson() const {
    // The writer sorts the keys.
    return "{  \"ImageDescription\" : " + quoted(ImageDescription) + ",  \"Imagetime\" : " + quoted(Imagetime) +
           ",  \"Serverid\" : " + quoted(Serverid) + ",  \"Type\" : " + quoted(Type) + "}";
}

std::string ImageUploadInfo::formA(const std::string& description) {
    auto format = StaticModel::returnPlistUrl("url_mywork_onlinecomplaint_img").value_or("");
    return StaticModel::getServiceIP() + StaticModel::fillTemplate(format, {description});
}

std::string ImageUploadInfo::formB(const std::string& description) {
    return StaticModel::getServiceIP() + "port/ImageUpload?info=" + description;
}
