#pragma once
#include <functional>
#include <memory>
#include <string>

namespace ui {

class Image;
class View;
class Button;

// An item of a navigation bar: a title, an image or any view, with an action.
class BarButtonItem {
public:
    enum class Style { Plain, Bordered, Done };
    using Action = std::function<void(BarButtonItem* sender)>;

    BarButtonItem(std::string title, Style style = Style::Plain, Action action = {});
    BarButtonItem(std::shared_ptr<Image> image, Style style = Style::Plain, Action action = {});
    explicit BarButtonItem(std::shared_ptr<View> customView);

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const std::shared_ptr<Image>& image() const { return image_; }
    const std::shared_ptr<View>& customView() const { return custom_; }
    Style style() const { return style_; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    void setAction(Action a) { action_ = std::move(a); }
    void trigger();

    // The view the bar shows for this item (made on first use).
    std::shared_ptr<View> view();

private:
    std::string title_;
    std::shared_ptr<Image> image_;
    std::shared_ptr<View> custom_;
    std::shared_ptr<Button> button_;
    Style style_ = Style::Plain;
    int tag_ = 0;
    bool enabled_ = true;
    Action action_;
};

}  // namespace ui
