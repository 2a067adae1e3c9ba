/*
 * Fills a segmented screen with two pages, the first built by InfoListView's segment helper and
 * the second by a lambda that hands the page this controller.
 */
#include "training/TrainController.h"

#include "training/TrainCouswareView.h"
#include "training/TrainExamView.h"

TrainController::TrainController() : SegmentContainerController({}, TabBar::Show) {
    setSegments({InfoListView::segment<TrainCouswareView>("培训课件", this),
                 {"考试题库", Mode::Kept, [this](const ui::Rect& frame) {
                      auto exams = std::make_shared<TrainExamView>(frame);
                      exams->setController(this);
                      return std::static_pointer_cast<ui::View>(exams);
                  }}});
}

void TrainController::touchesBegan(const ui::TouchSet&, ui::Event*) {
    if (auto v = view()) v->endEditing(true);
}

// The number follows the order given to setSegments; the cast yields nullptr if another kind of
// page sits there.
TrainCouswareView* TrainController::coursewareView() const { return dynamic_cast<TrainCouswareView*>(pageView(0)); }

TrainExamView* TrainController::examView() const { return dynamic_cast<TrainExamView*>(pageView(1)); }
