/*
 * Builds the detail screen for one record, filling the page with a ComplaintDetailView.
 */
#include "office/MyWorkDetailController.h"

#include "office/ComplaintDetailView.h"
#include "ui/Screen.h"

MyWorkDetailController::MyWorkDetailController() : ScreenFrameController(TabBar::Hide) {}

void MyWorkDetailController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle(_detailView == kComplaint ? "投诉记录详情" : "");
    // Any other kind leaves an empty page with no title. Kind and record are read only here, so
    // later changes do not show.
    if (_detailView != kComplaint) return;
    const ui::Rect page = view()->bounds();
    complaintView_ = std::make_shared<ComplaintDetailView>(ui::Rect(0, 0, page.width(), page.height()), _mDict);
    complaintView_->setAutoresizingMask(ui::View::FlexibleHeight);
    view()->addSubview(complaintView_);
}
