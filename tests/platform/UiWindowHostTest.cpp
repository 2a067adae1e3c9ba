#include "os/RunLoop.h"
#include "testsupport/Paths.h"
#include "testsupport/PinchView.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/DatePicker.h"
#include "ui/Keyboard.h"
#include "ui/PickerView.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TableViewDataSource.h"
#include "ui/TableViewDelegate.h"
#include "ui/TextField.h"
#include "ui/WindowHost.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include "testsupport/VirtualDisplay.h"

namespace {

using namespace ui;

void push(Uint32 type, int x, int y) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

TEST(UiWindowHostTest, MouseTapsAndTypedTextReachTheScreen) {
    testsupport::VirtualDisplay xserver;
    if (!xserver.start()) GTEST_SKIP() << "no Xvfb here";
    ui::testing::TestWindow w;
    auto button = std::make_shared<Button>(Rect(20, 20, 100, 40), Button::Type::RoundedRect);
    button->setTitle("登录");
    int taps = 0;
    button->addTarget(nullptr, [&](Control*) { ++taps; }, ControlEvent::TouchUpInside);
    w->addSubview(button);
    auto field = std::make_shared<TextField>(Rect(20, 80, 200, 30));
    field->setBorderStyle(TextField::BorderStyle::RoundedRect);
    w->addSubview(field);

    WindowHost host(w.window());
    ASSERT_TRUE(host.open("test"));
    // Mouse in pixels of the 2× window.
    push(SDL_MOUSEBUTTONDOWN, 140, 80);
    push(SDL_MOUSEBUTTONUP, 140, 80);
    ASSERT_TRUE(host.step(0.1));
    EXPECT_EQ(taps, 1);

    push(SDL_MOUSEBUTTONDOWN, 100, 190);
    push(SDL_MOUSEBUTTONUP, 100, 190);
    host.step(0.1);
    ASSERT_TRUE(field->isEditing());
    SDL_Event text;
    std::memset(&text, 0, sizeof text);
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "消防");
    SDL_PushEvent(&text);
    host.step(0.1);
    EXPECT_EQ(field->text(), "消防");
    // A click on the keyboard's bottom row stays on the keyboard; Escape puts it away.
    push(SDL_MOUSEBUTTONDOWN, 40, 950);
    push(SDL_MOUSEBUTTONUP, 40, 950);
    host.step(0.1);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(field->isEditing());
    SDL_Event key;
    std::memset(&key, 0, sizeof key);
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&key);
    host.step(0.1);
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(Keyboard::shared().isVisible());

    auto dir = std::filesystem::temp_directory_path() / ("ui-host-" + std::to_string(::getpid()));
    host.setShotsDirectory(dir.string());
    std::string path = host.writeShot();
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove_all(dir);
}

// Backspace, Return and Escape from the desktop's keyboard reach no field
// behind an alert (the field here refuses to end its editing, so it stays
// the first responder under the alert).
TEST(UiWindowHostTest, KeysBehindAModalAlertReachNoField) {
    testsupport::VirtualDisplay xserver;
    if (!xserver.start()) GTEST_SKIP() << "no Xvfb here";
    struct Keeper : TextFieldDelegate {
        int returns = 0;
        bool textFieldShouldEndEditing(TextField*) override { return false; }
        bool textFieldShouldReturn(TextField*) override { return ++returns, true; }
    } keeper;
    ui::testing::TestWindow w;
    auto field = std::make_shared<TextField>(Rect(20, 80, 200, 30));
    field->setDelegate(&keeper);
    w->addSubview(field);
    WindowHost host(w.window());
    ASSERT_TRUE(host.open("test"));
    ASSERT_TRUE(ui::testing::typeText(field.get(), "note"));
    auto alert = std::make_shared<AlertView>("温馨提示", "确定提交？", nullptr, "取消", std::vector<std::string>{});
    alert->show();
    host.step(0.1);
    ASSERT_TRUE(field->isEditing());
    for (SDL_Keycode sym : {SDLK_BACKSPACE, SDLK_RETURN, SDLK_KP_ENTER, SDLK_ESCAPE}) {
        SDL_Event key;
        std::memset(&key, 0, sizeof key);
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = sym;
        SDL_PushEvent(&key);
        host.step(0.1);
    }
    EXPECT_EQ(field->text(), "note");
    EXPECT_EQ(keeper.returns, 0);
    alert->dismissWithClickedButtonIndex(0, false);
}

// Counts its drawings.
struct Counted : View {
    using View::View;
    int draws = 0;
    void drawRect(GraphicsContext&, const Rect&) override { ++draws; }
};

