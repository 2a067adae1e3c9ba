#pragma once
#include "kit/SegmentContainerController.h"

class TrainCouswareView;
class TrainExamView;

// Training (second page of the training group): the courseware list
// ("培训课件") and the exam directory ("考试题库") under a segmented switch;
// each page is made when first chosen and then kept.
class TrainController : public SegmentContainerController {
public:
    TrainController();

    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;

    // The pages (nullptr before they were first shown).
    TrainCouswareView* coursewareView() const;
    TrainExamView* examView() const;
};
