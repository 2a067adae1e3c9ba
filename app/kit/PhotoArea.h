#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/CCImagePickerViewDelegate.h"
#include "os/Result.h"
#include "ui/ActionSheetDelegate.h"
#include "ui/ImagePickerControllerDelegate.h"
#include "ui/View.h"

class CCImagePickerView;
namespace ui {
class Image;
class ViewController;
}  // namespace ui

// The photo area of a form: photo slots one under the other, each 60 points
// high and 65 apart (at most `maxPhotos`, 0 for no limit), taken from the
// camera or the photo library through an action sheet. The area is as tall
// as its slots; the form lays out what follows it when told (resized).
// A form that keeps its photos as files gives `keep`, which stores a picked
// picture and names its slot's location, and `dropped`, told of a slot the
// user deleted.
class PhotoArea : public ui::View,
                  public ui::ActionSheetDelegate,
                  public ui::ImagePickerControllerDelegate,
                  public CCImagePickerViewDelegate {
public:
    static constexpr double kSlotHeight = 60, kSlotPitch = 65;
    static constexpr std::size_t kMaxPhotos = 3;

    struct Config {
        std::string timeFormat = "yyyy-MM-dd HH:mm";  // the slot's time label
        // The form's list separator and what stands for it in a description,
        // so a typed separator cannot split the server's photo lists.
        std::string separator = ",";
        std::string separatorStandIn = "，";
        std::size_t maxPhotos = kMaxPhotos;  // 0: no limit
        // The source sheet.
        std::string sheetTitle = "选择图片来源", cameraTitle = "拍照", libraryTitle = "本地上传";
        // "拍照" with the area full: this, or else the toast (empty: "最多添加N张图片").
        std::function<void()> refused;
        std::string fullToast;
        double slotX = 10;
        bool timeAsLink = false;  // the slot's time shows as a link text...
        unsigned timeLinkSize = 14;  // ...of this size
    };
    using Keep = std::function<os::Result<std::string>(const std::shared_ptr<ui::Image>& shown)>;

    // frame: the area's origin and width (its height follows the slots).
    PhotoArea(const ui::Rect& frame, Config config);

    // The screen that presents the picker (not owned).
    void setController(ui::ViewController* controller) { controller_ = controller; }
    // Called after every change of the area's height.
    std::function<void()> resized;
    // Stores a new photo as it is shown; its failure is told and adds no slot.
    Keep keep;
    // A slot the user deleted (already out of the area).
    std::function<void(CCImagePickerView& slot)> dropped;

    // The form's "拍照" button: the source sheet, or the toast at three photos.
    void choosePhoto();
    // A picked picture becomes a new slot at the bottom (shrunk, stamped now).
    void addPhoto(const std::shared_ptr<ui::Image>& picture);
    // Places the slots from the top, sizes the area, tells the form.
    void resetPickerView();
    // A stored photo back in a slot at the bottom: its picture (may be
    // nullptr when the file is gone), time, description and location. The
    // picture goes through the compression unless it is already the photo
    // as its slot showed it when picked.
    enum class Stored { Compress, AsShown };
    void addStored(const std::shared_ptr<ui::Image>& picture, const std::string& time,
                   const std::string& description, const std::string& location, Stored stored = Stored::Compress);
    // Removes every slot.
    void removeAll();
    // Removes the first slot (its photo went up).
    void removeFirst();
    // Removes the last slot (its photo went up).
    void removeLast();

    const std::vector<std::shared_ptr<CCImagePickerView>>& slots() const { return _pickerViewArray; }
    // The slot's description as it goes up: the separator replaced.
    std::string uploadDescription(const CCImagePickerView& slot) const;
    std::string timeOf(const CCImagePickerView& slot) const;
    std::shared_ptr<ui::Image> pictureOf(const CCImagePickerView& slot) const;
    // The text with every separator replaced by its stand-in.
    static std::string withStandIn(std::string text, const std::string& separator, const std::string& standIn);

    void clickedButtonAtIndex(ui::ActionSheet* actionSheet, int buttonIndex) override;
    void didFinishPickingMediaWithInfo(ui::ImagePickerController* picker, const ui::MediaInfo& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController* picker) override;
    void deleteAction(CCImagePickerView* slot) override;

private:
    std::shared_ptr<CCImagePickerView> makeSlot(const std::shared_ptr<ui::Image>& picture, const std::string& time);

    Config config_;
    ui::ViewController* controller_ = nullptr;
    std::vector<std::shared_ptr<CCImagePickerView>> _pickerViewArray;
};
