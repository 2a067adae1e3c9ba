/*
 * Names, writes and removes JPEG files in the Documents folder, and turns a failed write into a
 * text for the person. uniquePath() only looks for a free name and reserves nothing: the name
 * counts as taken once a file exists there, so write one photo before asking for the next path of
 * the same name.
 */
#include "Common/PhotoFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/AppHome.h"
#include "os/FileManager.h"
#include "ui/Image.h"

std::string PhotoFiles::uniquePath(const std::string& name) {
    std::string dir = os::AppHome::documents();
    std::string path = dir + "/" + name + ".jpg";
    // With a.jpg and a-2.jpg present, the name "a" gives a-3.jpg.
    for (int n = 2; os::FileManager::fileExists(path); ++n) path = dir + "/" + name + "-" + std::to_string(n) + ".jpg";
    return path;
}

os::Status PhotoFiles::writeJpeg(const std::string& path, const ui::Image& image, double quality) {
    ui::Image::Bytes jpeg = image.jpegData(quality);
    // Stops before the write, so a picture that cannot be encoded leaves no empty file and does
    // not replace an existing one.
    if (jpeg.empty()) return os::Status::failure("no JPEG");
    return os::FileManager::writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

std::string PhotoFiles::failureText(const os::Status& written) {
    if (written) return {};
    std::fprintf(stderr, "photo not written: %s\n", written.error().c_str());
    // The platform's failures end with the system's text of the error.
    for (int full : {ENOSPC, EDQUOT, EFBIG})
        if (written.error().ends_with(std::strerror(full))) return kNoSpace;
    // Any other failure ends here, "no JPEG" from writeJpeg() included.
    return kNotSaved;
}

bool PhotoFiles::remove(const std::string& path) {
    os::Status removed = os::FileManager::removeItem(path);
    std::fprintf(stderr, "delete file [%s] %i\n", path.c_str(), removed.ok() ? 1 : 0);
    if (!removed) std::fprintf(stderr, "error:%s\n", removed.error().c_str());
    return removed.ok();
}
