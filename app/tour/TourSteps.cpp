/*
 * Drives the running app by taps, waits and pictures, so that a walk can be written as a row of
 * short steps. Time passes in runFor and skipUntil; shot first waits for the screen to calm down,
 * then writes the picture and prints which screens it shows. The navigation helpers find the main
 * menu in the navigation stack, tap a button by its tag, wait, and look at what is on top. They
 * report trouble as nullptr or false, which a walk hands to the function made by failure. The
 * count of unreachable controls is kept for the whole run.
 */
#include "tour/TourSteps.h"
#include "tour/Tour.h"

#include <chrono>
#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <typeinfo>

#include "controls/CCComboBox.h"
#include "controls/CCToggleView.h"
#include "kit/FilterListView.h"
#include "os/RunLoop.h"
#include "kit/CCTabBarController.h"
#include "shell/MainController.h"
#include "shell/PushStoreNotice.h"
#include "supervision/SuperiseTaskListView.h"
#include "supervision/TaskSurperiseController.h"
#include "controls/CCLabel.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/RefreshView.h"
#include "ui/Responder.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace tour {

// The result means something only with done: true when it held in time and no stop came. The plain
// wait returns false however it ends, so callers ignore it.
bool runFor(double seconds, const std::function<bool()>& done) {
    auto& loop = os::RunLoop::main();
    // A signal ends the tour: what waits is not waited for.
    if (done) return loop.runUntil([&] { return stopped() || done(); }, seconds) && !stopped();
    if (stopped()) return false;
    // Two ends for one while. `end` is on the loop's clock, which skip can move ahead; `realEnd`
    // is on the steady clock and bounds the real waiting for replies.
    const double end = loop.now() + seconds;
    const auto realEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto replies = [&] {  // the replies on their way, within the real time left
        ui::testing::settleReplies(std::chrono::duration<double>(realEnd - std::chrono::steady_clock::now()).count());
    };
    // What falls due in the while may ask for more (a screen pushed asks for
    // its page; laid out, the rows shown ask for their pictures).
    for (int round = 0; round < 8; ++round) {
        // Replies come in before the clock jumps, so that what they start still has the rest of
        // the while to run in. As a rule the second round finds the end reached; the limit of
        // eight keeps a clock that falls short from holding the tour here.
        replies();
        if (loop.now() >= end) break;
        loop.skip(end - loop.now());
    }
    // Once more after the loop, for requests made by what ran last.
    replies();
    return false;
}

bool settled(ui::View* root) {
    std::vector<ui::RefreshView*> refreshing;
    // Gathers the refresh views under root, but only those on screen count below. A list on a
    // hidden page may go on reloading without holding up a picture.
    ui::testing::collect(root, refreshing);
    for (const auto* v : refreshing)
        if ((v->isRefreshing() || v->isBeginPending()) && ui::testing::isOnScreen(v)) return false;
    return true;
}

// A blank counter alone is not enough: the list must be blinking and on screen, otherwise an empty
// label is simply a counter with no text.
bool midBlink(ui::View* root) {
    std::vector<SuperiseTaskListView*> lists;
    ui::testing::collect(root, lists);
    for (const auto* l : lists)
        if (l->blinking() && ui::testing::isOnScreen(l) && l->counterLabel(2) && l->counterLabel(2)->text().empty())
            return true;
    return false;
}

namespace {

// Moves the loop's clock on in small steps until done holds, `seconds` at most.
bool skipUntil(const std::function<bool()>& done, double seconds) {
    // Costs loop time, not a real wait of the same length. done is asked before each step and once
    // more at the end, so a change in the last step still counts. A limit of 1.0 gives about 20
    // steps.
    auto& loop = os::RunLoop::main();
    for (double waited = 0; !done() && waited < seconds; waited += 0.05) loop.skip(0.05);
    return done();
}

}  // namespace

bool stripTour() {
    const char* v = std::getenv("ZQ_TOUR_STRIP");
    // Unset, empty and "0" mean off; anything else, "no" included, turns it on.
    return v && *v && std::string(v) != "0";
}

