/*
 * Builds one photo slot and wires its parts back to itself. A tap on the thumbnail arrives in
 * imageViewAction, which opens the viewer on the screen that controller finds; a tap on the delete
 * button arrives in deleteAction, which removes the slot and then tells the delegate. While the
 * description is edited the screen's view is shifted up clear of the keyboard, from a frame saved
 * at the start and put back at the end. The static layout helpers take any slot view, so another
 * kind of slot can share them.
 */
#include "controls/CCImagePickerView.h"

#include <algorithm>
#include <cstdio>

#include "controls/CCButton.h"
#include "controls/CCImagePickerViewDelegate.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/CommonScanPickerViewController.h"
#include "controls/TextField.h"
#include "ui/Image.h"
#include "ui/Keyboard.h"
#include "ui/NavigationController.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

CCImagePickerView::CCImagePickerView(const ui::Rect& frame) : ui::View(frame) {
    std::printf("CCImagePickerView frame {{%g, %g}, {%g, %g}}\n", frame.x(), frame.y(), frame.width(),
                frame.height());
    double w = frame.width();
    setBackgroundColor(ui::Color::clearColor());
    auto row = addTopRow(*this, this);
    imageView_ = row.imageView;
    timeLabel_ = row.timeLabel;

    delButton_ = std::make_shared<CCButton>(ui::Rect(w - 50, 10, 45, 25), 1, "删除");
    delButton_->addTarget(this, [this](ui::Control*) { deleteAction(); }, ui::ControlEvent::TouchUpInside);
    addSubview(delButton_);

    // In a slot shorter than 65 points the field's row reaches up beside the
    // button: it then ends 5 points before the button instead of under it.
    ui::Rect field = addBottomCaption(*this, "名称：");
    const ui::Rect button = delButton_->frame();
    // In a slot 320 wide and 60 high the field starts at y 30, above the button's lower edge at
    // 35, so its right end moves from 310 to 265. At 65 high it starts at 35 and keeps its width.
    if (field.y() < button.maxY() && field.maxX() > button.x() - 5)
        field = ui::Rect(field.x(), field.y(), std::max(0.0, button.x() - 5 - field.x()), field.height());
    // The forms' framed field (its text inset from the frame), in the captions' size.
    auto name = std::make_shared<TextField>(field);
    name->setFont(CCLabel().font());
    desField_ = name;
    desField_->setDelegate(this);
    addSubview(desField_);
}

CCImagePickerView::TopRow CCImagePickerView::addTopRow(ui::View& slot, CCImageViewDelegate* delegate) {
    double w = slot.frame().width(), h = slot.frame().height();
    TopRow row;
    row.imageView = std::make_shared<CCImageView>(ui::Rect(5, 5, 60, h - 10), 0);
    row.imageView->setDelegate(delegate);
    slot.addSubview(row.imageView);
    auto caption = std::make_shared<CCLabel>(ui::Rect(70, 10, 0, 0), 0);
    caption->setText("时间：");
    slot.addSubview(caption);
    // The caption's frame is read after its text is set, since the caption is created with no
    // width of its own.
    row.timeLabel = std::make_shared<CCLabel>(ui::Rect(caption->frame().maxX(), 10, w - 120, 0), 0);
    row.timeLabel->setText("");
    slot.addSubview(row.timeLabel);
    return row;
}

ui::Rect CCImagePickerView::addBottomCaption(ui::View& slot, const std::string& text) {
    double w = slot.frame().width(), h = slot.frame().height();
    auto caption = std::make_shared<CCLabel>(ui::Rect(70, h - 25, 0, 0), 0);
    caption->setText(text);
    slot.addSubview(caption);
    double capW = caption->frame().width();
    // The caption's width cancels out, so the field ends 10 points before the slot's right edge:
    // with w 320 and capW 40 it runs from 110 to 310.
    return {70 + capW, h - 30, w - 80 - capW, 25};
}

void CCImagePickerView::openViewer(ui::ViewController* screen, const std::shared_ptr<ui::Image>& picture,
                                   const std::string& description, const std::string& url) {
    if (!screen || !screen->navigationController()) return;
    auto viewer = std::make_shared<CommonScanPickerViewController>(picture, description, url);
    screen->navigationController()->pushViewController(viewer, true);
}

void CCImagePickerView::startLoadLocal(const std::shared_ptr<ui::Image>& image) { imageView_->startLoadLocal(image); }
void CCImagePickerView::startLoadNet(const std::string& url) { imageView_->startLoadNet(url); }

ui::ViewController* CCImagePickerView::screenOf(ui::View* view) {
    for (ui::View* v = view; v; v = v->superview())
        if (v->viewController()) return v->viewController();
    return nullptr;
}

ui::ViewController* CCImagePickerView::controller() {
    // A screen once found is kept; a null result is looked up again next time, as the slot may not
    // have been on a screen yet.
    if (!controller_) controller_ = screenOf(this);
    return controller_;
}

void CCImagePickerView::imageViewAction(CCImageView*) {
    auto* screen = controller();
    if (!screen) return;
    openViewer(screen, imageView_->image(), desField_->text());
}

void CCImagePickerView::setLocked(bool locked) {
    locked_ = locked;
    // An edit under way is ended before the field stops taking touches.
    if (locked) desField_->resignFirstResponder();
    for (ui::View* v : {static_cast<ui::View*>(delButton_.get()), static_cast<ui::View*>(desField_.get())}) {
        v->setUserInteractionEnabled(!locked);
        v->setAlpha(locked ? 0.4 : 1.0);
    }
}

void CCImagePickerView::deleteAction() {
    if (locked_) return;
    // The superview may hold the last reference, and the delegate is still handed this slot after
    // the removal.
    auto keep = sharedFromThis();
    removeFromSuperview();
    if (delegate_) delegate_->deleteAction(this);
}

void CCImagePickerView::textFieldDidBeginEditing(ui::TextField* textField) {
    auto* screen = controller();
    if (!screen) return;
    double y = textField->convertPointToView({0, 0}, nullptr).y;
    auto& view = screen->view();
    // Taken before the shift; textFieldDidEndEditing puts this frame back.
    originalR_ = view->frame();
    float overlap = float(ui::Keyboard::overlap(y, view->frame().height()));
    ui::Rect saved = originalR_;
    // The block captures locals by reference, so it relies on animate running it before this
    // method returns.
    ui::View::animate(0.3, [&] {
        if (overlap > 0) view->setFrame({saved.x(), -overlap, saved.width(), saved.height()});
    });
}

void CCImagePickerView::textFieldDidEndEditing(ui::TextField*) {
    // The delegate hears of the edit first, even when no screen is found.
    if (delegate_) delegate_->descriptionDidEndEditing(this);
    auto* screen = controller();
    if (!screen) return;
    auto& view = screen->view();
    ui::Rect saved = originalR_;
    ui::View::animate(0.3, [&] { view->setFrame(saved); });
}

bool CCImagePickerView::textFieldShouldReturn(ui::TextField* textField) {
    textField->resignFirstResponder();
    return true;
}