// Turns until the host has drawn what opening it asked for (three turns in
// a row without drawing; the desktop may show the window more than once).
void settle(WindowHost& host) {
    for (int i = 0, still = 0; i < 100 && still < 3; ++i) {
        auto before = host.drawCount();
        host.step(0.05);
        still = host.drawCount() == before ? still + 1 : 0;
    }
}

TEST(UiWindowHostTest, AnIdleWindowIsNotDrawnAgainWhatChangesOrMovesIs) {
    testsupport::VirtualDisplay xserver;
    if (!xserver.start()) GTEST_SKIP() << "no Xvfb here";
    ui::testing::TestWindow w;
    auto view = std::make_shared<Counted>(Rect(20, 20, 100, 40));
    view->setBackgroundColor(Color::redColor());
    w->addSubview(view);
    WindowHost host(w.window());
    ASSERT_TRUE(host.open("test"));
    settle(host);
    // Drawings since a mark, less those the desktop asked for (another
    // program's window that uncovered this one).
    struct Mark {
        std::uint64_t draws, exposures;
    };
    auto mark = [&] { return Mark{host.drawCount(), host.exposureCount()}; };
    auto drewOnce = [&](Mark m) -> ::testing::AssertionResult {
        auto d = host.drawCount() - m.draws, e = host.exposureCount() - m.exposures;
        if (d >= 1 && d <= 1 + e) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << d << " drawings, " << e << " exposures";
    };
    auto drewNothing = [&](Mark m) { return host.drawCount() - m.draws <= host.exposureCount() - m.exposures; };

    Mark m = mark();
    for (int i = 0; i < 5; ++i) host.step(0.05);
    EXPECT_TRUE(drewNothing(m)) << "nothing changed";
    EXPECT_EQ(view->draws, static_cast<int>(host.drawCount()));

    // A view marked for display.
    m = mark();
    view->setNeedsDisplay();
    host.step(0.05);
    EXPECT_TRUE(drewOnce(m));

    // Work posted from another thread ends a long wait at once, and is drawn.
    auto& loop = os::RunLoop::main();
    bool ran = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loop.post([&] { ran = true; });
    });
    m = mark();
    auto t0 = std::chrono::steady_clock::now();
    // (A change within a frame of the last drawing is drawn a turn later.)
    for (int i = 0; i < 10 && host.drawCount() == m.draws; ++i) host.step(30);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    poster.join();
    EXPECT_TRUE(ran);
    EXPECT_LT(waited, 10);
    EXPECT_TRUE(drewOnce(m));

    // A redraw asked for from another thread (what a GL view's picture does).
    std::thread presenter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Window::requestRedraw();
    });
    m = mark();
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 10 && host.drawCount() == m.draws; ++i) host.step(30);
    waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    presenter.join();
    EXPECT_TRUE(drewOnce(m));
    EXPECT_LT(waited, 10);

    // An animation is drawn as it moves, at no more than the frame rate, and
    // its end once more; then the window rests again.
    View::animate(0.3, [&] { view->setAlpha(0.2); });
    const auto beforeAnimation = host.drawCount();
    t0 = std::chrono::steady_clock::now();
    double elapsed = 0;
    while ((elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()) < 0.6)
        host.step(0.6 - elapsed);
    const auto frames = host.drawCount() - beforeAnimation;
    EXPECT_GE(frames, 3u);
    EXPECT_LE(frames, static_cast<std::uint64_t>(elapsed / WindowHost::kFrameInterval) + 2);
    m = mark();
    for (int i = 0; i < 3; ++i) host.step(0.05);
    EXPECT_TRUE(drewNothing(m));
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0.2);
}

