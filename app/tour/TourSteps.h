#pragma once
// What every walk of the demo tour does: run the loop, take a picture, open
// a group of the main menu and come back to it.
#include <functional>
#include <string>

class CCTabBarController;
class FilterListView;
class MainController;
class TaskSurperiseController;

namespace ui {
class NavigationController;
class View;
class Window;
}  // namespace ui

namespace tour {

// Runs the loop until done holds, for `seconds` of real time at most.
// Without done: lets what the last steps started (replies on their way, and
// what their completions start) come in and run in real time, for `seconds`
// at most, then moves the loop's clock on to the end of the while at once,
// running the animations and delayed calls that fall due in it.
bool runFor(double seconds, const std::function<bool()>& done = {});

// True when no list on screen is reloading (its header or footer spinning).
bool settled(ui::View* root);

// True when a blinking counter on screen is in its blank half.
bool midBlink(ui::View* root);

// Whether a picture waits out a toast shown (Gone) or is of it (Kept).
enum class Toast { Gone, Kept };

// The window's picture as DIR/NAME.png, once the screen has settled: no
// list reloading, no toast up (unless kept), nothing mid-blink.
bool shot(ui::Window& window, const std::string& dir, const std::string& name, Toast toast = Toast::Gone);

// With ZQ_TOUR_STRIP set, each picture is of its screen with the push
// store's strip shown (it comes just before the picture, and goes after it
// unless the app showed it), and every control a person cannot reach then
// is named on the output ("tour: unreachable in NAME: ..."). The number of
// such controls seen so far.
bool stripTour();
int unreachableSeen();

// The classes of the screens showing now (a container and its shown pages,
// a presented screen), by name, space-separated; the tour names them with
// each picture ("tour: screen NAME shows ...").
std::string shownScreens(ui::Window& window);

// The main menu, as every area of the tour starts from it.
MainController* mainMenu(ui::NavigationController* nav);

// The menu button of a tag (nullptr when the menu has none).
ui::View* menuButton(ui::NavigationController* nav, int tag);

// The feature group behind menu button `menuTag`, opened as a finger would,
// and its page `page` by a tap on that tab button (the first page when
// `page` is negative). nullptr when the button, the group or the tab is missing.
CCTabBarController* openGroup(ui::NavigationController* nav, int menuTag, int page = -1);

// Page `page` of a shown group, by a tap on its tab button; false when it has none.
bool openTab(CCTabBarController* tabs, int page);

// Back to the main menu at the end of an area.
bool backToMenu(ui::NavigationController* nav);

// Shows the filter panel of a list, picks the second entry of its first
// drop-down and queries; true when the filtered list came back.
bool filterList(FilterListView* list, const std::function<bool()>& idle);

// A walk's failure: its screen as "<name>-failed" and why, with the toast shown.
std::function<int(const std::string& name, const char* what)> failure(ui::Window& window, const std::string& dir);

// A walk that hands tags to the scanner itself: no picture of the camera
// folder may be read first.
struct CameraOff {
    std::string saved;
    bool had = false;
    CameraOff();
    ~CameraOff();
    CameraOff(const CameraOff&) = delete;
    CameraOff& operator=(const CameraOff&) = delete;
};

// The task screen of the my-task tabs, opened from the menu as a finger would.
TaskSurperiseController* openTaskScreen(ui::NavigationController* nav);

}  // namespace tour
