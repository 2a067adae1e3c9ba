/*
 * Switches one page between the online list, the history list and a notice for offline work,
 * following the segmented control. Each change empties the root view and puts in the new content,
 * and shown_ records which list is up, null for the notice. Choosing a list segment creates that
 * list anew rather than bringing back the former one.
 */
#include "maintenance/FunctionsServiceController.h"

#include <cstdio>

#include "Common/NetworkHelper.h"
#include "controls/CCSegmentedControl.h"
#include "maintenance/HistoryListView.h"
#include "maintenance/MaintenanceViewController.h"
#include "maintenance/OnlineListView.h"
#include "ui/Label.h"
#include "ui/Screen.h"

FunctionsServiceController::FunctionsServiceController() : ScreenFrameController(TabBar::Show) {}

// Before the page is loaded its bounds can't be asked for, so loadFrame() is used. The list ends
// one point above the page's foot: a page 460 high gives 459.
ui::Rect FunctionsServiceController::listFrame() const {
    const ui::Rect page = isViewLoaded() ? const_cast<FunctionsServiceController*>(this)->view()->bounds() : loadFrame();
    return ui::Rect(0, 0, page.width(), page.height() - 1);
}

void FunctionsServiceController::loadView() {
    // The list lives in a plain root view, so a new list can take the old one's place while shown.
    auto page = std::make_shared<ui::View>(loadFrame());
    page->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    // Must come before show, which adds the list to this root view.
    setView(page);
    onlineList_ = OnlineListView::create(listFrame());
    show(onlineList_.get(), onlineList_);
}

void FunctionsServiceController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    segmentedControl_ = MaintenanceViewController::workSegments(
        this, [this](ui::SegmentedControl* control) { valueChanged(control); });
    setTitleView(segmentedControl_);
}

void FunctionsServiceController::valueChanged(ui::SegmentedControl* control) {
    if (!control) return;
    switch (control->selectedSegmentIndex()) {
        case 0:
            // The old list is about to be replaced, so its running request is stopped first.
            if (onlineList_ && onlineList_->networkHelper()) onlineList_->networkHelper()->cancel();
            onlineList_ = OnlineListView::create(listFrame());
            show(onlineList_.get(), onlineList_);
            break;
        case 2:
            if (historyList_ && historyList_->networkHelper()) historyList_->networkHelper()->cancel();
            historyList_ = HistoryListView::create(listFrame());
            show(historyList_.get(), historyList_);
            break;
        // Takes the middle segment and any other index, such as one for no selection.
        default: showOffline(); break;
    }
}

void FunctionsServiceController::showOffline() {
    std::printf("离线作业\n");
    // No service job is kept on the phone: its page says so instead of leaving the last list up.
    if (!offlinePage_) {
        offlinePage_ = std::make_shared<ui::View>(listFrame());
        offlinePage_->setBackgroundColor(ui::Color::whiteColor());
        offlinePage_->setAutoresizingMask(ui::View::FlexibleHeight);
        auto note = std::make_shared<ui::Label>(ui::Rect(0, 40, listFrame().width(), 30));
        note->setText(kNoOfflineJobs);
        note->setTextAlignment(ui::TextAlignment::Center);
        note->setTextColor(ui::Color::grayColor());
        offlinePage_->addSubview(note);
    }
    // Goes over a copy, because removing a view changes the very collection being walked.
    for (const auto& sub : std::vector<std::shared_ptr<ui::View>>(view()->subviews())) sub->removeFromSuperview();
    view()->addSubview(offlinePage_);
    shown_ = nullptr;
}

// Both arguments are the same object: the list for its controller and shown_, the view for the
// page. shown_ doesn't own the list; onlineList_ or historyList_ keeps it alive, so set that
// member before calling.
void FunctionsServiceController::show(ServiceJobList* list, std::shared_ptr<ui::View> view) {
    for (const auto& sub : std::vector<std::shared_ptr<ui::View>>(this->view()->subviews())) sub->removeFromSuperview();
    list->setController(this);
    // The room the view has now; the list follows it.
    view->setFrame(listFrame());
    view->setAutoresizingMask(ui::View::FlexibleHeight);
    this->view()->addSubview(std::move(view));
    shown_ = list;
}
