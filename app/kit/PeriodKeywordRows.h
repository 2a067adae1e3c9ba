#pragma once
#include <functional>
#include <memory>
#include <string>

#include "controls/CCRadioGroupDelegate.h"
#include "ui/TextFieldDelegate.h"

class CCButton;
class CCRadioGroup;
class TextField;
namespace ui {
struct Rect;
class View;
}  // namespace ui

// The last two rows of a filter panel that works on the device: the period
// options "一月", "半年", "一年" and the unit-name keyword field with "查询".
// A checked option sets the window ("start Φ end" up to now), a keyword
// counts once its editing ends with a new text, the return key ends the
// editing; "查询" runs `query`. Nothing changes the list by itself.
class PeriodKeywordRows : public CCRadioGroupDelegate, public ui::TextFieldDelegate {
public:
    // Adds the options (in `radioFrame`) and the keyword row (at `keywordY`,
    // the field as wide as the panel less 75, "查询" tagged `queryTag`
    // reporting to `query`) to the panel.
    PeriodKeywordRows(ui::View& panel, const ui::Rect& radioFrame, double keywordY, int queryTag);

    std::function<void(ui::View* sender)> query;

    const std::string& window() const { return window_; }
    void setWindow(std::string window) { window_ = std::move(window); }
    const std::string& keyword() const { return keyword_; }

    CCRadioGroup* group() const { return radio_.get(); }
    TextField* keyWords() const { return field_.get(); }

    void onCheckedChanged(CCRadioGroup* group, unsigned index) override;
    void textFieldDidBeginEditing(ui::TextField* textField) override;
    void textFieldDidEndEditing(ui::TextField* textField) override;
    bool textFieldShouldReturn(ui::TextField* textField) override;

private:
    std::shared_ptr<CCRadioGroup> radio_;
    std::shared_ptr<TextField> field_;
    std::shared_ptr<CCButton> query_;
    std::string window_, keyword_, atBegin_;
};
