#pragma once
#include <memory>

#include "ui/TextField.h"
#include "ui/TextFieldDelegate.h"

namespace ui {
class ViewController;
}

// A text field that moves its screen up while the keyboard would cover it
// and forwards the editing calls to its own delegate. No screen makes one.
class CCTextField : public ui::TextField, public ui::TextFieldDelegate {
public:
    explicit CCTextField(const ui::Rect& frame = {});

    // The forwarding target (not owned).
    ui::TextFieldDelegate* delegate() const { return mDelegate; }
    void setDelegate(ui::TextFieldDelegate* delegate);

    bool textFieldShouldBeginEditing(ui::TextField* textField) override;
    bool textFieldShouldEndEditing(ui::TextField* textField) override;
    bool textFieldShouldChangeCharactersInRange(ui::TextField* textField, ui::Range range,
                                                const std::string& replacement) override;
    bool textFieldShouldClear(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;
    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;

    // The screen whose view moves (found on the first editing).
    ui::ViewController* controller() const;

private:
    ui::Rect originalR;
    // Weak: the screen owns this field through its view.
    std::weak_ptr<ui::ViewController> controller_;
    bool searched_ = false;
    ui::TextFieldDelegate* mDelegate = nullptr;
};
