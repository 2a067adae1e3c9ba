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
    // The keyboard takes the touch: nothing below it is touched.
    t::tapAt({50, 470});
    EXPECT_EQ(underTaps, 0);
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
    EXPECT_EQ(underTaps, 0);  // "Done" took the touch
    EXPECT_GT(at(2, 470).red(), 0.98);
}

// Where a key of the stand-in lies, by its title.
Point keyAt(const std::string& title) {
    for (const auto& k : Keyboard::shared().keys())
        if (k.title == title) return {k.frame.midX(), k.frame.midY()};
    ADD_FAILURE() << "no key " << title;
    return {};
}

TEST(UiKeyboard, EveryTouchOnTheStandInIsItsOwnAndItsKeysTypeDeleteAndReturn) {
    t::TestWindow w;
    auto field = std::make_shared<TextField>(Rect(10, 20, 300, 30));
    int returns = 0;
    field->addTarget(&w, [&](Control*) { ++returns; }, ControlEvent::EditingDidEndOnExit);
    w->addSubview(field);
    // A tab bar under the keyboard's bottom row, and a plain view under its middle.
    auto bar = Button::buttonWithType(Button::Type::Custom);
    bar->setFrame(Rect(0, 431, 320, 49));
    int barTaps = 0;
    bar->addTarget(&w, [&](Control*) { ++barTaps; }, ControlEvent::TouchUpInside);
    w->addSubview(bar);
    struct Counting : View {
        using View::View;
        int touches = 0;
        void touchesBegan(const TouchSet&, Event*) override { ++touches; }
    };
    auto middle = std::make_shared<Counting>(Rect(0, 300, 320, 100));
    w->addSubview(middle);

    ASSERT_TRUE(t::tap(field.get()));
    for (const char* key : {"Z", "X", "space", "C"}) t::tapAt(keyAt(key));
    EXPECT_EQ(field->text(), "zx c");
    t::tapAt(keyAt("⌫"));
    EXPECT_EQ(field->text(), "zx ");
    t::tapAt(keyAt("return"));
    EXPECT_EQ(returns, 1);
    // Between the keys, on "123", and a drag across it: still the keyboard's.
    t::tapAt({1, 479});
    t::tapAt(keyAt("123"));
    t::dragInWindow({160, 300}, {1, 479});
    t::dragInWindow({300, 470}, {1, 479});
    EXPECT_EQ(barTaps, 0);
    EXPECT_EQ(middle->touches, 0);
    EXPECT_EQ(field->text(), "zx ");
    EXPECT_TRUE(field->isEditing());

    // Keyboard down: the same points reach the views again.
    field->resignFirstResponder();
    t::tapAt({60, 470});
    EXPECT_EQ(barTaps, 1);
    t::tapAt({160, 350});
    EXPECT_EQ(middle->touches, 1);
}

}  // namespace
