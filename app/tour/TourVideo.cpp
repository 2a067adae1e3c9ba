// The demo tour. Live video: the camera list and the player.
#include "tour/TourAreas.h"

#include <cstdio>
#include <string>

#include "controls/CCLabel.h"
#include "kit/CCTabBarController.h"
#include "tour/TourSteps.h"
#include "ui/CAEAGLLayer.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "video/PaintingView.h"
#include "video/VideoListController.h"
#include "video/ZQPlayerView.h"

namespace tour {

// Live video: the cameras of remote monitoring's fifth page, then the first
// camera live through the demo's relay, its moving picture in the window.
int video(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto failed = failure(window, dir);
    auto* tabs = openGroup(nav, 1, 4);
    if (!tabs) return failed("video-01-camera-list", "no camera page in remote monitoring");
    auto* list = dynamic_cast<VideoListController*>(tabs->selectedViewController());
    if (!list || !runFor(15, [&] { return !list->header()->isRefreshing() && !list->shownRows().empty(); }))
        return failed("video-01-camera-list", "the cameras did not load");
    runFor(0.3);
    shot(window, dir, "video-01-camera-list");

    ui::testing::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    auto* player = dynamic_cast<ZQPlayerView*>(nav->topViewController());
    auto live = [&] { return player->statusLabel()->text() == "监控状态：监控中"; };
    if (!player || !runFor(20, live)) return failed("video-02-live-player", "the camera did not connect");
    auto presents = [&] { return player->paintView() ? player->paintView()->eaglLayer().presentCount() : 0; };
    if (!runFor(10, [&] { return presents() >= 10; }))
        return failed("video-02-live-player", "no picture came from the camera");
    std::printf("tour: camera %s live, %llu pictures drawn\n", list->shownRows()[0].value("SN", "").c_str(),
                static_cast<unsigned long long>(presents()));
    shot(window, dir, "video-02-live-player");
    return 0;
}

}  // namespace tour
