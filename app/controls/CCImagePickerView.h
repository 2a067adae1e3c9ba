#pragma once
#include <memory>
#include <string>

#include "controls/CCImageViewDelegate.h"
#include "ui/TextFieldDelegate.h"
#include "ui/View.h"

class CCButton;
class CCImagePickerViewDelegate;
class CCImageView;
class CCLabel;
namespace ui {
class Image;
class TextField;
class ViewController;
}  // namespace ui

// One photo of a form: thumbnail, capture time, description field and a
// delete button. The host fills it and reads it back for the upload.
// The photo slot's parts live here: the read-only slot (CCImagePickerViewNet)
// is built from them, and a tap on either slot's thumbnail opens the viewer
// (CommonScanPickerViewController).
class CCImagePickerView : public ui::View, public CCImageViewDelegate, public ui::TextFieldDelegate {
public:
    explicit CCImagePickerView(const ui::Rect& frame);

    void startLoadLocal(const std::shared_ptr<ui::Image>& image);
    void startLoadNet(const std::string& url);
    void imageViewAction(CCImageView* imageView) override;
    void deleteAction();

    bool textFieldShouldBeginEditing(ui::TextField* textField) override { return true; }
    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;

    CCImagePickerViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CCImagePickerViewDelegate* d) { delegate_ = d; }
    CCImageView* imageView() const { return imageView_.get(); }
    CCLabel* timeLabel() const { return timeLabel_.get(); }
    ui::TextField* desField() const { return desField_.get(); }
    CCButton* delButton() const { return delButton_.get(); }
    const std::string& location() const { return location_; }
    void setLocation(std::string l) { location_ = std::move(l); }
    // A photo the form may no longer change (the server's record names it):
    // it shows and opens in the viewer, but its description takes no edit
    // and "删除" does nothing; both look it.
    void setLocked(bool locked);
    bool isLocked() const { return locked_; }

    // The screen that shows a view: the first view up the chain that is a
    // controller's own view. nullptr when there is none.
    static ui::ViewController* screenOf(ui::View* view);

    // What both slot kinds share: the thumbnail (style 0, reporting to the
    // slot) and the time caption with its label, added to the slot.
    struct TopRow {
        std::shared_ptr<CCImageView> imageView;
        std::shared_ptr<CCLabel> timeLabel;
    };
    static TopRow addTopRow(ui::View& slot, CCImageViewDelegate* delegate);
    // Adds the bottom caption at (70, h − 25); returns the frame of the
    // field that follows it.
    static ui::Rect addBottomCaption(ui::View& slot, const std::string& caption);
    // Pushes the viewer of the picture and its description on the screen's
    // navigation stack, when there is one; a network picture by its url.
    static void openViewer(ui::ViewController* screen, const std::shared_ptr<ui::Image>& picture,
                           const std::string& description, const std::string& url = {});

private:
    ui::ViewController* controller();

    std::shared_ptr<CCImageView> imageView_;
    std::shared_ptr<CCLabel> timeLabel_;
    std::shared_ptr<ui::TextField> desField_;
    std::shared_ptr<CCButton> delButton_;
    std::string location_;
    CCImagePickerViewDelegate* delegate_ = nullptr;
    ui::ViewController* controller_ = nullptr;
    ui::Rect originalR_;
    bool locked_ = false;
};
