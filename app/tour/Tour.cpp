#include "tour/Tour.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "shell/AppDelegate.h"
#include "tour/TourAreas.h"
#include "tour/TourSteps.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace tour {

namespace {
std::atomic<bool> gStopped{false};
}  // namespace

void stop() { gStopped = true; }

bool stopped() { return gStopped.load(); }

int walk(AppDelegate& app, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ui::Window& window = *app.window();
    auto* nav = dynamic_cast<ui::NavigationController*>(window.rootViewController().get());
    // ZQ_TOUR_WIDTH: the window as wide as that, the screen as it is; a
    // screen laid out by the screen's width rather than its view's shows.
    if (const char* v = std::getenv("ZQ_TOUR_WIDTH"); v && std::atof(v) > 0) {
        ui::Rect frame = window.frame();
        frame.size.width = std::atof(v);
        window.setFrame(frame);
        if (nav) nav->view()->setFrame(window.bounds());
        window.layoutIfNeeded();
    }
    if (int rc = login(window, nav, dir)) return stopped() ? 130 : rc;
    // A later area adds its walk to the list.
    for (Walk area : {monitoring, applications, units, office, complaintsAttendance, newsKnowledge, training, video,
                      supervision, inspectionForm, notifications, maintenance, serviceJobs, statistics, moreScreens,
                      pushStore}) {
        if (stopped()) return 130;
        if (int rc = area(window, nav, dir)) return stopped() ? 130 : rc;
        if (!backToMenu(nav)) {
            std::fprintf(stderr, "tour: could not get back to the main menu\n");
            return 1;
        }
    }
    if (stripTour() && unreachableSeen() > 0) {
        std::fprintf(stderr, "tour: %d controls out of reach with the strip shown\n", unreachableSeen());
        return 2;
    }
    return 0;
}

}  // namespace tour
