#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/View.h"

namespace ui {

class Label;
class Window;

// The system's banner across the top of a window: a title line and up to two
// lines of text on a dark rounded card. It stays kShowSeconds on the run
// loop's clock, or until it is tapped (which runs its action) or replaced.
// One banner per window; a new one takes the place of the one shown.
class NotificationBanner : public View {
public:
    static constexpr double kShowSeconds = 5.0;
    static constexpr double kHeight = 64;
    static constexpr const char* kIdentifier = "banner";

    // Shows a banner at the top of the window.
    static std::shared_ptr<NotificationBanner> show(Window& window, const std::string& title, const std::string& text,
                                                    std::function<void()> action = nullptr);
    // The banner shown in the window, or nullptr.
    static NotificationBanner* shownIn(const Window& window);

    std::string title() const;
    std::string text() const;
    void dismiss();

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override {}
    void layoutSubviews() override;

private:
    explicit NotificationBanner(const Rect& frame);

    std::shared_ptr<Label> title_, text_;
    std::function<void()> action_;
    std::uint64_t timer_ = 0;
    Point down_;
};

}  // namespace ui
