#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/ImageDecoder.h"
#include "ui/ImagePickerControllerDelegate.h"
#include "ui/ViewController.h"

namespace ui {

class Button;
class Image;
class ImageView;

// The camera and the photo library, fed from a configured folder of pictures
// (PNG or JPEG): the camera "takes" the first picture of its folder, the
// library shows every picture of its folder as a grid to choose from.
// Folders default to $ZQ_PHOTOS_DIR; a source without pictures is not available.
// Every picture is decoded aside (the grid's for their cells, the one picked
// for the screen, kPickedPixels), the window answering meanwhile; one that
// cannot be decoded (damaged, or past what a picture may cost) shows the
// failure picture in its cell, and a tap on it says it cannot be used
// (kUnusableTitle) instead of handing it on.
class ImagePickerController : public ViewController {
public:
    enum class SourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

    ImagePickerController();
    ~ImagePickerController() override;

    static void setSourceDirectory(SourceType type, std::string dir);
    static std::vector<std::string> picturesOf(SourceType type);
    static bool isSourceTypeAvailable(SourceType type) { return !picturesOf(type).empty(); }

    SourceType sourceType() const { return source_; }
    void setSourceType(SourceType s) { source_ = s; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool a) { allowsEditing_ = a; }
    ImagePickerControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ImagePickerControllerDelegate* d) { delegate_ = d; }

    static constexpr const char* kUnusableTitle = "无法使用此照片";
    static constexpr const char* kUnusableMessage = "照片已损坏或过大，无法读取。";
    // The failure picture's text in a cell.
    static constexpr const char* kUnreadableText = "无法显示";

    // What a person's tap does: pick the picture at an index of the source
    // (decoded aside, then handed to the delegate; a tap while one is being
    // decoded does nothing), or cancel.
    void pick(std::size_t index);
    void cancel();

    void loadView() override;
    // Pictures of the grid (or the camera's preview) still being decoded aside.
    bool isFilling() const;
    // A picked picture still being decoded.
    bool isPicking() const { return picking_ != nullptr; }
    // The sign shown over the picker while a picked photo is read ("读取中...").
    static constexpr const char* kReadingText = "读取中...";
    const std::shared_ptr<View>& readingSign() const { return readingSign_; }
    // Picks being decoded in the whole app (the test driver waits for them, as a person does).
    static std::size_t picksDecoding();
    // The pixels a picked picture is decoded for: the screen's.
    static Size pickedPixels();

private:
    // Decodes a file for `pixels` on the picture decoder's worker and shows
    // it on the main loop (drawn into `drawnPoints` at the screen's scale first, when given).
    // Nothing reaches `show` when the file gives no picture.
    void decodeAside(const std::string& file, Size pixels, std::function<void(std::shared_ptr<Image>)> show,
                     Size drawnPoints = {});
    void picked(std::size_t index, std::shared_ptr<Image> picture);

    SourceType source_ = SourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    ImagePickerControllerDelegate* delegate_ = nullptr;
    std::vector<std::string> files_;
    std::vector<std::shared_ptr<ImageDecoder::Job>> jobs_;
    std::shared_ptr<ImageDecoder::Job> picking_;
    std::shared_ptr<View> readingSign_;  // on the picker's view while picking_
};

}  // namespace ui