// Work that never ends (a task that posts itself again, as a reader
// refilling the queue does, and another thread posting beside it): each
// turn of the host still reads the mouse, runs a slice of the work and
// draws; the work goes on, in order, between the turns.
TEST(UiWindowHostTest, WorkPostedWithoutEndLeavesInputAndDrawingTheirTurn) {
    testsupport::VirtualDisplay xserver;
    if (!xserver.start()) GTEST_SKIP() << "no Xvfb here";
    ui::testing::TestWindow w;
    auto button = std::make_shared<Button>(Rect(20, 20, 100, 40), Button::Type::RoundedRect);
    int taps = 0;
    button->addTarget(nullptr, [&](Control*) { ++taps; }, ControlEvent::TouchUpInside);
    w->addSubview(button);
    auto view = std::make_shared<Counted>(Rect(20, 80, 100, 40));
    w->addSubview(view);
    WindowHost host(w.window());
    ASSERT_TRUE(host.open("test"));
    settle(host);

    auto& loop = os::RunLoop::main();
    bool spinning = true;
    long spins = 0;
    std::function<void()> spin = [&] {
        ++spins;
        if (spinning) loop.post(spin);
    };
    loop.post(spin);
    std::atomic<bool> stop{false};
    std::atomic<long> posted{0}, ran{0};
    bool inOrder = true;
    std::thread poster([&] {
        for (long i = 0; !stop; ++i) {
            while (i - ran >= 1000 && !stop) std::this_thread::yield();  // at most a thousand waiting
            loop.post([&, i] {
                inOrder = inOrder && i == ran;
                ++ran;
            });
            ++posted;
        }
    });
    for (int round = 1; round <= 5; ++round) {
        const long before = spins;
        push(SDL_MOUSEBUTTONDOWN, 140, 80);
        push(SDL_MOUSEBUTTONUP, 140, 80);
        ASSERT_TRUE(host.step(0));
        EXPECT_EQ(taps, round);
        EXPECT_GT(spins, before);
        // Drawn within a frame's time, however many turns that takes.
        const auto draws = host.drawCount();
        view->setNeedsDisplay();
        for (int i = 0; i < 1000000 && host.drawCount() == draws; ++i) host.step(0.05);
        EXPECT_GT(host.drawCount(), draws);
    }
    spinning = false;
    stop = true;
    poster.join();
    loop.drain();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ran, posted);
}

struct Rows : TableViewDataSource, TableViewDelegate {
    int count = 30;
    int selections = 0;
    int linkTaps = 0;
    int numberOfRowsInSection(TableView*, int) override { return count; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView*, const IndexPath&) override {
        // Each row carries a link-like button over its right half.
        auto cell = std::make_shared<TableViewCell>();
        auto link = std::make_shared<Button>(Rect(160, 0, 160, 40), Button::Type::Custom);
        link->addTarget(nullptr, [this](Control*) { ++linkTaps; }, ControlEvent::TouchUpInside);
        cell->contentView().addSubview(link);
        return cell;
    }
    void didSelectRowAtIndexPath(TableView*, const IndexPath&) override { ++selections; }
    // A list of these rows, 40 points each, in the window.
    std::shared_ptr<TableView> listIn(Window& window, double height) {
        auto table = std::make_shared<TableView>(Rect(0, 0, 320, height));
        table->setRowHeight(40);
        table->setDataSource(this);
        table->setDelegate(this);
        window.addSubview(table);
        table->reloadData();
        return table;
    }
};

// A drop-down's face: opens on any touch that ends on it.
struct DropDown : Control {
    using Control::Control;
    int opened = 0;
    void touchesEnded(const TouchSet& touches, Event* event) override {
        ++opened;
        Control::touchesEnded(touches, event);
    }
};

// Needs no display: the wheel's notches come in at the host's wheel().
TEST(UiWindowHostTest, TheWheelScrollsTheScrollViewUnderThePointerByALineANotchTouchingNothing) {
    ui::testing::TestWindow w;
    Rows rows;
    auto table = rows.listIn(w.window(), 400);
    auto zoomable = std::make_shared<testsupport::PinchView>(Rect(0, 400, 320, 80));
    w->addSubview(zoomable);
    // A form in a scroll view with a drop-down on it.
    auto form = std::make_shared<ScrollView>(Rect(0, 400, 160, 80));
    form->setContentSize({160, 300});
    auto box = std::make_shared<DropDown>(Rect(10, 10, 140, 30));
    form->addSubview(box);
    w->addSubview(form);
    WindowHost host(w.window());
    const double line = WindowHost::wheelStep();
    EXPECT_GT(line, 14);  // a line of text, not a few pixels
    EXPECT_LT(line, 30);

    host.wheel({80, 100}, 0, -1, false);  // a notch down over the row's free left half
    EXPECT_DOUBLE_EQ(table->contentOffset().y, line);
    host.wheel({240, 100}, 0, -2, false);  // over a row's link
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 3 * line);
    host.wheel({240, 100}, 0, 1, false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 2 * line);
    os::RunLoop::main().advance(1);
    EXPECT_FALSE(table->isDragging());
    EXPECT_EQ(rows.selections, 0);  // no row was opened
    EXPECT_EQ(rows.linkTaps, 0);    // no link followed
    EXPECT_TRUE(zoomable->distances.empty());

    // Over the drop-down the form scrolls; the drop-down stays shut.
    host.wheel({40, 420}, 0, -1, false);
    EXPECT_DOUBLE_EQ(form->contentOffset().y, line);
    os::RunLoop::main().advance(1);
    EXPECT_EQ(box->opened, 0);

    // Ctrl + wheel: two fingers around the pointer, spread up and pinched down.
    host.wheel({240, 440}, 0, 1, true);
    ASSERT_EQ(zoomable->distances.size(), 1u);
    EXPECT_GT(zoomable->distances.back(), 60);
    host.wheel({240, 440}, 0, -1, true);
    EXPECT_LT(zoomable->distances.back(), 60);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 2 * line);
    // Over a list, which does not zoom, the pinch opens nothing either.
    host.wheel({80, 100}, 0, 1, true);
    os::RunLoop::main().advance(1);
    EXPECT_EQ(rows.selections, 0);
    // A tap still opens a row.
    w->touchBegan({80, 100});
    w->touchEnded({80, 100});
    os::RunLoop::main().advance(1);
    EXPECT_EQ(rows.selections, 1);
}

