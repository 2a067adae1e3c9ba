#include "supervision/SuperisePhotoFiles.h"

#include <cstdio>

#include "kit/PhotoArea.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "supervision/SuperiseChecklist.h"
#include "ui/Image.h"

std::string SuperisePhotoFiles::uniquePath(const std::string& name) {
    std::string dir = os::AppHome::documents();
    std::string path = dir + "/" + name + ".jpg";
    for (int n = 2; os::FileManager::fileExists(path); ++n) path = dir + "/" + name + "-" + std::to_string(n) + ".jpg";
    return path;
}

os::Result<std::string> SuperisePhotoFiles::saveImage(const ui::Image& image, const std::string& name) {
    std::string path = uniquePath(name);
    ui::Image::Bytes jpeg = image.jpegData(0.0);
    if (jpeg.empty()) {
        std::fprintf(stderr, "save file [%s] 0: no JPEG\n", path.c_str());
        return os::Result<std::string>::failure("图片保存失败");
    }
    os::Status written = os::FileManager::writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
    std::fprintf(stderr, "save file [%s] %i\n", path.c_str(), written.ok() ? 1 : 0);
    if (!written) return os::Result<std::string>::failure("图片保存失败: " + written.error());
    return os::Result<std::string>::success(path);
}

bool SuperisePhotoFiles::deleteFile(const std::string& path) {
    os::Status removed = os::FileManager::removeItem(path);
    std::fprintf(stderr, "delete file [%s] %i\n", path.c_str(), removed.ok() ? 1 : 0);
    if (!removed) std::fprintf(stderr, "error:%s\n", removed.error().c_str());
    return removed.ok();
}

std::string SuperisePhotoFiles::joinList(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ",";
        out += PhotoArea::withStandIn(texts[i], ",", "，");
    }
    return out;
}

std::vector<std::string> SuperisePhotoFiles::splitList(const std::string& text) {
    if (text.empty() || text == "<null>") return {};
    return SuperiseChecklist::split(text, ",");
}
