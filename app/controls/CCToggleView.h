#pragma once
#include <memory>
#include <string>

#include "controls/CCButtonDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "ui/Button.h"

// A panel of a full-width title bar and one content view under it; a tap
// on the bar shows or hides the content and resizes the panel to match.
class CCToggleView : public ui::View, public CCButtonDelegate {
public:
    // frame: the panel's origin and width and the bar's height.
    CCToggleView(const ui::Rect& frame, std::shared_ptr<ui::View> subView, bool subViewVisiable);

    // The bar's action: toggles, then tells the delegate.
    void clickAction(ui::View* sender) override;
    // The toggle step alone.
    void setCCHidden();

    void setToggleImage(std::shared_ptr<ui::Image> image, unsigned state);
    void setToggleBackgroundImage(std::shared_ptr<ui::Image> image, unsigned state);
    void setToggleTitle(const std::string& title, unsigned state);
    void setToggleTitleColor(const ui::Color& color, unsigned state);

    ui::View* getSubView() const { return _subView.get(); }
    void setSubViewBackgroundColor(const ui::Color& color);
    bool isSubViewHidden() const { return _subView->isHidden(); }
    ui::Rect subViewFrame() const { return _subView->frame(); }
    ui::Button* toggleButton() const { return _toggleButton.get(); }

    CCToggleViewDelegate* delegate() const { return _delegate; }
    void setDelegate(CCToggleViewDelegate* delegate) { _delegate = delegate; }

private:
    bool _hidden = true;
    std::shared_ptr<ui::Button> _toggleButton;
    std::shared_ptr<ui::View> _subView;
    CCToggleViewDelegate* _delegate = nullptr;
};
