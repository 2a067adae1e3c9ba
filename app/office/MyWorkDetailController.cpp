#include "office/MyWorkDetailController.h"

#include "office/ComplaintDetailView.h"
#include "ui/Screen.h"

MyWorkDetailController::MyWorkDetailController() : ScreenFrameController(TabBar::Hide) {}

void MyWorkDetailController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle(_detailView == kComplaint ? "投诉记录详情" : "");
    if (_detailView != kComplaint) return;
    ui::Rect screen = ui::Screen::mainBounds();
    complaintView_ = std::make_shared<ComplaintDetailView>(ui::Rect(0, 0, screen.width(), screen.height() - 44), _mDict);
    view()->addSubview(complaintView_);
}
