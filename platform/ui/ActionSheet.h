#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/ActionSheetDelegate.h"
#include "ui/View.h"

namespace ui {

class Button;

// A list of choices that rises from the bottom of the window.
class ActionSheet : public View {
public:
    ActionSheet(std::string title, ActionSheetDelegate* delegate, std::string cancelButtonTitle,
                std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    ActionSheetDelegate* delegate() const { return delegate_; }
    void setDelegate(ActionSheetDelegate* d) { delegate_ = d; }
    // Added buttons go before the cancel button.
    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return hasCancel_ ? numberOfButtons() - 1 : -1; }
    int destructiveButtonIndex() const { return hasDestructive_ ? 0 : -1; }
    bool isVisible() const { return superview() != nullptr; }

    // Shown over the window of the view (the key window when it has none).
    void showInView(View* view);
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    void buttonTapped(int buttonIndex);

    void layoutSubviews() override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    double sheetHeight() const;
    std::string title_;
    ActionSheetDelegate* delegate_;
    std::vector<std::string> buttons_;
    bool hasCancel_ = false, hasDestructive_ = false;
    std::vector<std::shared_ptr<Button>> buttonViews_;
};

}  // namespace ui
