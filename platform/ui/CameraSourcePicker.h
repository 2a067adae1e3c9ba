#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/ScrollView.h"

namespace os {
class CameraReader;
}

namespace ui {

class Button;

// The desktop's way of holding a picture up to the stand-in camera: one
// button per picture of the camera's folder, named by the code it shows; a tap aims
// the reader at that picture (the chosen one is marked). The reader is not
// owned and must outlive the picker.
class CameraSourcePicker : public ScrollView {
public:
    static constexpr double kRowHeight = 22;

    CameraSourcePicker(const Rect& frame, os::CameraReader& reader);

    // Rebuilds the buttons from the camera's folder.
    void reload();
    // What a tap on the button of a picture does.
    void choose(std::size_t index);

    const std::vector<std::string>& files() const { return files_; }
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    // A button's title: the code the picture shows ("qr-ZQ-TAG-01000.png" →
    // "ZQ-TAG-01000", "ean13-690123456789.png" → "6901234567892"), else the
    // file's name without folder and extension.
    static std::string titleOf(const std::string& path);

private:
    void mark();

    os::CameraReader& reader_;
    std::vector<std::string> files_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

}  // namespace ui
