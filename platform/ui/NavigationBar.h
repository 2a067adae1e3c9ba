#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/View.h"

namespace ui {

class Button;
class Label;
class NavigationItem;

// The 44-point bar of a navigation controller: the top item's title and bar
// items, a back button when there is a screen to go back to, and whatever
// subviews screens add to it themselves.
class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;

    explicit NavigationBar(const Rect& frame = {});

    void setBackgroundImage(std::shared_ptr<Image> image) { background_ = std::move(image); }
    const std::shared_ptr<Image>& backgroundImage() const { return background_; }
    Color barTintColor() const { return barTint_; }
    void setBarTintColor(const Color& c) { barTint_ = c; }
    Color tintColor() const { return tint_; }
    void setTintColor(const Color& c) { tint_ = c; }
    void setTitleTextAttributes(const Font& font, const Color& color);

    NavigationItem* topItem() const { return top_; }
    NavigationItem* backItem() const { return back_; }
    // Set by the navigation controller on every change of its stack.
    void setItems(NavigationItem* top, NavigationItem* back, std::function<void()> onBack);
    // The views the bar shows for its items (for tests).
    Label* titleLabel() const { return titleLabel_.get(); }
    Button* backButton() const { return backButton_.get(); }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    void removeManaged();
    std::shared_ptr<Image> background_;
    Color barTint_{0.12, 0.38, 0.72, 1};
    Color tint_ = Color::whiteColor();
    Font titleFont_ = Font::boldSystemFontOfSize(18);
    Color titleColor_ = Color::whiteColor();
    NavigationItem* top_ = nullptr;
    NavigationItem* back_ = nullptr;
    std::function<void()> onBack_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
    std::vector<std::shared_ptr<View>> managed_;
};

}  // namespace ui
