#pragma once
#include <string>
#include <vector>

#include "os/Result.h"

namespace ui {
class Image;
}

// The photo files of inspection results in the app's Documents folder, and
// the comma lists a task row keeps of them (paths, times, descriptions).
class SuperisePhotoFiles {
public:
    // Writes the photo as JPEG (quality 0.0) to Documents/<name>.jpg, or
    // <name>-2.jpg, -3, ... when that is taken, atomically. The path, or the
    // failure (and then no file).
    static os::Result<std::string> saveImage(const ui::Image& image, const std::string& name);
    // The first free path for the name.
    static std::string uniquePath(const std::string& name);
    // Removes a photo file; false (with a console line) when it fails.
    static bool deleteFile(const std::string& path);

    // Texts joined by ","; a "," inside a text becomes "，" first, so the
    // lists stay matched by position.
    static std::string joinList(const std::vector<std::string>& texts);
    // A stored list: nothing for "" or "<null>", else the texts between ",".
    static std::vector<std::string> splitList(const std::string& text);
};