namespace {

// Never reset, and counted per picture: a control out of reach in two pictures adds two.
int gUnreachable = 0;

// The bars over the screens: the navigation bar, the push store's strip and
// a tab container's strip, as they show now.
std::vector<const ui::View*> tourBars(ui::Window& window, ui::NavigationController* nav) {
    // nav is null when the window's root is no navigation controller; then only the push store's
    // strip can be listed. The pointers are borrowed from the views and meant for use at once.
    std::vector<const ui::View*> bars;
    if (nav && !nav->isNavigationBarHidden()) bars.push_back(&nav->navigationBar());
    if (auto* strip = PushStoreNotice::shownIn(window); strip && !strip->isHidden()) bars.push_back(strip);
    if (nav)
        if (auto* tabs = dynamic_cast<CCTabBarController*>(nav->topViewController()); tabs && tabs->isShow())
            bars.push_back(tabs->tabStrip());
    return bars;
}

void checkReach(ui::Window& window, const std::string& name) {
    auto* nav = dynamic_cast<ui::NavigationController*>(window.rootViewController().get());
    for (const auto& line : ui::testing::unreachableControls(&window, tourBars(window, nav))) {
        std::printf("tour: unreachable in %s: %s\n", name.c_str(), line.c_str());
        ++gUnreachable;
    }
}

}  // namespace

int unreachableSeen() { return gUnreachable; }

namespace {

std::string tourClassName(const ui::ViewController& vc) {
    const char* mangled = typeid(vc).name();
    int status = 0;
    // The demangler allocates the name with malloc, so it is copied into a string and freed by
    // hand. If it fails, the mangled name is used, and freeing a null pointer does nothing.
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    return name;
}

void collectShownScreens(ui::ViewController* vc, std::set<std::string>& out) {
    if (!vc) return;
    // A container that is not visible is still searched, since its children and presented screen
    // are judged by their own state.
    if (vc->isVisible()) out.insert(tourClassName(*vc));
    for (const auto& child : vc->childViewControllers()) collectShownScreens(child.get(), out);
    collectShownScreens(vc->presentedViewController(), out);
}

}  // namespace

std::string shownScreens(ui::Window& window) {
    // The set sorts the names and drops repeats, so the line does not depend on the order of the
    // walk.
    std::set<std::string> names;
    collectShownScreens(window.rootViewController().get(), names);
    std::string line;
    for (const auto& n : names) line += (line.empty() ? "" : " ") + n;
    return line;
}

// None of the waits stops the picture; one that runs out only prints a line. The blink comes last
// because the waits before it move the clock and could carry a counter into its blank half. The
// result tells only whether the file was written.
bool shot(ui::Window& window, const std::string& dir, const std::string& name, Toast toast) {
    // A picture shows the screen settled: no list shown is still reloading
    // (an offline page shows its rows half a second after it reads them).
    if (!settled(&window)) {
        if (runFor(10, [&] { return settled(&window); }))
            runFor(0.4);  // the header slides back
        else
            std::printf("tour: %s is still reloading\n", name.c_str());
    }
    // No toast left by a screen before, unless the picture is of the toast.
    if (toast == Toast::Gone && !skipUntil([] { return ui::testing::toastText().empty(); }, 3.5))
        std::printf("tour: %s keeps its toast\n", name.c_str());
    // Nothing blinking caught in its blank half.
    if (!skipUntil([&] { return !midBlink(&window); }, 1.0)) std::printf("tour: %s is mid-blink\n", name.c_str());
    // The strip comes over a screen laid out without it: the screen follows.
    const bool stripShown = stripTour() && !PushStoreNotice::shownIn(window);
    // stripShown is true only if no strip was up, so the cleanup below never takes down one the
    // app put there itself.
    if (stripShown) PushStoreNotice::show(window, PushStoreNotice::shortText(true, false, 3));
    window.layoutIfNeeded();
    // Checked after the layout, with the strip in place, so the controls are judged where the
    // picture has them.
    if (stripTour()) checkReach(window, name);
    std::printf("tour: screen %s shows %s\n", name.c_str(), shownScreens(window).c_str());
    std::string path = (std::filesystem::path(dir) / (name + ".png")).string();
    // Kept instead of returned at once, because the strip has to come down even when the file
    // could not be written.
    bool ok = window.writePng(path);
    std::printf("tour: %s %s\n", ok ? "wrote" : "could not write", path.c_str());
    if (stripShown) {
        PushStoreNotice::show(window, "");
        window.layoutIfNeeded();
    }
    return ok;
}

