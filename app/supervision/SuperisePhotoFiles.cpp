/*
 * Keeps each photo as a pair of JPEG files, the photo itself and an upload copy whose path is
 * derived from the photo's, so callers hold one path and the pair is saved and removed together.
 * It also turns lists of texts into one comma-separated string and back, matched by position.
 */
#include "supervision/SuperisePhotoFiles.h"

#include <cstdio>

#include "Common/CompressImage.h"
#include "Common/PhotoFiles.h"
#include "kit/PhotoArea.h"
#include "os/FileManager.h"
#include "supervision/SuperiseChecklist.h"
#include "ui/Image.h"

std::string SuperisePhotoFiles::uploadCopy(const std::string& path) {
    // The 4 characters of ".jpg" are dropped first: "a.jpg" gives "a.upload.jpg".
    std::string stem = path.ends_with(".jpg") ? path.substr(0, path.size() - 4) : path;
    return stem + ".upload.jpg";
}

os::Result<std::string> SuperisePhotoFiles::saveImage(const ui::Image& image, const std::string& name) {
    std::string path = PhotoFiles::uniquePath(name);
    // The copy for the server first: a kept photo always has it.
    os::Status written = PhotoFiles::writeJpeg(uploadCopy(path), image, 1.0);
    // Runs after a good first write, so `written` holds the first failure.
    if (written) written = PhotoFiles::writeJpeg(path, image, 0.0);
    std::fprintf(stderr, "save file [%s] %i\n", path.c_str(), written.ok() ? 1 : 0);
    if (!written) {
        // Takes back a copy whose photo was not written.
        os::FileManager::removeItem(uploadCopy(path));
        return os::Result<std::string>::failure(PhotoFiles::failureText(written));
    }
    return os::Result<std::string>::success(path);
}

std::shared_ptr<ui::Image> SuperisePhotoFiles::uploadImage(const std::string& path) {
    std::string copy = uploadCopy(path);
    if (os::FileManager::fileExists(copy)) return ui::Image::imageWithContentsOfFile(copy);
    return CompressImage::compressImage(ui::Image::imageWithContentsOfFile(path), 1.0);
}

bool SuperisePhotoFiles::deleteFile(const std::string& path) {
    // The result does not depend on the copy; it tells whether the photo itself went.
    if (os::FileManager::fileExists(uploadCopy(path))) os::FileManager::removeItem(uploadCopy(path));
    return PhotoFiles::remove(path);
}

void SuperisePhotoFiles::discard(const std::string& path) {
    // The existence tests keep a photo that is already gone from being reported as a failed
    // removal.
    if (os::FileManager::fileExists(path)) deleteFile(path);
    else if (os::FileManager::fileExists(uploadCopy(path))) os::FileManager::removeItem(uploadCopy(path));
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
