#pragma once
#include <memory>
#include <optional>

#include "ui/ViewController.h"

namespace ui {
class Button;
class View;
}  // namespace ui

// A screen's frame: the themed back button (tag 0, pops animated)
// and a title view (the themed title or a segmented switch) in the
// navigation bar while the screen is shown; the hosting tab container's
// strip shown, hidden or left as it is when the screen appears.
class ScreenFrameController : public ui::ViewController {
public:
    enum class TabBar { Show, Hide, Leave };

    // The back button's action (and any button that tells itself apart by tag).
    virtual void clickAction(ui::View* sender);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    ui::Button* backButton() const { return _back.get(); }
    ui::View* titleView() const { return _titleView.get(); }

    // The height a page's content gets: the view's, less the container's
    // strip inside a tab container.
    double pageHeight() const;

protected:
    explicit ScreenFrameController(TabBar tabBar);
    void setTabBar(TabBar tabBar) { tabBar_ = tabBar; }
    // The view shown in the middle of the bar (made by the subclass in viewDidLoad).
    void setTitleView(std::shared_ptr<ui::View> view) {
        _titleView = std::move(view);
        titleFrame_.reset();
    }
    // The themed title for the text.
    void setThemeTitle(const std::string& text);

private:
    TabBar tabBar_;
    std::shared_ptr<ui::Button> _back;
    std::shared_ptr<ui::View> _titleView;
    std::optional<ui::Rect> titleFrame_;  // as made, for the screen's width
};
