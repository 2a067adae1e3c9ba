/*
 * Lays out one checklist row from top to bottom, each line placed below the one before, and then
 * fits the row's frame to the result. When editing begins it finds the controller owning the
 * surrounding view, remembers that view's frame and lifts the view if the field lies too low; the
 * end of editing puts the frame back.
 */
#include "supervision/ToggleSubView.h"

#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "supervision/SuperiseChecklist.h"
#include "ui/AlertView.h"
#include "ui/Image.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

ToggleSubView::ToggleSubView(const ui::Rect& frame, const std::string& title, const std::string& toast,
                             const std::vector<std::string>& combox, const std::optional<std::string>& conboxSelected,
                             const std::string& field)
    : ui::View(frame), toast_(toast) {
    const double w = frame.width();
    title_ = std::make_shared<CCLabel>(ui::Rect(0, 3, w - 10, 0), 0);
    title_->setText(title);
    addSubview(title_);

    // Read only after the text is set, so the height the label then has pushes the other lines
    // down. A label 20 high gives y = 3 + 20 + 2 = 25, the description at 58 and a row height of
    // 58 + 25 + 5 = 88.
    double y = title_->frame().origin.y + title_->frame().height() + 2;
    auto caption = std::make_shared<CCLabel>(ui::Rect(0, y, 45, 30), 1);
    caption->setText("结果：");
    addSubview(caption);
    combox_ = std::make_shared<CCComboBox>(ui::Rect(50, y, w - 95, 30));
    combox_->setDataArray(combox);
    // A stored answer that is not among the options selects nothing here; of equal options the
    // first is taken.
    if (conboxSelected && !combox.empty())
        for (std::size_t i = 0; i < combox.size(); ++i)
            if (combox[i] == *conboxSelected) {
                combox_->setComboBoxSelected(static_cast<unsigned>(i), false);
                break;
            }
    // For w = 320 the drop-down spans 50 to 275 and the button 280 to 320, flush with the right
    // edge.
    auto hint = std::make_shared<CCButton>(ui::Rect(50 + (w - 95) + 5, y, 40, 30), CCButton::Orange, "提示");
    hint->addTarget(this, [this](ui::Control* sender) { click(sender); }, ui::ControlEvent::TouchUpInside);
    addSubview(hint);

    y += 30 + 3;
    auto described = std::make_shared<CCLabel>(ui::Rect(0, y, 45, 25), 1);
    described->setText("描述：");
    addSubview(described);
    textField_ = std::make_shared<TextField>(ui::Rect(50, y, w - 55, 25));
    textField_->setText(field);
    textField_->setBackground(ui::Image::imageNamed("textfield_bg_gray"));
    textField_->setDelegate(this);
    textField_->setReturnKeyType(ui::TextField::ReturnKeyType::Done);
    addSubview(textField_);
    // The drop-down opens over the lines below it: on top of them.
    addSubview(combox_);

    setFrame(ui::Rect(frame.origin.x, frame.origin.y, w, y + 25 + 5));
}

// The field is shared and may outlive this row, so it must not keep a pointer to it.
ToggleSubView::~ToggleSubView() {
    if (textField_) textField_->setDelegate(nullptr);
}

std::string ToggleSubView::answer() const { return combox_->getComboBoxSelectedItem(); }

std::string ToggleSubView::remark() const { return SuperiseChecklist::remarkText(textField_->text()); }

void ToggleSubView::click(ui::View*) {
    if (!alert_) alert_ = std::make_shared<ui::AlertView>("提示", toast_, nullptr, "取消");
    alert_->show();
}

// The owner is looked up on the first edit, when the row is already in its form, and kept for
// later ones.
void ToggleSubView::textFieldDidBeginEditing(ui::TextField* textField) {
    if (!owner_) {
        // The first view up the chain that a screen owns.
        for (ui::View* v = superview(); v && !owner_; v = v->superview())
            owner_ = dynamic_cast<ui::ViewController*>(v->nextResponder());
    }
    if (!owner_ || !owner_->isViewLoaded()) return;
    ui::View& view = *owner_->view();
    double y = textField->convertRectToView(textField->bounds(), nullptr).origin.y;
    // Saved even if nothing moves, because the end of editing restores it in either case.
    savedFrame_ = view.frame();
    // For a view 480 high the limit is 480 - 216 = 264: a field at 300 gives a lift of 36 and an
    // origin of -36, one at 200 leaves the view in place.
    double lift = y - (view.frame().height() - kKeyboardHeight);
    if (lift > 0)
        ui::View::animate(0.3, [&view, lift, frame = savedFrame_] {
            view.setFrame(ui::Rect(frame.origin.x, -lift, frame.width(), frame.height()));
        });
}

void ToggleSubView::textFieldDidEndEditing(ui::TextField*) {
    if (!owner_ || !owner_->isViewLoaded()) return;
    ui::View& view = *owner_->view();
    ui::Rect frame = savedFrame_;
    ui::View::animate(0.3, [&view, frame] { view.setFrame(frame); });
}

bool ToggleSubView::textFieldShouldReturn(ui::TextField* textField) {
    textField->resignFirstResponder();
    return true;
}
