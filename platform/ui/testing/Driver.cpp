/*
 * Drives the key window from test code: it finds views, sends them touches and text, and runs the
 * main run loop until the effects have landed. A gesture turns view coordinates into window
 * coordinates, hands the touch phases to the window (scrollBy goes straight to its scroll view)
 * and ends in pump(). There picked photos are waited for first, then the loop is drained, or given
 * a single turn while a TurnByTurn lives. advance() and advanceUntil() move the loop's clock,
 * whereas turnUntil(), pumpUntil() and settleReplies() are limited by real time. Searches given no
 * root start at the key window.
 */
#include "ui/testing/Driver.h"

#include "os/HttpConnection.h"
#include "os/OffLoop.h"
#include "os/RunLoop.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/ImageDecoder.h"
#include "ui/ImagePickerController.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/MultiSelectPickerView.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/NotificationBanner.h"
#include "ui/RefreshView.h"
#include "ui/ScrollView.h"
#include "ui/SegmentedControl.h"
#include "ui/Snapshot.h"
#include "ui/TabBarController.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/Utf8.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cxxabi.h>
#include <typeinfo>
#include <vector>

namespace ui::testing {

namespace {
Point centreInWindow(View* v, Point local) { return v->convertPointToView(local, nullptr); }

// Looks at the view itself and then at every ancestor, since one hidden or transparent parent
// takes the whole subtree out of sight. Null gives false.
bool hiddenChain(const View* v) {
    for (; v; v = v->superview())
        if (v->isHidden() || v->alpha() <= 0.001) return true;
    return false;
}

// Goes parent first and drops a whole branch at the first hidden view. It looks only downwards, so
// a hidden ancestor above the starting view is not noticed.
void collectTexts(View* v, std::vector<std::string>& out) {
    if (v->isHidden() || v->alpha() <= 0.001) return;
    std::string t = textOf(v);
    if (!t.empty()) out.push_back(t);
    // The text of a button or field stands for the whole control; views inside it are not listed
    // separately.
    if (dynamic_cast<Button*>(v) || dynamic_cast<TextField*>(v)) return;
    for (const auto& s : v->subviews()) collectTexts(s.get(), out);
}

// Unlike collectTexts, this takes hidden views too and goes on into buttons and fields, so a
// button and a label of the same text inside it both match, the button first. An empty text
// matches every view that has no text of its own.
void findTexts(View* v, const std::string& text, std::vector<View*>& out) {
    if (textOf(v) == text) out.push_back(v);
    for (const auto& s : v->subviews()) findTexts(s.get(), text, out);
}
}  // namespace

Window* keyWindow() { return Window::keyWindow(); }
View* rootView() { return Window::keyWindow(); }

View* findByTag(int tag, View* root) {
    root = root ? root : rootView();
    return root ? root->viewWithTag(tag) : nullptr;
}

// The first matching type decides. An empty field answers with its placeholder, so a search by
// placeholder finds the field only until something is typed. A segmented control with no selection
// (a negative index) gives "".
std::string textOf(const View* v) {
    if (!v) return {};
    if (auto* l = dynamic_cast<const Label*>(v)) return l->text();
    if (auto* b = dynamic_cast<const Button*>(v)) return b->currentTitle();
    if (auto* f = dynamic_cast<const TextField*>(v)) return f->text().empty() ? f->placeholder() : f->text();
    if (auto* t = dynamic_cast<const TextView*>(v)) return t->text();
    if (auto* a = dynamic_cast<const AlertView*>(v)) return a->title();
    if (auto* s = dynamic_cast<const SegmentedControl*>(v))
        return s->selectedSegmentIndex() >= 0 ? s->titleForSegmentAtIndex(s->selectedSegmentIndex()) : std::string();
    return {};
}

// Parents come before their children in the list, so of nested matches the outermost is returned.
View* findByText(const std::string& text, View* root) {
    auto all = findAllByText(text, root);
    return all.empty() ? nullptr : all.front();
}

std::vector<View*> findAllByText(const std::string& text, View* root) {
    std::vector<View*> out;
    root = root ? root : rootView();
    if (root) findTexts(root, text, out);
    return out;
}

std::vector<std::string> visibleTexts(View* root) {
    std::vector<std::string> out;
    root = root ? root : rootView();
    if (root) {
        // Layout comes before the walk, so that the texts are read from an up-to-date tree.
        root->layoutIfNeeded();
        collectTexts(root, out);
    }
    return out;
}

// True as soon as any part of the bounds meets the key window's bounds. Views lying on top and
// ancestors that clip are not taken into account.
bool isOnScreen(const View* v) {
    if (!v || hiddenChain(v)) return false;
    Window* w = v->window();
    if (!w || w != Window::keyWindow()) return false;
    return v->convertRectToView(v->bounds(), nullptr).intersects(w->bounds());
}

namespace {

// Tolerance in points for both tests below. In a window 320 wide, a control ending at 320.4 still
// counts as inside and one ending at 320.6 does not.
constexpr double kReachSlack = 0.5;

bool insideRect(const Rect& inner, const Rect& outer) {
    return inner.x() >= outer.x() - kReachSlack && inner.y() >= outer.y() - kReachSlack &&
           inner.maxX() <= outer.maxX() + kReachSlack && inner.maxY() <= outer.maxY() + kReachSlack;
}

// Rectangles that merely touch, or share no more than the slack, do not overlap: under a bar
// ending at y 64, a control starting at 63.5 is clear and one starting at 63 is covered.
bool overlapsRect(const Rect& a, const Rect& b) {
    return a.x() < b.maxX() - kReachSlack && b.x() < a.maxX() - kReachSlack && a.y() < b.maxY() - kReachSlack &&
           b.y() < a.maxY() - kReachSlack;
}

std::string describeRect(const Rect& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%g,%g %gx%g)", r.x(), r.y(), r.width(), r.height());
    return buf;
}

// Why a view (a control, or the scroll view holding one) is out of reach; "" when it is not.
std::string whyUnreachable(const View* v, const Window& window, const std::vector<const View*>& bars) {
    // Inside a scroll view: within its content, which it can scroll to.
    for (const View* a = v->superview(); a && a != &window; a = a->superview()) {
        // Only the nearest scroll view is handled here; those further out are reached by the
        // recursive call below.
        auto* scroll = dynamic_cast<const ScrollView*>(a);
        if (!scroll) continue;
        const Rect r = v->convertRectToView(v->bounds(), scroll);
        const EdgeInsets in = scroll->contentInset();
        const Size content = scroll->contentSize();
        // The area that scrolling can bring into view: the content widened by its insets, but at
        // least as large as the scroll view. With content 600 high, insets of 64 and 50 and a view
        // 480 high, it runs from -64 to 650 (714 high); with content 100 high it is 480 high and
        // ends at 416.
        const Rect reach(-in.left, -in.top,
                         std::max(content.width + in.left + in.right, scroll->bounds().width()),
                         std::max(content.height + in.top + in.bottom, scroll->bounds().height()));
        if (!insideRect(r, reach))
            return "at " + describeRect(r) + " past the content " + describeRect(reach) + " of its scroll view";
        // From here on the scroll view stands in for the control: the window and the bars are
        // tested against its frame, because the control's own place changes with scrolling.
        std::string outer = whyUnreachable(scroll, window, bars);
        return outer.empty() ? "" : "in a scroll view " + outer;
    }
    const Rect r = v->convertRectToView(v->bounds(), nullptr);
    if (!insideRect(r, window.bounds())) return "at " + describeRect(r) + " out of the window";
    for (const View* bar : bars) {
        const Rect b = bar->convertRectToView(bar->bounds(), nullptr);
        if (overlapsRect(r, b)) return "at " + describeRect(r) + " under the bar at " + describeRect(b);
    }
    return "";
}

// Clipped away whole by an ancestor that clips (a folded panel), short of the window.
bool clippedAway(const View* v) {
    // The loop ends before the topmost view, so the window's own edge is left to whyUnreachable.
    // Scroll views are passed over because what they clip can be scrolled into view. A control
    // that still shows by more than the slack in each clipping ancestor is not clipped away.
    const Rect r = v->convertRectToView(v->bounds(), nullptr);
    for (const View* a = v->superview(); a && a->superview(); a = a->superview()) {
        if (!a->clipsToBounds() || dynamic_cast<const ScrollView*>(a)) continue;
        if (!overlapsRect(r, a->convertRectToView(a->bounds(), nullptr))) return true;
    }
    return false;
}

void collectUnreachable(View* v, const Window& window, const std::vector<const View*>& bars,
                        std::vector<std::string>& out) {
    if (v->isHidden() || v->alpha() <= 0.001) return;
    // The whole subtree of a bar is skipped; its controls lie within the bar and would otherwise
    // be reported as covered by it.
    for (const View* bar : bars)
        if (v == bar) return;  // a bar's own controls
    if (auto* c = dynamic_cast<Control*>(v)) {
        const Rect r = c->convertRectToView(c->bounds(), nullptr);
        // A control at least as large as the window both ways is left out: in a 320x480 window,
        // one of 320x480 is skipped and one of 320x479 is checked.
        const bool catcher = r.width() >= window.bounds().width() && r.height() >= window.bounds().height();
        if (r.width() > 0 && r.height() > 0 && !catcher && !clippedAway(c)) {
            std::string why = whyUnreachable(c, window, bars);
            if (!why.empty()) {
                int status = 0;
                // The demangled name is allocated with malloc and belongs to the caller, so it is
                // copied into a string before being freed. On failure the pointer is null, the raw
                // type name is used, and free(nullptr) does nothing.
                char* demangled = abi::__cxa_demangle(typeid(*c).name(), nullptr, nullptr, &status);
                std::string name = demangled && status == 0 ? demangled : typeid(*c).name();
                std::free(demangled);
                std::string text = textOf(c);
                out.push_back(name + (text.empty() ? "" : " \"" + text + "\"") + " tag " + std::to_string(c->tag()) +
                              " " + why);
            }
        }
    }
    // Walks a copy of the child list, whose shared pointers keep the children alive and the loop
    // valid even if the view's own list changes meanwhile.
    for (const auto& s : std::vector<std::shared_ptr<View>>(v->subviews())) collectUnreachable(s.get(), window, bars, out);
}

}  // namespace

