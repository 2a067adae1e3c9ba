/*
 * Tracks whether the on-screen keyboard is up, tells observers when that changes, and types into
 * the key responder. The beginning and end of editing switch one flag, but the keyboard counts as
 * visible only while a key responder exists as well. Both draw and pressKey take their layout from
 * keys(), so what is drawn and what reacts to a touch stay the same.
 */
#include "ui/Keyboard.h"

#include "os/NotificationCenter.h"
#include "os/RunLoop.h"
#include "ui/Font.h"
#include "ui/GraphicsContext.h"
#include "ui/Responder.h"
#include "ui/Screen.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/Window.h"

namespace ui {

namespace {
nlohmann::json rectJson(const Rect& r) { return nlohmann::json::array({r.x(), r.y(), r.width(), r.height()}); }
}  // namespace

// A field top at 300 with 40 points of clearance in a view 480 high gives 340 - 264 = 76 points to
// move up.
double Keyboard::overlap(double fieldTop, double viewHeight, double clearance) {
    return fieldTop + clearance - (viewHeight - kHeight);
}

Keyboard& Keyboard::shared() {
    static Keyboard k;
    return k;
}

bool Keyboard::isVisible() const { return visible_ && Window::keyResponder(); }

Rect Keyboard::frame() const {
    Rect s = Screen::mainBounds();
    return {0, s.height() - kHeight, s.width(), kHeight};
}

void Keyboard::editingBegan() {
    // The input that now edits is kept in sight once its screen has moved
    // it as its own rule says (on the next turn).
    os::RunLoop::main().post([] {
        if (auto* w = Window::keyWindow()) w->keepEditingInSight();
    });
    // A change of input while the keyboard is up posts no second pair of notifications, though the
    // scroll into sight above is still queued.
    if (visible_) return;
    visible_ = true;
    Rect end = frame();
    // It slides in from one keyboard height lower, just below the screen's bottom edge.
    Rect begin = end.offsetBy(0, kHeight);
    nlohmann::json info = {{"frameBegin", rectJson(begin)}, {"frameEnd", rectJson(end)}, {"animationDuration", 0.25}};
    auto& nc = os::NotificationCenter::defaultCenter();
    nc.postNotification(WillShowNotification, info);
    nc.postNotification(DidShowNotification, info);
}

void Keyboard::editingEnded() {
    // While the editing passes from one input to another the flag stays set, so the next
    // editingBegan finds the keyboard already up.
    if (!visible_ || Responder::isTransferring()) return;
    visible_ = false;
    Rect begin = frame();
    Rect end = begin.offsetBy(0, kHeight);
    nlohmann::json info = {{"frameBegin", rectJson(begin)}, {"frameEnd", rectJson(end)}, {"animationDuration", 0.25}};
    auto& nc = os::NotificationCenter::defaultCenter();
    nc.postNotification(WillHideNotification, info);
    nc.postNotification(DidHideNotification, info);
    // Runs after the flag is cleared, so the window sees the keyboard as gone.
    if (auto* w = Window::keyWindow()) w->keepEditingInSight();
}

// A phone pad counts as a number pad. A responder that is neither a TextField nor a TextView has
// no keyboard type here and gets the letter layout.
bool Keyboard::isNumberPad() const {
    if (!isVisible()) return false;
    auto* r = Window::keyResponder();
    TextField::KeyboardType type = TextField::KeyboardType::Default;
    if (auto* f = dynamic_cast<TextField*>(r)) type = f->keyboardType();
    else if (auto* v = dynamic_cast<TextView*>(r)) type = v->keyboardType();
    else return false;
    return type == TextField::KeyboardType::NumberPad || type == TextField::KeyboardType::PhonePad;
}

Rect Keyboard::doneFrame() const {
    if (!isNumberPad()) return {};
    Rect k = frame();
    return kDoneFrame.offsetBy(k.x(), k.y());
}

bool Keyboard::covers(Point windowPoint) const { return isVisible() && frame().contains(windowPoint); }

std::vector<Keyboard::Key> Keyboard::keys() const {
    std::vector<Key> out;
    if (!isVisible()) return out;
    Rect k = frame();
    using Kind = Key::Kind;
    if (isNumberPad()) {
        // Three columns of four rows; "Done" takes the empty bottom-left key.
        static const char* digits[4][3] = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {"", "0", "⌫"}};
        // On a screen 320 wide a cell is about 106.7 by 54 points; each key is inset by a point on
        // every side to leave gaps.
        double w = k.width() / 3, h = kHeight / 4;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col) {
                if (row == 3 && col == 0) {
                    out.push_back({doneFrame().insetBy(1, 1), "Done", Kind::Done, {}});
                    continue;
                }
                Rect r(k.x() + col * w + 1, k.y() + row * h + 1, w - 2, h - 2);
                std::string t = digits[row][col];
                out.push_back({r, t, t == "⌫" ? Kind::Backspace : Kind::Text, t});
            }
        return out;
    }
    static const char* rows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    double w = k.width() / 10, h = 42, gap = 12;
    for (int row = 0; row < 3; ++row) {
        std::string letters = rows[row];
        // Centres the shorter rows: at 320 points a key cell is 32 wide, so the nine-letter row
        // starts at 16 and the seven-letter row at 48.
        double left = k.x() + (k.width() - letters.size() * w) / 2;
        for (std::size_t i = 0; i < letters.size(); ++i) {
            // Keys show capitals but type small letters.
            std::string lower(1, static_cast<char>(letters[i] - 'A' + 'a'));
            out.push_back({Rect(left + i * w + 3, k.y() + 10 + row * (h + gap), w - 6, h), letters.substr(i, 1),
                           Kind::Text, lower});
        }
    }
    // "⌫" right of the last letter row.
    double lastRow = k.y() + 10 + 2 * (h + gap);
    // One and a half cells wide, it begins exactly where the seven letters end: at 272 on a 320
    // point screen, which is 48 + 7 * 32.
    out.push_back({Rect(k.maxX() - 1.5 * w + 3, lastRow, 1.5 * w - 6, h), "⌫", Kind::Backspace, {}});
    // The letter rows start 10, 64 and 118 points down and this one at 172, ending at 214 within
    // the 216 available. Its keys take 2, 6 and 2 cells, the full ten.
    double y = k.y() + 10 + 3 * (h + gap);
    out.push_back({Rect(k.x() + 3, y, 2 * w - 6, h), "123", Kind::Inert, {}});
    out.push_back({Rect(k.x() + 2 * w + 3, y, 6 * w - 6, h), "space", Kind::Text, " "});
    out.push_back({Rect(k.x() + 8 * w + 3, y, 2 * w - 6, h), "return", Kind::Return, {}});
    return out;
}

