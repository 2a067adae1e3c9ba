#pragma once
#include <memory>
#include <string>

namespace ui {

class Image;
class View;

// Pictures of views: a view (laid out first) drawn at 1× or 2× into an image or a PNG file.
class Snapshot {
public:
    static std::shared_ptr<Image> image(View& view, double scale = 2.0);
    // Creates the folder when missing. False when the file cannot be written.
    static bool writePng(View& view, const std::string& path, double scale = 2.0);
};

}  // namespace ui