// The root may be the window itself, hence the cast when window() gives nothing. Without any
// window the list is empty, just as when every control can be reached. Frames are taken as they
// stand; no layout is run first.
std::vector<std::string> unreachableControls(View* root, const std::vector<const View*>& bars) {
    std::vector<std::string> out;
    root = root ? root : rootView();
    Window* window = root ? root->window() : nullptr;
    if (!window) window = dynamic_cast<Window*>(root);
    if (!window) return out;
    collectUnreachable(root, *window, bars, out);
    return out;
}

namespace {
// Set through TurnByTurn and read by pump().
bool gTurnByTurn = false;

// A photo picked in a picker is decoded aside: as a person does, the test
// waits for it (real time, 10 s at most) before anything else runs, unless
// it holds the decoder to see the meantime.
void waitForPicks() {
    if (ImagePickerController::picksDecoding() == 0) return;
    // A held decoder counts as done too; otherwise a picture it keeps back would cost the full ten
    // seconds.
    auto done = [] { return ImagePickerController::picksDecoding() == 0 || ImageDecoder::held() > 0; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) os::RunLoop::main().runUntil(done, 0.05);
}
}  // namespace

// The former value is kept and put back, so these objects can be nested: when an inner one ends,
// the mode stays on for the outer one.
TurnByTurn::TurnByTurn() : before_(gTurnByTurn) { gTurnByTurn = true; }
TurnByTurn::~TurnByTurn() { gTurnByTurn = before_; }

