#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "ui/View.h"

namespace ui {

class Label;
class Window;

// The system's banner across the top of a window: a title line and up to two
// lines of text on a dark rounded card. It stays kShowSeconds on the run
// loop's clock, or until it is tapped (which runs its action) or swiped away.
// One banner shows per window at a time: one that comes while another shows
// waits behind it and shows, for its own kShowSeconds, when those before it
// have gone.
class NotificationBanner : public View {
public:
    static constexpr double kShowSeconds = 5.0;
    static constexpr double kHeight = 64;
    static constexpr const char* kIdentifier = "banner";

    // Shows a banner at the top of the window, or queues it behind the one shown.
    static std::shared_ptr<NotificationBanner> show(Window& window, const std::string& title, const std::string& text,
                                                    std::function<void()> action = nullptr);
    // The banner shown in the window, or nullptr.
    static NotificationBanner* shownIn(const Window& window);

    std::string title() const;
    std::string text() const;
    // Takes the banner away (a waiting one leaves the queue unseen); the
    // next one waiting shows.
    void dismiss();
    // Whether it waits behind the banner shown.
    bool isWaiting() const { return !waitingBehind_.expired(); }
    // The banners waiting behind this one, in order.
    std::size_t waitingCount() const { return queue_.size(); }

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override {}
    void layoutSubviews() override;

private:
    explicit NotificationBanner(const Rect& frame);
    // Puts it into the window and starts its time.
    void appear(Window& window);

    std::shared_ptr<Label> title_, text_;
    std::function<void()> action_;
    std::uint64_t timer_ = 0;
    Point down_;
    std::deque<std::shared_ptr<NotificationBanner>> queue_;  // shown one: those waiting behind it
    std::weak_ptr<View> waitingBehind_;                        // waiting one: the banner shown

};

}  // namespace ui