TEST(UiWindowHostTest, TheWheelAtTheEndOfAListLoadsTheNextPageAsAPullUpDoes) {
    ui::testing::TestWindow w;
    Rows rows;
    rows.count = 12;
    auto table = rows.listIn(w.window(), 400);
    auto footer = RefreshFooterView::create();
    footer->setScrollView(table.get());
    int loads = 0;
    footer->beginRefreshingCallback = [&](RefreshView*) { ++loads; };
    auto header = RefreshHeaderView::create();
    header->setScrollView(table.get());
    int reloads = 0;
    header->beginRefreshingCallback = [&](RefreshView*) { ++reloads; };
    WindowHost host(w.window());
    namespace t = ui::testing;
    t::pump();

    // Down to the end: 80 points in four notches, nothing loads yet.
    for (int i = 0; i < 4; ++i) host.wheel({80, 200}, 0, -1, false);
    t::advance(1);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->maximumContentOffset().y);
    EXPECT_EQ(loads, 0);
    // Further down, past the footer's height: the next page is asked for once.
    int notches = static_cast<int>(RefreshView::kHeight / WindowHost::wheelStep()) + 2;
    for (int i = 0; i < notches; ++i) host.wheel({80, 200}, 0, -1, false);
    EXPECT_EQ(loads, 0);  // still turning
    t::advance(ScrollView::kWheelSettle + 0.1);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(footer->isRefreshing());
    footer->endRefreshing();  // no new rows: the footer says so, then goes
    t::advance(0.5);
    EXPECT_EQ(footer->text(), RefreshView::kNoMoreText);
    // In view at the list's end, under the last row.
    EXPECT_LE(footer->convertRectToView(footer->bounds(), nullptr).maxY(), 400 + 0.5);
    t::writeShot(w.window(), "ui_footer_no_more_rows", 2.0, testsupport::shotsDir());
    t::advance(RefreshView::kNoMoreSeconds);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->maximumContentOffset().y);

    // Back to the top and past it: the header's reload, as a pull down.
    t::wheelAt({80, 200}, -30);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(rows.selections, 0);
}

// A notch is a notch, however slowly it comes: single notches with the list
// sprung back between them load the next page (or reload at the top) after
// as many notches as quick ones need.
TEST(UiWindowHostTest, SlowSingleNotchesAtAListsEndLoadAndReloadAsQuickOnesDo) {
    ui::testing::TestWindow w;
    Rows rows;
    rows.count = 12;
    auto table = rows.listIn(w.window(), 400);
    auto footer = RefreshFooterView::create();
    footer->setScrollView(table.get());
    int loads = 0;
    footer->beginRefreshingCallback = [&](RefreshView*) { ++loads; };
    auto header = RefreshHeaderView::create();
    header->setScrollView(table.get());
    int reloads = 0;
    header->beginRefreshingCallback = [&](RefreshView*) { ++reloads; };
    WindowHost host(w.window());
    namespace t = ui::testing;
    t::pump();
    const double line = WindowHost::wheelStep();
    const int needed = static_cast<int>(RefreshView::kHeight / line) + 1;  // notches past the end that arm it
    auto slowNotch = [&](double dy) {
        host.wheel({80, 200}, 0, dy, false);
        t::advance(ScrollView::kWheelSettle + 0.5);  // settled and sprung back
    };
    // Two notches short of the end, then to it.
    auto twoShortOf = [&](double end, double dir) { table->setContentOffset({0, end - dir * 2 * line}); };
    twoShortOf(table->maximumContentOffset().y, 1);
    slowNotch(-1);
    slowNotch(-1);
    ASSERT_DOUBLE_EQ(table->contentOffset().y, table->maximumContentOffset().y);
    for (int i = 0; i < needed - 1; ++i) slowNotch(-1);
    EXPECT_EQ(loads, 0);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->maximumContentOffset().y);  // sprung back each time
    slowNotch(-1);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(footer->isRefreshing());
    rows.count = 20;  // the page brought rows
    footer->endRefreshing();
    table->reloadData();
    t::advance(0.1);
    EXPECT_NE(footer->text(), RefreshView::kNoMoreText);
    t::advance(1);
    // A pull that started a load is spent: the next slow notches start anew.
    twoShortOf(table->maximumContentOffset().y, 1);
    slowNotch(-1);
    slowNotch(-1);
    for (int i = 0; i < needed - 1; ++i) slowNotch(-1);
    EXPECT_EQ(loads, 1);
    // A notch back up breaks the pull.
    slowNotch(1);
    slowNotch(-1);
    slowNotch(-1);
    EXPECT_EQ(loads, 1);

    // At the top, slow notches up reload.
    twoShortOf(table->minimumContentOffset().y, -1);
    slowNotch(1);
    slowNotch(1);
    for (int i = 0; i < needed - 1; ++i) slowNotch(1);
    EXPECT_EQ(reloads, 0);
    slowNotch(1);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(rows.selections, 0);
}

