/*
 * Turns pictures, freshly picked or restored from storage, into a column of slots whose order in
 * _pickerViewArray is their order on screen. A pick runs from choosePhoto through the action sheet
 * and the picker's delegate calls to addPhoto, while stored photos enter through addStored; both
 * build the slot in makeSlot. Additions and removals end in resetPickerView, which derives
 * positions and the area's height from the array and then tells the form. The controller has to be
 * set before a sheet choice can open a picker.
 */
#include "kit/PhotoArea.h"

#include <algorithm>

#include "Common/CompressImage.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "Model/ScreenSession.h"
#include "os/DateFormat.h"
#include "ui/ActionSheet.h"
#include "ui/ImagePickerController.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

// The height passed in is dropped: an area without slots is 0 high and grows in resetPickerView.
PhotoArea::PhotoArea(const ui::Rect& frame, Config config)
    : ui::View(ui::Rect(frame.x(), frame.y(), frame.width(), 0)), config_(std::move(config)) {
    setBackgroundColor(ui::Color::clearColor());
}

void PhotoArea::choosePhoto() {
    // The test is >= because addStored does not check the limit, so a form may already hold more
    // slots than maxPhotos.
    if (config_.maxPhotos && _pickerViewArray.size() >= config_.maxPhotos) {
        if (config_.refused)
            config_.refused();
        else
            ScreenSession::toast(config_.fullToast.empty()
                                     ? "最多添加" + std::to_string(config_.maxPhotos) + "张图片"
                                     : config_.fullToast);
        return;
    }
    auto sheet = std::make_shared<ui::ActionSheet>(config_.sheetTitle, this, "取消", "",
                                                   std::vector<std::string>{config_.cameraTitle, config_.libraryTitle});
    sheet->showInView(this);
}

void PhotoArea::clickedButtonAtIndex(ui::ActionSheet* actionSheet, int buttonIndex) {
    // The sheet's buttons: the camera, then the library (the cancel button last).
    if (!actionSheet || buttonIndex < 0 || buttonIndex > 1 || buttonIndex == actionSheet->cancelButtonIndex()) return;
    if (!controller_) return;
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->setSourceType(buttonIndex == 0 ? ui::ImagePickerController::SourceType::Camera
                                           : ui::ImagePickerController::SourceType::PhotoLibrary);
    picker->setDelegate(this);
    controller_->presentViewController(picker, true);
}

// The picker is dismissed first, then the picture takes the same path as a direct addPhoto call,
// limit check included.
void PhotoArea::didFinishPickingMediaWithInfo(ui::ImagePickerController* picker, const ui::MediaInfo& info) {
    if (picker && picker->presentingViewController()) picker->presentingViewController()->dismissViewController(true);
    addPhoto(info.originalImage);
}

void PhotoArea::imagePickerControllerDidCancel(ui::ImagePickerController* picker) {
    if (picker && picker->presentingViewController()) picker->presentingViewController()->dismissViewController(true);
}

// A missing picture or a full area is ignored without a message; the messages for a full area
// belong to choosePhoto.
void PhotoArea::addPhoto(const std::shared_ptr<ui::Image>& picture) {
    if (!picture || (config_.maxPhotos && _pickerViewArray.size() >= config_.maxPhotos)) return;
    auto shrunk = CompressImage::compressImage(picture, 1.0);
    if (!shrunk) {
        ScreenSession::toast("图片无法读取");
        return;
    }
    std::string location;
    // keep receives the shrunk picture, the same one the slot will show, and runs before the slot
    // exists, so a failed store leaves the area unchanged. Without keep the location stays empty.
    if (keep) {
        auto kept = keep(shrunk);
        if (!kept) {
            ScreenSession::toast(kept.error());
            return;
        }
        location = kept.value();
    }
    auto slot = makeSlot(shrunk, os::DateFormat::formatNow(config_.timeFormat));
    slot->setLocation(location);
    resetPickerView();
}

void PhotoArea::addStored(const std::shared_ptr<ui::Image>& picture, const std::string& time,
                          const std::string& description, const std::string& location, Stored stored) {
    // A null picture skips the compression. A picture that cannot be compressed also ends up null
    // here and is then treated like a missing file.
    auto shown = picture && stored == Stored::Compress ? CompressImage::compressImage(picture, 1.0) : picture;
    auto slot = makeSlot(shown, time);
    // A stored photo whose file is gone says so, rather than loading for ever.
    if (!shown) slot->startLoadLocal(nullptr);
    if (slot->desField()) slot->desField()->setText(description);
    slot->setLocation(location);
    resetPickerView();
}

