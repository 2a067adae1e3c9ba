#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/AlertViewDelegate.h"
#include "ui/View.h"

namespace ui {

class Button;

// A modal message box over the key window with a title, a message and buttons.
class AlertView : public View {
public:
    AlertView(std::string title, std::string message, AlertViewDelegate* delegate, std::string cancelButtonTitle,
              std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::string& message() const { return message_; }
    void setMessage(std::string m) { message_ = std::move(m); }
    AlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AlertViewDelegate* d) { delegate_ = d; }

    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    int firstOtherButtonIndex() const { return cancelIndex_ == 0 ? (numberOfButtons() > 1 ? 1 : -1) : (numberOfButtons() > 0 ? 0 : -1); }
    bool isVisible() const { return superview() != nullptr; }

    // Shows it over the key window (again, if it was shown before), ending
    // the editing under it first: the keyboard goes away.
    void show();
    // Closes it as if the button had been tapped, without the clicked call.
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    // A tap on a button: clicked, then the dismissal.
    void buttonTapped(int buttonIndex);

    void layoutSubviews() override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    Rect boxRect() const;
    std::string title_, message_;
    AlertViewDelegate* delegate_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    std::vector<std::shared_ptr<Button>> buttonViews_;
};

}  // namespace ui