// Over a date picker or a row picker the wheel turns the wheel under the
// pointer a row a notch, as a person's change.
TEST(UiWindowHostTest, TheWheelTurnsTheDateAndRowPickersARowANotch) {
    ui::testing::TestWindow w;
    auto picker = std::make_shared<DatePicker>(Rect(0, 0, 320, 216));
    picker->setDatePickerMode(DatePicker::Mode::Time);
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 12;
    tm.tm_hour = 10;
    tm.tm_min = 5;
    tm.tm_isdst = -1;
    picker->setDate(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
    int changes = 0;
    picker->addTarget(nullptr, [&](Control*) { ++changes; }, ControlEvent::ValueChanged);
    w->addSubview(picker);
    struct Source : PickerViewDataSource, PickerViewDelegate {
        std::vector<int> picked;
        int numberOfComponentsInPickerView(PickerView*) override { return 1; }
        int numberOfRowsInComponent(PickerView*, int) override { return 5; }
        std::string titleForRow(PickerView*, int row, int) override { return std::to_string(row); }
        void didSelectRow(PickerView*, int row, int) override { picked.push_back(row); }
    } source;
    auto rowsPicker = std::make_shared<PickerView>(Rect(0, 240, 320, 216));
    rowsPicker->setDataSource(&source);
    rowsPicker->setDelegate(&source);
    w->addSubview(rowsPicker);
    WindowHost host(w.window());

    host.wheel({240, 108}, 0, -1, false);  // a notch down over the minutes: the next minute
    EXPECT_EQ(picker->selectedTexts(), (std::vector<std::string>{"10", "06"}));
    host.wheel({80, 108}, 0, 2, false);  // two up over the hours
    EXPECT_EQ(picker->selectedTexts(), (std::vector<std::string>{"08", "06"}));
    EXPECT_EQ(changes, 2);

    for (int i = 0; i < 3; ++i) host.wheel({160, 348}, 0, -1, false);
    EXPECT_EQ(rowsPicker->selectedRowInComponent(0), 3);
    host.wheel({160, 348}, 0, -4, false);  // no further than the last row
    EXPECT_EQ(rowsPicker->selectedRowInComponent(0), 4);
    host.wheel({160, 348}, 0, -1, false);  // already there: nothing to tell
    EXPECT_EQ(source.picked, (std::vector<int>{1, 2, 3, 4}));
}

TEST(UiWindowHostTest, TheWheelOverTheKeyboardOrOutsideAnyScrollViewMovesNothing) {
    ui::testing::TestWindow w;
    Rows rows;
    auto table = rows.listIn(w.window(), 480);
    auto field = std::make_shared<TextField>(Rect(0, 0, 320, 30));
    w->addSubview(field);
    auto plain = std::make_shared<View>(Rect(0, 30, 320, 40));  // lies over the list's top
    w->addSubview(plain);
    WindowHost host(w.window());
    ASSERT_TRUE(ui::testing::tap(field.get()));
    ASSERT_TRUE(Keyboard::shared().isVisible());
    host.wheel({160, 400}, 0, -1, false);  // over the keyboard
    host.wheel({160, 50}, 0, -1, false);   // over a view that is no scroll view
    EXPECT_EQ(table->contentOffset().y, 0);
    host.wheel({160, 200}, 0, -1, false);
    EXPECT_GT(table->contentOffset().y, 0);
}

}  // namespace
