#pragma once
#include <string>
#include <vector>

namespace peers {

// Site photos for the demo's image picker, drawn rather than shot: a building
// front under a sky, with a fire-safety detail (extinguisher, hydrant, exit
// sign, alarm button) and a caption, one scene per picture, as PNG files.
class DemoPhotos {
public:
    // `count` pictures of width × height pixels in a folder (made when
    // missing). Returns the files written; empty when the folder fails.
    static std::vector<std::string> write(const std::string& dir, int count = 6, int width = 640, int height = 480);
    // The PNG bytes of scene `index` ("" when it cannot be drawn).
    static std::string png(int index, int width, int height);
};

}  // namespace peers
