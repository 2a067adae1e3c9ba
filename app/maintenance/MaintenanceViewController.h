#pragma once
#include <functional>
#include <memory>

#include "kit/ScreenFrameController.h"

class MaintenanceManagementController;
class CCSegmentedControl;
namespace ui {
class SegmentedControl;
}

// The maintenance entry: "在线作业", "离线作业" and "历史作业" in the
// navigation bar over the work-order list. The online and history segments
// each build a new list in the list mode they set; the offline one leaves
// the list shown. The back button and the segments are put into the bar
// every time the screen appears.
class MaintenanceViewController : public ScreenFrameController {
public:
    // The list mode of the work-order list: 0 online, 1 history; read when
    // a list builds its request.
    static int isHistoryList();
    static void setIsHistoryList(int mode);

    // The bar's switch of a work entry: "在线作业", "离线作业", "历史作业",
    // segment 0 selected, each change told to `changed` (for `target`).
    static std::shared_ptr<CCSegmentedControl> workSegments(const void* target,
                                                            std::function<void(ui::SegmentedControl*)> changed);

    MaintenanceViewController();

    void loadView() override;
    void viewDidLoad() override;
    void valueChanged(ui::SegmentedControl* control);

    MaintenanceManagementController* maintenanceManagementController() const {
        return maintenanceManagementController_.get();
    }
    CCSegmentedControl* segmentedControl() const { return segmentedControl_.get(); }

private:
    void showList(double height);

    std::shared_ptr<MaintenanceManagementController> maintenanceManagementController_;
    std::shared_ptr<CCSegmentedControl> segmentedControl_;
};
