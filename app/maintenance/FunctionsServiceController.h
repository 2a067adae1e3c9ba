#pragma once
#include <memory>

#include "kit/ScreenFrameController.h"

class CCSegmentedControl;
class HistoryListView;
class OnlineListView;
class ServiceJobList;
namespace ui {
class SegmentedControl;
class View;
}

// The service jobs: "在线作业", "离线作业" and "历史作业" in the navigation
// bar over the open or the finished jobs. The online and history segments
// each build a new list of their kind (the previous one of that kind is
// cancelled and dropped); the offline one shows its own page, which says
// that no job is kept offline. The back
// button closes the screen; it and the segments are put into the bar every
// time the screen appears.
class FunctionsServiceController : public ScreenFrameController {
public:
    static constexpr const char* kNoOfflineJobs = "暂无离线作业";

    FunctionsServiceController();

    void loadView() override;
    void viewDidLoad() override;
    void valueChanged(ui::SegmentedControl* control);

    OnlineListView* onlineList() const { return onlineList_.get(); }
    HistoryListView* historyList() const { return historyList_.get(); }
    // The list shown (none on the offline page).
    ServiceJobList* shownList() const { return shown_; }
    ui::View* offlinePage() const { return offlinePage_.get(); }
    CCSegmentedControl* segmentedControl() const { return segmentedControl_.get(); }

private:
    void show(ServiceJobList* list, std::shared_ptr<ui::View> view);
    void showOffline();
    ui::Rect listFrame() const;

    std::shared_ptr<OnlineListView> onlineList_;
    std::shared_ptr<HistoryListView> historyList_;
    ServiceJobList* shown_ = nullptr;
    std::shared_ptr<ui::View> offlinePage_;
    std::shared_ptr<CCSegmentedControl> segmentedControl_;
};
