/*
 * Plain storage for what one screen puts in the bar; NavigationController hands the bar the item
 * of the top screen and that of the screen beneath it, whose item serves the way back.
 */
#pragma once
#include <memory>
#include <string>

namespace ui {

// Declarations are enough here, because the item only holds shared pointers to these types.
class BarButtonItem;
class View;

// What a screen shows in the navigation bar while it is on top.
class NavigationItem {
public:
    // The getters return references into the item, so a later set call changes what they show;
    // copy the value to keep it.
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> v) { titleView_ = std::move(v); }
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> i) { left_ = std::move(i); }
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> i) { right_ = std::move(i); }
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> i) { back_ = std::move(i); }
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h, bool animated = false) { hidesBack_ = h; }

private:
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<BarButtonItem> left_, right_, back_;
    bool hidesBack_ = false;
};

}  // namespace ui