bool Keyboard::pressKey(Point windowPoint) {
    if (!covers(windowPoint)) return false;
    // The list is a temporary that lives until the loop ends, so the key stays valid even if
    // pressing it ends the editing and hides the keyboard.
    for (const Key& key : keys()) {
        if (!key.frame.contains(windowPoint)) continue;
        auto* r = Window::keyResponder();
        if (!r) return true;
        switch (key.kind) {
            case Key::Kind::Text: r->insertText(key.text); break;
            case Key::Kind::Backspace: r->deleteBackward(); break;
            case Key::Kind::Return: r->returnKey(); break;
            case Key::Kind::Done: r->resignFirstResponder(); break;
            case Key::Kind::Inert: break;
        }
        break;
    }
    // A touch in a gap or on an inert key is still reported as taken, so the caller can keep it
    // from the views beneath.
    return true;
}

void Keyboard::draw(GraphicsContext& ctx) const {
    if (!isVisible()) return;
    Rect k = frame();
    ctx.save();
    ctx.setFillColor(Color::fromRGB255(209, 212, 217));
    ctx.fillRect(k);
    Font font = Font::systemFontOfSize(18);
    const Color light = Color::whiteColor(), dark = Color::fromRGB255(172, 179, 188);
    for (const Key& key : keys()) {
        Color face = key.kind == Key::Kind::Text ? light : dark, ink = Color::blackColor();
        if (key.kind == Key::Kind::Done) face = Color::fromRGB255(0, 122, 255), ink = Color::whiteColor();
        ctx.setFillColor(Color::fromRGB255(136, 138, 142));
        // The same shape one point lower in a darker grey shows as an edge under the key.
        ctx.fillRoundedRect(key.frame.offsetBy(0, 1), 5);
        ctx.setFillColor(face);
        ctx.fillRoundedRect(key.frame, 5);
        ctx.setFillColor(ink);
        double h = font.lineHeight();
        ctx.drawText(key.title, Rect(key.frame.x(), key.frame.y() + (key.frame.height() - h) / 2, key.frame.width(), h),
                     font, TextAlignment::Center, LineBreakMode::Clip, 1);
    }
    ctx.restore();
}

}  // namespace ui
