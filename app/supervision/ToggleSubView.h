#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/TextFieldDelegate.h"
#include "ui/View.h"

class CCComboBox;
class CCLabel;
class TextField;
namespace ui {
class AlertView;
class ViewController;
}  // namespace ui

// One checklist item of the inspection form: its question, the result
// drop-down with the item's options, a "提示" button showing the hint and
// the description field. The row sets its own height; while the field is
// edited the form's view moves up so the field stays above the keyboard.
class ToggleSubView : public ui::View, public ui::TextFieldDelegate {
public:
    static constexpr double kKeyboardHeight = 216;

    ToggleSubView(const ui::Rect& frame, const std::string& title, const std::string& toast,
                  const std::vector<std::string>& combox, const std::optional<std::string>& conboxSelected,
                  const std::string& field);
    ~ToggleSubView() override;

    CCLabel* title() const { return title_.get(); }
    const std::string& toast() const { return toast_; }
    CCComboBox* combox() const { return combox_.get(); }
    TextField* textField() const { return textField_.get(); }
    ui::AlertView* hintAlert() const { return alert_.get(); }

    // The answer shown ("" without options) and the remark as stored.
    std::string answer() const;
    std::string remark() const;

    // "提示": the hint in an alert, made once and shown again.
    void click(ui::View* sender);

    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;

private:
    std::shared_ptr<CCLabel> title_;
    std::string toast_;
    std::shared_ptr<CCComboBox> combox_;
    std::shared_ptr<TextField> textField_;
    std::shared_ptr<ui::AlertView> alert_;
    ui::ViewController* owner_ = nullptr;
    ui::Rect savedFrame_;
};
