#include "os/RunLoop.h"
#include "testsupport/PinchView.h"
#include "ui/Button.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TableViewDataSource.h"
#include "ui/TableViewDelegate.h"
#include "ui/TextField.h"
#include "ui/WindowHost.h"
#include "ui/testing/TestWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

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
    if (!WindowHost::displayAvailable()) GTEST_SKIP() << "no display";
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

    auto dir = std::filesystem::temp_directory_path() / ("ui-host-" + std::to_string(::getpid()));
    host.setShotsDirectory(dir.string());
    std::string path = host.writeShot();
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove_all(dir);
}

struct Rows : TableViewDataSource, TableViewDelegate {
    int selections = 0;
    int numberOfRowsInSection(TableView*, int) override { return 30; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView*, const IndexPath&) override {
        return std::make_shared<TableViewCell>();
    }
    void didSelectRowAtIndexPath(TableView*, const IndexPath&) override { ++selections; }
};

// Needs no display: the wheel's notches come in at the host's wheel().
TEST(UiWindowHostTest, TheWheelScrollsTheListUnderThePointerAndCtrlWheelPinches) {
    ui::testing::TestWindow w;
    Rows rows;
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 400));
    table->setRowHeight(40);
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    w->addSubview(table);
    table->reloadData();
    auto zoomable = std::make_shared<testsupport::PinchView>(Rect(0, 400, 320, 80));
    w->addSubview(zoomable);
    WindowHost host(w.window());

    host.wheel({160, 100}, 0, -1, false);  // a notch down
    EXPECT_EQ(table->contentOffset().y, WindowHost::kWheelStep);
    host.wheel({160, 100}, 0, -2, false);
    EXPECT_EQ(table->contentOffset().y, 3 * WindowHost::kWheelStep);
    host.wheel({160, 100}, 0, 1, false);
    EXPECT_EQ(table->contentOffset().y, 2 * WindowHost::kWheelStep);
    EXPECT_EQ(rows.selections, 0);  // no row was opened
    EXPECT_TRUE(zoomable->distances.empty());

    // Ctrl + wheel: two fingers around the pointer, spread up and pinched down.
    host.wheel({160, 440}, 0, 1, true);
    ASSERT_EQ(zoomable->distances.size(), 1u);
    EXPECT_GT(zoomable->distances.back(), 60);
    host.wheel({160, 440}, 0, -1, true);
    EXPECT_LT(zoomable->distances.back(), 60);
    EXPECT_EQ(table->contentOffset().y, 2 * WindowHost::kWheelStep);
    // Over a list, which does not zoom, the pinch opens nothing either.
    host.wheel({160, 100}, 0, 1, true);
    os::RunLoop::main().advance(1);
    EXPECT_EQ(rows.selections, 0);
    // A tap still opens a row.
    w->touchBegan({160, 100});
    w->touchEnded({160, 100});
    os::RunLoop::main().advance(1);
    EXPECT_EQ(rows.selections, 1);
}

}  // namespace
