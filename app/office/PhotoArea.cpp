/*
 * Keeps a column of photo slots that grows and shrinks with the photos in it. A photo goes from
 * the action sheet to the camera or library picker, then to addPhoto, which shrinks it, stamps the
 * time and appends a slot. _pickerViewArray holds the slots in display order, and resetPickerView
 * must follow each change to it so that positions and the area's height stay right. The owner
 * hears of a new height through resized, and reads text, time and picture back per slot.
 */
#include "office/PhotoArea.h"

#include <algorithm>

#include "Common/CompressImage.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "kit/ScreenSession.h"
#include "office/OfficeText.h"
#include "os/DateFormat.h"
#include "ui/ActionSheet.h"
#include "ui/ImagePickerController.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

// The height passed in is ignored: an area without photos is 0 high.
PhotoArea::PhotoArea(const ui::Rect& frame, Config config)
    : ui::View(ui::Rect(frame.x(), frame.y(), frame.width(), 0)), config_(std::move(config)) {
    setBackgroundColor(ui::Color::clearColor());
}

void PhotoArea::choosePhoto() {
    // A full area refuses before the sheet opens; a refused callback, if set, replaces the toast.
    if (_pickerViewArray.size() >= config_.maxPhotos) {
        if (config_.refused)
            config_.refused();
        else
            ScreenSession::toast(config_.fullToast);
        return;
    }
    auto sheet = std::make_shared<ui::ActionSheet>(config_.sheetTitle, this, "取消", "",
                                                   std::vector<std::string>{config_.cameraTitle, config_.libraryTitle});
    sheet->showInView(this);
}

void PhotoArea::clickedButtonAtIndex(ui::ActionSheet* actionSheet, int buttonIndex) {
    std::string title = actionSheet ? actionSheet->buttonTitleAtIndex(buttonIndex) : std::string();
    // Choices are told apart by title, so "取消" or a missing sheet ends here.
    if (title != config_.cameraTitle && title != config_.libraryTitle) return;
    if (!controller_) return;
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->setSourceType(title == config_.cameraTitle ? ui::ImagePickerController::SourceType::Camera
                                          : ui::ImagePickerController::SourceType::PhotoLibrary);
    picker->setDelegate(this);
    controller_->presentViewController(picker, true);
}

void PhotoArea::didFinishPickingMediaWithInfo(ui::ImagePickerController* picker, const ui::MediaInfo& info) {
    // The picker is dismissed first, so a toast from addPhoto is not raised while it is still
    // being shown.
    if (picker && picker->presentingViewController()) picker->presentingViewController()->dismissViewController(true);
    addPhoto(info.originalImage);
}

void PhotoArea::imagePickerControllerDidCancel(ui::ImagePickerController* picker) {
    if (picker && picker->presentingViewController()) picker->presentingViewController()->dismissViewController(true);
}

void PhotoArea::addPhoto(const std::shared_ptr<ui::Image>& picture) {
    // The limit is tested again because this method can be called without going through
    // choosePhoto.
    if (!picture || _pickerViewArray.size() >= config_.maxPhotos) return;
    auto shrunk = CompressImage::compressImage(picture, 1.0);
    if (!shrunk) {
        ScreenSession::toast("图片无法读取");
        return;
    }
    // With two slots present the third goes at 2 * kSlotPitch.
    double y = kSlotPitch * double(_pickerViewArray.size());
    auto slot = std::make_shared<CCImagePickerView>(ui::Rect(config_.slotX, y, frame().width() - 20, kSlotHeight));
    slot->startLoadLocal(shrunk);
    if (config_.timeAsLink)
        slot->timeLabel()->setLinkText(os::DateFormat::formatNow(config_.timeFormat), config_.timeLinkSize);
    else
        slot->timeLabel()->setText(os::DateFormat::formatNow(config_.timeFormat));
    slot->setDelegate(this);
    addSubview(slot);
    _pickerViewArray.push_back(slot);
    resetPickerView();
}

void PhotoArea::deleteAction(CCImagePickerView* slot) {
    auto it = std::find_if(_pickerViewArray.begin(), _pickerViewArray.end(),
                           [slot](const auto& s) { return s.get() == slot; });
    // A slot that is not in the list is ignored.
    if (it == _pickerViewArray.end()) return;
    // The slot may be this call's last owner: keep it until the call is done.
    auto keep = *it;
    _pickerViewArray.erase(it);
    resetPickerView();
}

// Slots close up after a removal: if the first of three goes, the others move to 0 and kSlotPitch,
// and the height becomes 2 * kSlotPitch.
void PhotoArea::resetPickerView() {
    for (std::size_t i = 0; i < _pickerViewArray.size(); ++i) {
        auto& slot = *_pickerViewArray[i];
        ui::Rect f = slot.frame();
        slot.setFrame(ui::Rect(f.x(), kSlotPitch * double(i), f.width(), f.height()));
    }
    ui::Rect f = frame();
    setFrame(ui::Rect(f.x(), f.y(), f.width(), kSlotPitch * double(_pickerViewArray.size())));
    if (resized) resized();
}

void PhotoArea::removeAll() {
    for (auto& slot : _pickerViewArray) slot->removeFromSuperview();
    _pickerViewArray.clear();
    resetPickerView();
}

void PhotoArea::removeFirst() {
    if (_pickerViewArray.empty()) return;
    // The local pointer keeps the slot alive between the erase and its removal from the view.
    auto first = _pickerViewArray.front();
    _pickerViewArray.erase(_pickerViewArray.begin());
    first->removeFromSuperview();
    resetPickerView();
}

std::string PhotoArea::uploadDescription(const CCImagePickerView& slot) const {
    std::string typed = slot.desField() ? slot.desField()->text() : std::string();
    // Typed separators are swapped for config_.separatorStandIn, so they cannot be mistaken for
    // the separator itself.
    return OfficeText::replaceAll(typed, config_.separator, config_.separatorStandIn);
}

std::string PhotoArea::timeOf(const CCImagePickerView& slot) const {
    if (!slot.timeLabel()) return {};
    // Must read the label the same way addPhoto wrote it, as link or as plain text.
    return config_.timeAsLink ? slot.timeLabel()->getLinkText() : slot.timeLabel()->text();
}

std::shared_ptr<ui::Image> PhotoArea::pictureOf(const CCImagePickerView& slot) const {
    return slot.imageView() ? slot.imageView()->image() : nullptr;
}