// Layout follows the loop's work, since that work may have changed the views. In turn-by-turn mode
// posted work may still be waiting when this returns.
void pump() {
    waitForPicks();
    if (gTurnByTurn) {
        turn();
        return;
    }
    os::RunLoop::main().drain();
    if (auto* w = keyWindow()) w->layoutIfNeeded();
}

// Passes on runTurn's answer; turnUntil takes true as the sign to go again without sleeping.
bool turn() {
    const bool more = os::RunLoop::main().runTurn();
    if (auto* w = keyWindow()) w->layoutIfNeeded();
    return more;
}

// The condition is tried before the first turn, so one that already holds runs nothing. The
// deadline is looked at only when a turn reports nothing more to do.
bool turnUntil(const std::function<bool()>& cond, double realSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    for (;;) {
        if (cond()) return true;
        if (turn()) continue;
        // Looked at again before the deadline and the sleep, because the turn just run may have
        // met the condition.
        if (cond()) return true;
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        os::RunLoop::main().waitForWork(std::min(0.05, left));
    }
}

// True means only that there was a window to touch, not that a view took the tap. No layout is run
// beforehand.
bool tapAt(Point p) {
    Window* w = keyWindow();
    if (!w) return false;
    w->touchBegan(p);
    w->touchEnded(p);
    pump();
    return true;
}

