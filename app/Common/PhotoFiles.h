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
    // What the person is told of a failed write: "存储空间不足" when the
    // device is full, else "图片保存失败"; never a path (that goes to the console).
    static std::string failureText(const os::Status& written);
    static constexpr const char* kNoSpace = "存储空间不足";
    static constexpr const char* kNotSaved = "图片保存失败";
    // Removes the file; false (with a console line) when it cannot be removed.
    static bool remove(const std::string& path);
};
