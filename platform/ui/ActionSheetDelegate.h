#pragma once

namespace ui {

class ActionSheet;

// Optional operations. Button indexes: the destructive button first when
// there is one, then the other buttons, then the cancel button last.
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet* actionSheet, int buttonIndex) {}
    virtual void willDismissWithButtonIndex(ActionSheet* actionSheet, int buttonIndex) {}
    virtual void didDismissWithButtonIndex(ActionSheet* actionSheet, int buttonIndex) {}
};

}  // namespace ui
