#pragma once
#include <string>

#include "os/Result.h"

namespace ui {
class Image;
}

// Photo files the forms keep in the app's Documents folder until the server
// has taken them.
class PhotoFiles {
public:
    // Documents/<name>.jpg, or <name>-2.jpg, -3, ... when that is taken.
    static std::string uniquePath(const std::string& name);
    // Writes the picture as JPEG at the quality, atomically.
    static os::Status writeJpeg(const std::string& path, const ui::Image& image, double quality);
    // Removes the file; false (with a console line) when it cannot be removed.
    static bool remove(const std::string& path);
};
