/*
 * Draws a chapter row from a bullet image and a label, and switches both between full and zero
 * size as its section opens and folds.
 */
#include "training/TrainExamViewCell.h"

#include "controls/CCLabel.h"
#include "ui/Image.h"
#include "ui/ImageView.h"

namespace {
const ui::Rect kBullet(15, 15, 10, 10);
}

TrainExamViewCell::TrainExamViewCell(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
    bullet_ = std::make_shared<ui::ImageView>(kBullet);
    bullet_->setImage(ui::Image::imageNamed("feature_point_cur"));
    addSubview(bullet_);
    label_ = std::make_shared<CCLabel>(ui::Rect(30, 0, frame.width() - 35, 40), 1);
    label_->setVerticalAlignment(CCLabel::Middle);
    addSubview(label_);
}

void TrainExamViewCell::resetData(const std::string& chapter) { label_->setText(chapter); }

void TrainExamViewCell::gone() {
    bullet_->setFrame(ui::Rect(kBullet.x(), kBullet.y(), 0, 0));
    label_->setFrame(ui::Rect(30, 0, 0, 0));
}

void TrainExamViewCell::visible() {
    bullet_->setFrame(kBullet);
    // Uses the present frame width, so a resized row fits again: at 320 the label is 285 wide and
    // ends 5 short of the edge.
    label_->setFrame(ui::Rect(30, 0, frame().width() - 35, 40));
}
