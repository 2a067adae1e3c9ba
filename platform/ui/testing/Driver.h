#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/View.h"

namespace ui {
class ActionSheet;
class AlertView;
class Button;
class MultiSelectPickerView;
class ScrollView;
class TableView;
class TextField;
class TextView;
class ViewController;
class Window;
}  // namespace ui

// Drives the toolkit as a person would, for tests. Screens never use it.
// Every action ends by running what it posted and laying the window out.
namespace ui::testing {

Window* keyWindow();
// The key window as a view (the default root of the searches).
View* rootView();

// --- finding (root nullptr: the key window) ---
View* findByTag(int tag, View* root = nullptr);
// The text a person reads on a view: a label's text, a button's title, a
// field's text (or its placeholder when empty), a bar's title.
std::string textOf(const View* view);
View* findByText(const std::string& text, View* root = nullptr);
std::vector<View*> findAllByText(const std::string& text, View* root = nullptr);
// Every text shown under root, in drawing order (hidden views skipped).
std::vector<std::string> visibleTexts(View* root = nullptr);
bool isOnScreen(const View* view);

template <class T>
void collect(View* root, std::vector<T*>& out) {
    if (!root) return;
    if (auto* t = dynamic_cast<T*>(root)) out.push_back(t);
    for (const auto& s : root->subviews()) collect<T>(s.get(), out);
}

template <class T>
std::vector<T*> findAllByClass(View* root = nullptr) {
    std::vector<T*> out;
    collect<T>(root ? root : rootView(), out);
    return out;
}

template <class T>
T* findByClass(View* root = nullptr, std::size_t index = 0) {
    auto all = findAllByClass<T>(root);
    return index < all.size() ? all[index] : nullptr;
}

// The controls under root (buttons, fields, switches, segmented controls)
// that a person cannot reach, one line each saying where and why: out of the
// window, under one of the bars (window views such as the navigation bar,
// whose own controls are not counted), or past the content of the scroll
// view they lie in, or in a scroll view that is itself out of reach. Hidden
// controls, controls clipped away by a folded panel and touch catchers as
// large as the window are left out.
std::vector<std::string> unreachableControls(View* root, const std::vector<const View*>& bars);

// --- touching ---
// The whole touch sequence at the view's centre (or a local point). True when
// the finger landed on the view or inside it.
bool tap(View* view);
bool tap(View* view, Point local);
bool tapAt(Point windowPoint);
// Press at `from`, move in steps to `to` (both local to the view), release.
void drag(View* view, Point from, Point to, int steps = 8);
void dragInWindow(Point from, Point to, int steps = 8);
// Press on the view, slide far away from it, release there.
void touchAndLeave(View* view);
// Two fingers around a local point, from one distance apart to another.
void pinch(View* view, Point centre, double fromDistance, double toDistance, int steps = 8);

// --- typing ---
// Taps the field to edit it (when not editing), then types the text one
// character at a time with the delegate calls that typing makes.
bool typeText(TextField* field, const std::string& text);
bool typeText(TextView* view, const std::string& text);
// Text committed at once (an input method's whole word).
void commitText(const std::string& text);
void pressBackspace(int times = 1);
void pressReturn();

// --- lists ---
// Scrolls the row into view and taps it.
bool selectRow(TableView* table, const IndexPath& indexPath);
// Swipes the row left; returns the delete button it shows (or nullptr).
Button* swipeToDelete(TableView* table, const IndexPath& indexPath);
// Turns the mouse wheel over a window point by `notches` (positive: down,
// what lies below comes into view), as the window host does, then lets the
// wheel settle so the drag it makes ends.
void wheelAt(Point windowPoint, double notches);
// Scrolls a list by a drag of `dy` points (positive: content moves up).
void scrollBy(ScrollView* scrollView, double dy);
// Pulls down past the header (or up past the footer) and lets go.
void pullHeader(ScrollView* scrollView);
void pullFooter(ScrollView* scrollView);

// --- multi-select picker ---
// Taps the entry's row (its position, or the first row of that text),
// checking or unchecking it.
bool pickEntry(MultiSelectPickerView* picker, int position);
bool pickEntry(MultiSelectPickerView* picker, const std::string& entry);
// Taps "确定" or "取消".
bool confirmPicker(MultiSelectPickerView* picker);
bool cancelPicker(MultiSelectPickerView* picker);

// --- what is shown ---
AlertView* visibleAlert();
ActionSheet* visibleActionSheet();
bool tapAlertButton(const std::string& title);
bool tapActionSheetButton(const std::string& title);
// The toast's text: the views in the key window marked "toast"
// (accessibilityIdentifier) that are shown. Empty when none.
std::string toastText();
// The system banner shown across the top of the key window (a local
// notification, a link that cannot be opened): its title and text, and a
// third line saying how many more it stands for when banners collapsed into
// it ("另有N条消息"); empty when none. tapBanner taps it.
std::string bannerText();
bool tapBanner();
// The controller a person sees: through presented screens, navigation tops and selected tabs.
ViewController* topViewController(Window* window = nullptr);

// --- time ---
// Runs what is posted and due now, lays out (under TurnByTurn: one turn).
// A photo picked in a picker is waited for first (it decodes aside), here
// and in advance().
void pump();
// One turn of the run loop as the window host takes it between input and
// drawing (os::RunLoop::runTurn: a bounded slice of the posted work, then
// the timers due), then lays out. Returns whether work still waits.
bool turn();
// Turns until cond holds, waiting for work other threads post; at most
// realSeconds (a bound, not a delay). The manual clock does not move.
bool turnUntil(const std::function<bool()>& cond, double realSeconds = 30);
// While one lives, every action of the driver ends with one turn instead of
// running all that is posted: the window answering a person while work
// keeps coming (a burst from another thread).
class TurnByTurn {
public:
    TurnByTurn();
    ~TurnByTurn();
    TurnByTurn(const TurnByTurn&) = delete;
    TurnByTurn& operator=(const TurnByTurn&) = delete;

private:
    bool before_;
};
// Moves the run loop's manual clock forward (in small steps), laying out.
void advance(double seconds);
// Runs posted work (other threads' completions) until cond holds, waiting at
// most realSeconds (a bound for sanitizer builds on a loaded machine, not a
// delay: a passing wait returns as soon as cond holds); the manual clock does
// not move.
bool pumpUntil(const std::function<bool()>& cond, double realSeconds = 30);
// Runs the loop until the HTTP transfers started on it have ended and their
// completions (and the transfers those start) have run, and the pictures
// they brought are decoded and shown (and the replies read off the loop
// handed back), laying out between; at most
// realSeconds. False when a transfer is still running.
bool settleReplies(double realSeconds);
// Moves the manual clock in steps until cond holds, at most loopSeconds.
bool advanceUntil(const std::function<bool()>& cond, double loopSeconds = 60, double step = 0.1);

// --- pictures ---
// Writes the view (or window) as dir/name.png; dir defaults to the
// ZQ_SHOTS_DIR environment variable, else "shots". Returns the path.
std::string writeShot(View& view, const std::string& name, double scale = 2.0, const std::string& dir = {});

}  // namespace ui::testing
