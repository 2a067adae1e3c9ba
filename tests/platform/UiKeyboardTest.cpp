// The keyboard: one rule for how far a screen moves for it, its stand-in
// drawn over the key window while a field edits, and the number pad's "Done".
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Keyboard.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"
#include "testsupport/Paths.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;
namespace t = ui::testing;

TEST(UiKeyboard, OverlapIsHowFarAFieldLiesUnderTheKeyboard) {
    struct Case {
        double top, viewHeight, clearance, overlap;
    } cases[] = {
        {380, 480, 0, 116},   // 380 - (480 - 216)
        {200, 480, 0, -64},   // clear of it
        {255, 480, 40, 31},   // the login screen's password field
        {264, 480, 0, 0},     // exactly at its top
        {380, 568, 40, 68},   // a taller screen
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Keyboard::overlap(c.top, c.viewHeight, c.clearance), c.overlap) << c.top;
}

bool keyboardGrey(const Color& c) { return c.red() < 0.9 && c.red() > 0.7 && c.blue() > c.red(); }

TEST(UiKeyboard, TheStandInIsDrawnWhileAFieldEditsAndTheNumberPadsDoneEndsIt) {
    t::TestWindow w;
    auto text = std::make_shared<TextField>(Rect(10, 20, 300, 30));
    auto digits = std::make_shared<TextField>(Rect(10, 60, 300, 30));
    digits->setKeyboardType(TextField::KeyboardType::NumberPad);
    // A button under the keyboard's bottom-left corner.
    auto under = Button::buttonWithType(Button::Type::Custom);
    under->setFrame(Rect(0, 430, 100, 50));
    int underTaps = 0;
    under->addTarget(&w, [&](Control*) { ++underTaps; }, ControlEvent::TouchUpInside);
    for (auto v : std::vector<std::shared_ptr<View>>{text, digits, under}) w->addSubview(v);

    auto at = [&](double x, double y) { return w->snapshot(1.0)->pixel(int(x), int(y)); };
    // Down: the window's bottom is the window's own white.
    EXPECT_GT(at(2, 470).red(), 0.98);

    ASSERT_TRUE(t::tap(text.get()));
    ASSERT_TRUE(Keyboard::shared().isVisible());
    EXPECT_FALSE(Keyboard::shared().isNumberPad());
    EXPECT_TRUE(Keyboard::shared().doneFrame().isEmpty());
    EXPECT_TRUE(keyboardGrey(at(1, 475)));   // between the keys
    EXPECT_TRUE(keyboardGrey(at(160, 265)));  // its top edge
    EXPECT_GT(at(160, 260).red(), 0.98);      // above it, the window
    // The keys do nothing: a touch reaches what lies below.
    t::tapAt({50, 470});
    EXPECT_EQ(underTaps, 1);
    t::writeShot(w.window(), "ui_keyboard_letters", 2.0, testsupport::shotsDir());

    ASSERT_TRUE(t::tap(digits.get()));
    ASSERT_TRUE(digits->isEditing());
    EXPECT_TRUE(Keyboard::shared().isNumberPad());
    Rect done = Keyboard::shared().doneFrame();
    EXPECT_EQ(done.y(), 480 - 216 + 163);
    EXPECT_EQ(done.width(), 106);
    Color face = at(done.midX(), done.minY() + 8);
    EXPECT_GT(face.blue(), 0.8);  // the blue "Done"
    EXPECT_LT(face.red(), 0.3);
    t::writeShot(w.window(), "ui_keyboard_number_pad", 2.0, testsupport::shotsDir());
    t::tapAt({done.midX(), done.midY()});
    EXPECT_FALSE(digits->isEditing());
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_EQ(underTaps, 1);  // "Done" took the touch
    EXPECT_GT(at(2, 470).red(), 0.98);
}

}  // namespace