MainController* mainMenu(ui::NavigationController* nav) {
    for (const auto& vc : nav->viewControllers())
        if (auto* menu = dynamic_cast<MainController*>(vc.get())) return menu;
    return nullptr;
}

ui::View* menuButton(ui::NavigationController* nav, int tag) {
    // Works with the menu anywhere in the stack. If two buttons shared a tag, the first would be
    // taken.
    if (auto* menu = mainMenu(nav))
        for (const auto& b : menu->buttons())
            if (b->tag() == tag) return b.get();
    return nullptr;
}

CCTabBarController* openGroup(ui::NavigationController* nav, int menuTag, int page) {
    ui::View* button = menuButton(nav, menuTag);
    if (!button) return nullptr;
    ui::testing::tap(button);
    runFor(0.6);
    auto* tabs = dynamic_cast<CCTabBarController*>(nav->topViewController());
    if (!tabs || page < 0) return tabs;
    // On nullptr here the group itself stays open; only its tab was missing.
    return openTab(tabs, page) ? tabs : nullptr;
}

bool openTab(CCTabBarController* tabs, int page) {
    // tabs must not be null. A true result means the tab was tapped, so callers still check the
    // class of the selected page.
    ui::Button* tab = nullptr;
    if (tabs->tabStrip())
        for (const auto& v : tabs->tabStrip()->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(v.get()); b && b->tag() == page) tab = b;
    if (!tab) return false;
    ui::testing::tap(tab);
    runFor(0.8);
    return true;
}

bool backToMenu(ui::NavigationController* nav) {
    auto* menu = mainMenu(nav);
    if (!menu) return false;
    // Editing ends before the pop, while the field's screen is still there.
    if (auto* editing = ui::Responder::firstResponder()) editing->resignFirstResponder();
    nav->popToViewController(menu, false);
    runFor(0.3);
    return nav->topViewController() == menu;
}

bool filterList(FilterListView* list, const std::function<bool()>& idle) {
    auto box = list->boxes().empty() ? nullptr : list->boxes()[0];
    // Two entries at least, because {0, 1} below picks the second.
    if (!box || box->getDataArray().size() < 2) return false;
    if (list->toggleView()->isSubViewHidden()) {  // the panel is folded
        ui::testing::tap(list->toggleView()->toggleButton());
        runFor(0.4);
    }
    ui::testing::tap(box->button());
    runFor(0.4);
    ui::testing::selectRow(box->tableView(), {0, 1});
    runFor(0.4);
    auto* query = ui::testing::findByText("查询", list);
    if (!query || !ui::testing::tap(query)) return false;
    // Gives the query time to begin. Asked straight after the tap, idle could still hold for the
    // old rows and pass them off as the answer.
    runFor(0.2);
    return runFor(15, idle);
}

std::function<int(const std::string&, const char*)> failure(ui::Window& window, const std::string& dir) {
    // dir is copied but window is held by reference, so the window must outlive the returned
    // function. It returns 1, which lets a walk report and leave in one statement.
    return [&window, dir](const std::string& name, const char* what) {
        shot(window, dir, name + "-failed", Toast::Kept);
        std::fprintf(stderr, "tour: %s (%s)\n", what, ui::testing::toastText().c_str());
        return 1;
    };
}

CameraOff::CameraOff() {
    // The value is copied before unsetenv, which may invalidate the pointer from getenv. had tells
    // a variable that was set but empty from one that was not set, so the destructor puts back
    // exactly what was there.
    if (const char* v = std::getenv("ZQ_CAMERA_DIR")) {
        saved = v;
        had = true;
    }
    ::unsetenv("ZQ_CAMERA_DIR");
}

CameraOff::~CameraOff() {
    if (had) ::setenv("ZQ_CAMERA_DIR", saved.c_str(), 1);
}

TaskSurperiseController* openTaskScreen(ui::NavigationController* nav) {
    // Menu button 0, tab 2. A selected page of another class gives nullptr without a message, so
    // the caller has to report it.
    auto* tabs = openGroup(nav, 0, 2);
    if (!tabs) {
        std::fprintf(stderr, "tour: no task tabs\n");
        return nullptr;
    }
    return dynamic_cast<TaskSurperiseController*>(tabs->selectedViewController());
}

}  // namespace tour
