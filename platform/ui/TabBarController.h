#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "ui/ViewController.h"

namespace ui {

class View;

// Pages side by side with a 49-point tab bar at the bottom; one page shows at a time.
class TabBarController : public ViewController {
public:
    static constexpr double kTabBarHeight = 49;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return pages_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> pages, bool animated = false);
    // -1 when there is no page.
    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    ViewController* selectedViewController() const;

    // The bar (a plain view holding one button per page).
    View& tabBar();
    void setTabBarHidden(bool hidden);
    bool isTabBarHidden() const { return tabBarHidden_; }
    // Told after the user picks a page on the bar.
    std::function<void(TabBarController*, ViewController*)> onSelect;

    void loadView() override;
    void viewWillLayoutSubviews() override { layoutPages(); }

protected:
    std::vector<ViewController*> appearanceChildren() const override;

private:
    void rebuildBar();
    void layoutPages();
    Rect pageFrame() const;

    std::vector<std::shared_ptr<ViewController>> pages_;
    int selected_ = -1;
    std::shared_ptr<View> bar_;
    bool tabBarHidden_ = false;
};

}  // namespace ui
