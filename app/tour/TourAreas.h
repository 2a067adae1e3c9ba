#pragma once
// The walks of the demo tour, one per area of the app. Each starts from the
// main menu, writes the PNGs of its screens and answers 0 when it got
// through; the tour brings the app back to the menu after each.
#include <string>

namespace ui {
class NavigationController;
class Window;
}  // namespace ui

namespace tour {

using Walk = int (*)(ui::Window& window, ui::NavigationController* nav, const std::string& dir);

int login(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int monitoring(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int units(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int applications(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int office(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int notifications(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int complaintsAttendance(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int newsKnowledge(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int training(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int video(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int supervision(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int inspectionForm(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int statistics(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int maintenance(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int serviceJobs(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int moreScreens(ui::Window& window, ui::NavigationController* nav, const std::string& dir);
int pushStore(ui::Window& window, ui::NavigationController* nav, const std::string& dir);

}  // namespace tour
