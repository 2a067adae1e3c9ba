#pragma once
#include <memory>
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
    // <name>-2.jpg, -3, ... when that is taken, atomically, and beside it
    // the copy that goes to the server (uploadCopy, quality 1.0). The path,
    // or the failure (and then no file).
    static os::Result<std::string> saveImage(const ui::Image& image, const std::string& name);
    // Where the upload copy of a photo file lies: the photo as its slot
    // showed it when picked, at JPEG quality 1.0.
    static std::string uploadCopy(const std::string& path);
    // What goes to the server for a photo file: its upload copy, or, for a
    // file kept without one, the file itself as a slot shows it.
    static std::shared_ptr<ui::Image> uploadImage(const std::string& path);
    // Whether the photo can still go up: its upload copy or the file itself reads as a picture.
    static bool readable(const std::string& path) { return uploadImage(path) != nullptr; }
    // Removes a photo file and its upload copy; false (with a console line)
    // when the file cannot be removed.
    static bool deleteFile(const std::string& path);
    // Removes whatever is left of a photo (the file, its upload copy), if anything.
    static void discard(const std::string& path);

    // Texts joined by ","; a "," inside a text becomes "，" first, so the
    // lists stay matched by position.
    static std::string joinList(const std::vector<std::string>& texts);
    // A stored list: nothing for "" or "<null>", else the texts between ",".
    static std::vector<std::string> splitList(const std::string& text);
};
