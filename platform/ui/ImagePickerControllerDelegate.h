#pragma once
#include <memory>
#include <string>

namespace ui {

class Image;
class ImagePickerController;

// What a picker hands back: the picture as taken or chosen.
struct MediaInfo {
    std::shared_ptr<Image> originalImage;
    std::shared_ptr<Image> editedImage;  // the same picture when editing is allowed
    std::string mediaType = "public.image";
    std::string path;                    // the source file
};

// Optional operations. The picker does not close itself: the delegate dismisses it.
class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMediaWithInfo(ImagePickerController* picker, const MediaInfo& info) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController* picker) {}
};

}  // namespace ui