std::shared_ptr<CCImagePickerView> PhotoArea::makeSlot(const std::shared_ptr<ui::Image>& picture,
                                                       const std::string& time) {
    // The slot is not in the array yet, so its size is the new slot's index: with two slots
    // present the third starts at 65 * 2 = 130.
    double y = kSlotPitch * double(_pickerViewArray.size());
    auto slot = std::make_shared<CCImagePickerView>(ui::Rect(config_.slotX, y, frame().width() - 20, kSlotHeight));
    if (picture) slot->startLoadLocal(picture);
    // timeOf reads the label back by the same flag, so the two must change together.
    if (config_.timeAsLink)
        slot->timeLabel()->setLinkText(time, config_.timeLinkSize);
    else
        slot->timeLabel()->setText(time);
    slot->setDelegate(this);
    addSubview(slot);
    _pickerViewArray.push_back(slot);
    return slot;
}

void PhotoArea::deleteAction(CCImagePickerView* slot) {
    // Slots are matched by identity; one that has already left the array is ignored, so a repeated
    // delete neither calls dropped nor lays out again.
    auto it = std::find_if(_pickerViewArray.begin(), _pickerViewArray.end(),
                           [slot](const auto& s) { return s.get() == slot; });
    if (it == _pickerViewArray.end()) return;
    // The slot may be this call's last owner: keep it until the call is done.
    auto kept = *it;
    _pickerViewArray.erase(it);
    // At this point slots() no longer holds the deleted slot, but the remaining ones still have
    // their old positions and the area its old height.
    if (dropped) dropped(*kept);
    resetPickerView();
}

// Only y changes in a slot's frame. Three slots lie at 0, 65 and 130 and make the area 195 high;
// the gap of 5 after the last slot is counted.
void PhotoArea::resetPickerView() {
    for (std::size_t i = 0; i < _pickerViewArray.size(); ++i) {
        auto& slot = *_pickerViewArray[i];
        ui::Rect f = slot.frame();
        slot.setFrame(ui::Rect(f.x(), kSlotPitch * double(i), f.width(), f.height()));
    }
    ui::Rect f = frame();
    setFrame(ui::Rect(f.x(), f.y(), f.width(), kSlotPitch * double(_pickerViewArray.size())));
    // Comes last, so the form reads the final height when it lays out what follows.
    if (resized) resized();
}

// Unlike deleteAction, the remove methods do not call dropped. This one reports resized even when
// there was nothing to remove, whereas removeFirst and removeLast return early on an empty area.
void PhotoArea::removeAll() {
    for (auto& slot : _pickerViewArray) slot->removeFromSuperview();
    _pickerViewArray.clear();
    resetPickerView();
}

void PhotoArea::removeFirst() {
    if (_pickerViewArray.empty()) return;
    auto first = _pickerViewArray.front();
    _pickerViewArray.erase(_pickerViewArray.begin());
    first->removeFromSuperview();
    resetPickerView();
}

void PhotoArea::removeLast() {
    if (_pickerViewArray.empty()) return;
    auto last = _pickerViewArray.back();
    _pickerViewArray.pop_back();
    last->removeFromSuperview();
    resetPickerView();
}

std::string PhotoArea::withStandIn(std::string text, const std::string& separator, const std::string& standIn) {
    if (separator.empty()) return text;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, at + standIn.size()))
        text.replace(at, separator.size(), standIn);
    return text;
}

// Works on a copy; the slot's field keeps what the user typed.
std::string PhotoArea::uploadDescription(const CCImagePickerView& slot) const {
    std::string typed = slot.desField() ? slot.desField()->text() : std::string();
    return withStandIn(typed, config_.separator, config_.separatorStandIn);
}

std::string PhotoArea::timeOf(const CCImagePickerView& slot) const {
    if (!slot.timeLabel()) return {};
    return config_.timeAsLink ? slot.timeLabel()->getLinkText() : slot.timeLabel()->text();
}

std::shared_ptr<ui::Image> PhotoArea::pictureOf(const CCImagePickerView& slot) const {
    return slot.imageView() ? slot.imageView()->image() : nullptr;
}