bool tap(View* v) { return v && tap(v, {v->bounds().midX(), v->bounds().midY()}); }

// Whether the tap lands is worked out before the touches are sent, since handling them may move or
// remove the view; v is not used afterwards. The touches go out even when something covers the
// view, so the covering view gets them and the result is false.
bool tap(View* v, Point local) {
    Window* w = keyWindow();
    if (!v || !w) return false;
    w->layoutIfNeeded();
    Point p = centreInWindow(v, local);
    View* hit = w->hitTest(p, nullptr);
    // A finger on the keyboard presses its key, whatever lies under it.
    bool landed = hit && hit->isDescendantOfView(v) && !(w->isKeyWindow() && Keyboard::shared().covers(p));
    w->touchBegan(p);
    w->touchEnded(p);
    pump();
    return landed;
}

// The moves are evenly spaced and the last one is on the end point: from y 100 to y 40 in 6 steps
// the finger passes 90, 80, 70, 60, 50 and 40. A step count below 1 is taken as 1.
void dragInWindow(Point from, Point to, int steps) {
    Window* w = keyWindow();
    if (!w) return;
    steps = std::max(1, steps);
    w->touchBegan(from);
    for (int i = 1; i <= steps; ++i) {
        double t = double(i) / steps;
        w->touchMoved({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    w->touchEnded(to);
    pump();
}

void drag(View* v, Point from, Point to, int steps) {
    if (!v) return;
    if (auto* w = keyWindow()) w->layoutIfNeeded();
    // Both ends are turned into window points before the first touch, so the path stays fixed even
    // if the view moves under the finger.
    dragInWindow(centreInWindow(v, from), centreInWindow(v, to), steps);
}

// The finger is lifted 60 points further below the bottom edge than the touch slop, so the release
// falls outside the control.
void touchAndLeave(View* v) {
    if (!v) return;
    Rect b = v->bounds();
    drag(v, {b.midX(), b.midY()}, {b.midX(), b.maxY() + Control::kTouchSlop + 60}, 6);
}

// The fingers lie level, half the distance to each side of c. From 60 to 120 in 3 steps they are
// 80, 100 and 120 apart. Each pair is converted through the view's geometry at that moment, which
// the pinch itself may be changing.
void pinch(View* v, Point c, double from, double to, int steps) {
    Window* w = keyWindow();
    if (!v || !w) return;
    w->layoutIfNeeded();
    auto fingers = [&](double d) {
        return std::vector<Point>{centreInWindow(v, {c.x - d / 2, c.y}), centreInWindow(v, {c.x + d / 2, c.y})};
    };
    steps = std::max(1, steps);
    w->fingersDown(fingers(from));
    for (int i = 1; i <= steps; ++i) w->fingersMoved(fingers(from + (to - from) * i / steps));
    w->fingersUp(fingers(to));
    pump();
}

// Editing is checked again after the tap, because a tap can land without the field starting to
// edit. Text goes in one code point at a time, and a newline presses Return instead of being
// inserted.
bool typeText(TextField* field, const std::string& text) {
    if (!field) return false;
    if (!field->isEditing() && !tap(field)) return false;
    if (!field->isEditing()) return false;
    for (const auto& cp : Utf8::codePoints(text)) {
        if (cp == "\n") field->returnKey();
        else field->insertText(cp);
    }
    pump();
    return true;
}

// Here the tap's own result is ignored and only whether editing began counts. Newlines are
// inserted as text, unlike in a field.
bool typeText(TextView* view, const std::string& text) {
    if (!view) return false;
    if (!view->isEditing()) tap(view);
    if (!view->isEditing()) return false;
    for (const auto& cp : Utf8::codePoints(text)) view->insertText(cp);
    pump();
    return true;
}

// Keys go where the window sends them (never behind a modal box).
void commitText(const std::string& text) {
    // The whole string arrives in one insertion, unlike in typeText. With no key responder the
    // text is dropped.
    if (auto* r = Window::keyResponder()) r->insertText(text);
    pump();
}

// The responder is asked for anew at each press, since a deletion may change it. Posted work runs
// only after the last press.
void pressBackspace(int times) {
    for (int i = 0; i < times; ++i)
        if (auto* r = Window::keyResponder()) r->deleteBackward();
    pump();
}

void pressReturn() {
    if (auto* r = Window::keyResponder()) r->returnKey();
    pump();
}

// The row is scrolled to and the loop pumped before its cell and position are looked up, so both
// reflect the new offset. True means the touch was sent, not that the row reacted to it.
bool selectRow(TableView* table, const IndexPath& ip) {
    if (!table || ip.row < 0 || ip.row >= table->numberOfRowsInSection(ip.section)) return false;
    table->scrollToRowAtIndexPath(ip, TableView::ScrollPosition::None, false);
    pump();
    TableViewCell* cell = table->cellForRowAtIndexPath(ip);
    if (!cell) return false;
    // A free spot of the row: its left edge, where screens seldom put buttons.
    Rect r = table->rectForRowAtIndexPath(ip);
    Point local{r.x() + 4, r.midY()};
    Point p = table->convertPointToView(local, nullptr);
    Window* w = keyWindow();
    w->touchBegan(p);
    w->touchEnded(p);
    pump();
    return true;
}

// A position is a row of section 0; selectRow turns down one that is out of range.
bool pickEntry(MultiSelectPickerView* picker, int position) {
    return picker && selectRow(picker->tableView(), {0, position});
}

bool pickEntry(MultiSelectPickerView* picker, const std::string& entry) {
    if (!picker) return false;
    const auto& all = picker->entries();
    // Of equal entries the first is picked; a later one can be reached only by its position.
    auto it = std::find(all.begin(), all.end(), entry);
    return it != all.end() && pickEntry(picker, static_cast<int>(it - all.begin()));
}

bool confirmPicker(MultiSelectPickerView* picker) { return picker && tap(picker->confirmButton()); }

bool cancelPicker(MultiSelectPickerView* picker) { return picker && tap(picker->cancelButton()); }

// The finger starts 20 points inside the row's right edge and goes 120 points left in 6 moves of
// 20.
Button* swipeToDelete(TableView* table, const IndexPath& ip) {
    if (!table) return nullptr;
    table->scrollToRowAtIndexPath(ip, TableView::ScrollPosition::None, false);
    TableViewCell* cell = table->cellForRowAtIndexPath(ip);
    if (!cell) return nullptr;
    Rect r = table->rectForRowAtIndexPath(ip);
    Point from = table->convertPointToView({r.maxX() - 20, r.midY()}, nullptr);
    dragInWindow(from, {from.x - 120, from.y}, 6);
    // The cell is looked up again because the drag pumps the loop, which may have changed the
    // table's cells. A delete button counts only once it has been put into a view.
    cell = table->cellForRowAtIndexPath(ip);
    return cell && cell->deleteButton() && cell->deleteButton()->superview() ? cell->deleteButton() : nullptr;
}

// A positive dy moves the finger up and so shows later content: 100 is ten moves of 10 points
// upwards. The path is in window coordinates, from the middle of the scroll view.
void scrollBy(ScrollView* sv, double dy) {
    if (!sv) return;
    Rect b = sv->bounds();
    Point c{b.midX(), b.midY()};
    Point from = sv->convertPointToView(c, nullptr);
    Window* w = keyWindow();
    if (!w) return;
    // Straight to the scroll view, whatever lies on top of its content.
    Touch t(w, sv, from, os::RunLoop::main().now());
    // The event points at this one touch, which moveTo changes in place for every phase, so the
    // touch has to outlive the event.
    Event e({&t});
    sv->touchesBegan({&t}, &e);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        t.moveTo({from.x, from.y - dy * i / steps}, os::RunLoop::main().now(), Touch::Phase::Moved);
        sv->touchesMoved({&t}, &e);
    }
    t.moveTo({from.x, from.y - dy}, os::RunLoop::main().now(), Touch::Phase::Ended);
    sv->touchesEnded({&t}, &e);
    pump();
}

// The host is never opened, so no desktop window is made and only its wheel handling is used. The
// sign is turned round: 2 notches become dy -2, which scrolls two lines towards later content, or
// turns a picker two rows on.
void wheelAt(Point p, double notches) {
    Window* w = keyWindow();
    if (!w) return;
    WindowHost host(*w);
    host.wheel(p, 0, -notches, false);
    pump();
    // Moves the clock just past the settle time, so that what the scroll view times by it is due
    // before this returns.
    advance(ScrollView::kWheelSettle + 0.05);
}

void pullHeader(ScrollView* sv) {
    if (!sv) return;
    double dy = (RefreshView::kHeight + 30) * 2 + 10;  // a bounce moves half the distance
    // The way back to the top is added in full, since only the part beyond it is halved. Were
    // kHeight 60, dy would be 190: from 200 points below the top the drag is 390, of which 190 go
    // past the top and show as 95.
    scrollBy(sv, -dy - (sv->contentOffset().y - sv->minimumContentOffset().y));
}

// Two drags: the first brings the content to its end, so the second is spent wholly on pulling
// past it. Content already at its end skips the first.
void pullFooter(ScrollView* sv) {
    if (!sv) return;
    double toEnd = sv->maximumContentOffset().y - sv->contentOffset().y;
    if (toEnd > 0) scrollBy(sv, toEnd);
    scrollBy(sv, (RefreshView::kHeight + 30) * 2 + 10);
}

// Later subviews lie on top, so walking backwards finds the topmost alert. Only direct children of
// the window are looked at.
AlertView* visibleAlert() {
    Window* w = keyWindow();
    if (!w) return nullptr;
    for (auto it = w->subviews().rbegin(); it != w->subviews().rend(); ++it)
        if (auto* a = dynamic_cast<AlertView*>(it->get())) return a;
    return nullptr;
}

ActionSheet* visibleActionSheet() {
    Window* w = keyWindow();
    if (!w) return nullptr;
    for (auto it = w->subviews().rbegin(); it != w->subviews().rend(); ++it)
        if (auto* a = dynamic_cast<ActionSheet*>(it->get())) return a;
    return nullptr;
}

// The title must match exactly. The loop is left with the first match's tap, as that tap may take
// the alert and its buttons away. False also when the button was found but something covered it.
bool tapAlertButton(const std::string& title) {
    AlertView* a = visibleAlert();
    if (!a) return false;
    for (auto* b : findAllByClass<Button>(a))
        if (b->currentTitle() == title) return tap(b);
    return false;
}

bool tapActionSheetButton(const std::string& title) {
    ActionSheet* a = visibleActionSheet();
    if (!a) return false;
    for (auto* b : findAllByClass<Button>(a))
        if (b->currentTitle() == title) return tap(b);
    return false;
}

// A toast is known by its accessibility identifier, and the topmost one not hidden is read. Its
// texts are joined without a separator: "Saved" and "Undo" give "SavedUndo".
std::string toastText() {
    Window* w = keyWindow();
    if (!w) return {};
    std::string out;
    for (auto it = w->subviews().rbegin(); it != w->subviews().rend(); ++it) {
        View* v = it->get();
        if (v->accessibilityIdentifier() != "toast" || v->isHidden()) continue;
        for (auto& t : visibleTexts(v)) out += t;
        return out;
    }
    return out;
}

// Title and text on a line each, even if one is empty, then a third line only when more notices
// are counted.
std::string bannerText() {
    Window* w = keyWindow();
    auto* banner = w ? NotificationBanner::shownIn(*w) : nullptr;
    if (!banner) return {};
    std::string text = banner->title() + "\n" + banner->text();
    if (banner->moreCount()) text += "\n" + banner->moreLine();
    return text;
}

bool tapBanner() {
    Window* w = keyWindow();
    auto* banner = w ? NotificationBanner::shownIn(*w) : nullptr;
    return banner && tap(banner);
}

// A presented controller comes first because it lies over the one presenting it; then the top of a
// navigation stack, then the selected tab. Tabs holding a navigation stack with a detail screen on
// top give that detail screen. A container with nothing inside is returned itself.
ViewController* topViewController(Window* w) {
    w = w ? w : keyWindow();
    if (!w || !w->rootViewController()) return nullptr;
    ViewController* vc = w->rootViewController().get();
    for (;;) {
        if (vc->presentedViewController()) vc = vc->presentedViewController();
        else if (auto* nav = dynamic_cast<NavigationController*>(vc); nav && nav->topViewController())
            vc = nav->topViewController();
        else if (auto* tab = dynamic_cast<TabBarController*>(vc); tab && tab->selectedViewController())
            vc = tab->selectedViewController();
        else
            return vc;
    }
}

// Goes in steps of at most 0.05 s with a layout after each: 0.12 is run as 0.05, 0.05 and 0.02.
// The 1e-9 keeps rounding in the sum from adding a tiny extra step.
void advance(double seconds) {
    waitForPicks();
    auto& loop = os::RunLoop::main();
    const double step = 0.05;
    double done = 0;
    while (done + 1e-9 < seconds) {
        double d = std::min(step, seconds - done);
        loop.advance(d);
        done += d;
        if (auto* w = keyWindow()) w->layoutIfNeeded();
    }
    pump();
}

// The condition is looked at once at least, even with no time allowed. Waiting in slices of 0.05 s
// or less brings the loop back to pump() regularly.
bool pumpUntil(const std::function<bool()>& cond, double realSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    for (;;) {
        pump();
        if (cond()) return true;
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        // Waits at most what is left: a short pump stays short.
        os::RunLoop::main().runUntil([&] {
            // Layout comes before each look, since the condition may depend on frames or on views
            // that layout changes.
            if (auto* w = keyWindow()) w->layoutIfNeeded();
            return cond();
        }, std::min(0.05, left));
    }
}

bool settleReplies(double realSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    // A picture a reply brought is settled once decoded and shown.
    // A reply read off the loop is settled once handed back.
    auto idle = [] {
        return os::HttpConnection::transfersRunning() == 0 && ImageDecoder::pending() == 0 &&
               os::OffLoop::pending() == 0;
    };
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        // Once time is up this still takes one last look with a limit of 0.
        pumpUntil(idle, std::max(left, 0.0));
        pump();  // the completion of the last transfer may have come after the check
        // Checked again after the pump, because a completion that ran there may have started
        // another transfer or decoding.
        if (idle()) return true;
        if (left <= 0) return false;
    }
}

bool advanceUntil(const std::function<bool()>& cond, double loopSeconds, double step) {
    double done = 0;
    pump();
    while (!cond()) {
        if (done >= loopSeconds) return false;
        advance(step);
        done += step;
    }
    return true;
}

// A directory passed in wins over ZQ_SHOTS_DIR, and an unset or empty variable falls back to
// "shots". Returns the path written, or "" when nothing was.
std::string writeShot(View& view, const std::string& name, double scale, const std::string& dir) {
    std::string d = dir;
    if (d.empty()) {
        const char* env = std::getenv("ZQ_SHOTS_DIR");
        d = env && *env ? env : "shots";
    }
    std::string path = (std::filesystem::path(d) / (name + ".png")).string();
    // A picture drawn with stand-in faces differs from machine to machine.
    static const std::vector<std::string> missing = Font::missingFaces();
    // The list is made once, at the first call, and kept for the process; while it has entries
    // every call names them and writes no picture.
    if (!missing.empty()) {
        for (const auto& face : missing)
            std::fprintf(stderr, "writeShot: font face \"%s\" is not installed (run scripts/setup)\n", face.c_str());
        return {};
    }
    return Snapshot::writePng(view, path, scale) ? path : std::string();
}

}  // namespace ui::testing
