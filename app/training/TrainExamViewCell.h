#pragma once
#include <memory>
#include <string>

#include "ui/View.h"

class CCLabel;
namespace ui {
class ImageView;
}

// A chapter row of the exam directory: a bullet and the chapter's name. A
// row of a folded section is gone (bullet and name of no size).
class TrainExamViewCell : public ui::View {
public:
    explicit TrainExamViewCell(const ui::Rect& frame);

    void resetData(const std::string& chapter);
    void gone();
    void visible();

    CCLabel* chapterLabel() const { return label_.get(); }

private:
    std::shared_ptr<ui::ImageView> bullet_;
    std::shared_ptr<CCLabel> label_;
};
