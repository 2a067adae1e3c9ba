// The keyboard: one rule for how far a screen moves for it, its stand-in
// drawn over the key window while a field edits, and the number pad's "Done".
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Keyboard.h"
#include "ui/TextField.h"
#include "ui/TextFieldDelegate.h"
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

// The input being edited stays above the keyboard: the window moves the
// screen holding it up (its bottom 8 points over the keyboard's top), the
// screen is drawn and touched where it moved to, and it comes back down
// when the editing ends. A screen that moves itself far enough is left be.
TEST(UiKeyboard, TheInputBeingEditedStaysAboveTheKeyboard) {
    t::TestWindow w;
    auto page = std::make_shared<View>(Rect(0, 0, 320, 480));
    page->setBackgroundColor(Color::whiteColor());
    w->addSubview(page);
    auto field = [&](const Rect& r, const Color& c) {
        auto f = std::make_shared<TextField>(r);
        f->setBackgroundColor(c);
        page->addSubview(f);
        return f;
    };
    // The login's account and password fields, and one at the screen's foot.
    auto account = field({104, 215, 172, 27}, Color::whiteColor());
    auto password = field({104, 255, 172, 27}, Color::whiteColor());
    auto foot = field({10, 420, 300, 30}, Color::redColor());
    const double keyTop = 480 - Keyboard::kHeight;
    auto bottomOf = [](View& v) { return v.convertRectToView(v.bounds(), nullptr).maxY(); };
    auto redAt = [&](Point p) {
        Color c = w->snapshot(1.0)->pixel(int(p.x), int(p.y));
        return c.red() > 0.9 && c.green() < 0.2;
    };

    ASSERT_TRUE(t::tap(account.get()));
    EXPECT_EQ(w->keyboardShift(), 0);  // clear of the keyboard already
    // The password field shows only its top edge: a tap there edits it, and
    // it comes up whole; what is typed goes to it.
    t::tapAt({190, keyTop - 4});
    ASSERT_TRUE(password->isEditing());
    EXPECT_DOUBLE_EQ(w->keyboardShift(), 282 + Window::kKeyboardMargin - keyTop);
    EXPECT_DOUBLE_EQ(bottomOf(*password), keyTop - Window::kKeyboardMargin);
    t::commitText("pw");
    EXPECT_EQ(password->text(), "pw");
    EXPECT_EQ(account->text(), "");

    // The editing ends: the screen comes back down.
    password->resignFirstResponder();
    t::pump();
    EXPECT_EQ(w->keyboardShift(), 0);
    EXPECT_TRUE(page->transform().isIdentity());

    // The foot field (the keyboard down, so it can be tapped) rises over
    // the keyboard and is drawn there; a tap on it where it is now keeps it editing.
    ASSERT_TRUE(t::tap(foot.get()));
    ASSERT_TRUE(foot->isEditing());
    Rect seen = foot->convertRectToView(foot->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(seen.maxY(), keyTop - Window::kKeyboardMargin);
    EXPECT_TRUE(redAt({seen.midX(), seen.midY()}));
    EXPECT_FALSE(redAt({seen.midX(), 435}));  // not at its old place (the keyboard is)
    t::writeShot(w.window(), "ui_keyboard_keeps_the_field_in_sight", 2.0, testsupport::shotsDir());
    t::tapAt({seen.midX(), seen.midY()});
    EXPECT_TRUE(foot->isEditing());
    t::commitText("x");
    EXPECT_EQ(foot->text(), "x");

    // Back to a field up the screen (moved up with it): the screen moves back down.
    ASSERT_TRUE(t::tap(account.get()));
    EXPECT_EQ(w->keyboardShift(), 0);
    EXPECT_TRUE(page->transform().isIdentity());
    account->resignFirstResponder();
    t::pump();

    // A screen that moves its own view for the field: the window adds nothing.
    struct MovesItself : TextFieldDelegate {
        View* page = nullptr;
        void textFieldDidBeginEditing(TextField* f) override {
            double up = Keyboard::overlap(f->frame().y(), 480, 40);
            page->setFrame(Rect(0, -up, 320, 480));
        }
        void textFieldDidEndEditing(TextField*) override { page->setFrame(Rect(0, 0, 320, 480)); }
    } moves;
    moves.page = page.get();
    foot->setDelegate(&moves);
    ASSERT_TRUE(t::tap(foot.get()));
    EXPECT_EQ(w->keyboardShift(), 0);
    EXPECT_LE(bottomOf(*foot), keyTop);
    foot->setDelegate(nullptr);

    // The editing ends: everything is where the screen put it.
    foot->resignFirstResponder();
    t::pump();
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_EQ(w->keyboardShift(), 0);
    EXPECT_TRUE(page->transform().isIdentity());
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

// An alert over a field that was being typed into: the keyboard goes, the
// alert's buttons (whose lower half lay under the keyboard) take the taps,
// and no key, from the stand-in, the window or the driver, reaches the field.
TEST(UiKeyboard, AModalBoxPutsTheKeyboardAwayAndNoKeyReachesAFieldBehindIt) {
    struct Refusing : TextFieldDelegate {
        bool refuse = false;
        int ended = 0;
        bool textFieldShouldEndEditing(TextField*) override { return !refuse; }
        void textFieldDidEndEditing(TextField*) override { ++ended; }
    } keeper;
    struct Clicks : AlertViewDelegate, ActionSheetDelegate {
        std::vector<int> alert, sheet;
        void clickedButtonAtIndex(AlertView*, int i) override { alert.push_back(i); }
        void clickedButtonAtIndex(ActionSheet*, int i) override { sheet.push_back(i); }
    } clicks;
    t::TestWindow w;
    auto note = std::make_shared<TextField>(Rect(10, 300, 300, 30));
    note->setDelegate(&keeper);
    w->addSubview(note);
    auto at = [&](double x, double y) { return w->snapshot(1.0)->pixel(int(x), int(y)); };
    auto everyKey = [&] {
        t::commitText("a");
        t::pressBackspace(2);
        t::pressReturn();
        w->typeText("b");
        w->deleteBackward();
        w->returnKey();
        Keyboard::shared().pressKey({160, 300 + 216 / 2.0});
    };

    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the field refuses to end its editing" : "the field ends its editing");
        keeper.refuse = refuse;
        clicks.alert.clear();
        ASSERT_TRUE(t::typeText(note.get(), "note"));
        ASSERT_TRUE(Keyboard::shared().isVisible());
        auto alert = std::make_shared<AlertView>("温馨提示", "确定提交？", &clicks, "取消", std::vector<std::string>{"确定"});
        alert->show();
        t::pump();
        EXPECT_FALSE(Keyboard::shared().isVisible());
        EXPECT_EQ(note->isEditing(), refuse);
        EXPECT_EQ(Window::keyResponder(), nullptr);
        EXPECT_FALSE(keyboardGrey(at(1, 475)));  // no stand-in drawn
        everyKey();
        EXPECT_EQ(note->text(), "note");
        // "确定" reaches below the keyboard's top: the tap is the alert's.
        Button* ok = nullptr;
        for (auto* b : t::findAllByClass<Button>(alert.get()))
            if (b->currentTitle() == "确定") ok = b;
        ASSERT_NE(ok, nullptr);
        Rect okInWindow = ok->convertRectToView(ok->bounds(), nullptr);
        EXPECT_GT(okInWindow.maxY(), Keyboard::shared().frame().y());
        t::tapAt({okInWindow.midX(), okInWindow.maxY() - 4});
        EXPECT_EQ(clicks.alert, std::vector<int>{1});
        EXPECT_FALSE(alert->isVisible());
        EXPECT_EQ(note->text(), "note");
        // Once the alert is gone, a field that kept its editing gets the keys again.
        if (refuse) {
            EXPECT_TRUE(Keyboard::shared().isVisible());
            t::commitText("s");
            EXPECT_EQ(note->text(), "notes");
            keeper.refuse = false;
            note->resignFirstResponder();
        }
        note->setText("");
    }

    // An action sheet rises where the keyboard lay: the same.
    ASSERT_TRUE(t::typeText(note.get(), "x"));
    auto sheet = std::make_shared<ActionSheet>("", &clicks, "取消", "", std::vector<std::string>{"拍照", "从相册选取"});
    sheet->showInView(note.get());
    t::pump();
    EXPECT_FALSE(Keyboard::shared().isVisible());
    everyKey();
    EXPECT_EQ(note->text(), "x");
    ASSERT_TRUE(t::tapActionSheetButton("取消"));
    EXPECT_EQ(clicks.sheet, std::vector<int>{2});
}

}  // namespace
