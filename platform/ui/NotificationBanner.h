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
// One banner shows per window at a time, and the newest shows at once: one
// that comes while another of the same title shows takes its place and its
// count, so that banners that come together collapse into the newest, which
// says how many more came with it ("另有N条消息" on its title line) and
// whose tap does what the newest's does. A banner of another title that it
// covers waits behind it and shows again, for its own kShowSeconds, when it
// has gone.
//
// It lies below the navigation bar shown at the top of the window, so that
// the bar's buttons (返回) stay in sight and in reach however many banners
// come; it follows the bar as the bar shows or hides. A finger that lifts
// from a banner that another has taken the place of meanwhile (a newer
// alarm) taps the banner that stands there then.
//
// A banner that comes where none stood takes no touch for its first
// touchGuardSeconds: a tap meant for the screen under it, begun as it
// came, reaches that screen. One that takes the place of another (a newer
// alarm collapsing into it) takes touches as that one did.
class NotificationBanner : public View {
public:
    static constexpr double kShowSeconds = 5.0;
    static constexpr double kHeight = 64;
    // Its gap to the window's edges and to the bar above it.
    static constexpr double kMargin = 6;
    static constexpr const char* kIdentifier = "banner";
    static constexpr double kTouchGuardSeconds = 1.0;
    // The guard of every banner (tests of what a tap does set 0); negative: the default.
    static void setTouchGuardSeconds(double seconds);
    static double touchGuardSeconds();

    // Shows a banner at the top of the window at once, in place of the one
    // shown (collapsing those of its title into it).
    static std::shared_ptr<NotificationBanner> show(Window& window, const std::string& title, const std::string& text,
                                                    std::function<void()> action = nullptr);
    // The text that says how many more banners it stands for ("" for none).
    static std::string moreText(std::size_t more);
    // The banner shown in the window, or nullptr.
    static NotificationBanner* shownIn(const Window& window);
    // Where a banner's top lies in the window: kMargin below the bottom of
    // the navigation bar shown at the window's top, or kMargin without one.
    static double topIn(const Window& window);

    std::string title() const;
    std::string text() const;
    // How many banners of its title came before it and collapsed into it.
    std::size_t moreCount() const { return more_; }
    std::string moreLine() const;
    // Takes the banner away (a waiting one leaves the queue unseen); the
    // next one waiting shows.
    void dismiss();
    // Whether it waits behind the banner shown.
    bool isWaiting() const { return !waitingBehind_.expired(); }
    // The banners of other titles waiting behind this one, in order.
    std::size_t waitingCount() const { return queue_.size(); }

    // Nothing while the guard lasts: the touch goes to the view under it.
    View* hitTest(Point p, Event* event) override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override {}
    // Also keeps it below the bar: it is laid out on every pass of its window.
    void layoutSubviews() override;

private:
    explicit NotificationBanner(const Rect& frame);
    // Puts it into the window and starts its time.
    void appear(Window& window);
    // Takes it out of the window for one that comes in its place.
    void leave();
    void setMore(std::size_t more);
    // The end of a touch on it: a tap (a short way from where the finger
    // went down) runs its action; either way it goes.
    void lifted(Point down, Point up);

    std::shared_ptr<Label> title_, text_, moreLabel_;
    std::size_t more_ = 0;
    std::function<void()> action_;
    std::uint64_t timer_ = 0;
    double since_ = 0;  // when a banner began to stand in its place (run-loop time)
    bool labelsLaidOut_ = false;  // for labelsSize_ and the count as it is
    Size labelsSize_;
    Point down_;
    std::deque<std::shared_ptr<NotificationBanner>> queue_;  // shown one: those waiting behind it
    std::weak_ptr<View> waitingBehind_;                        // waiting one: the banner shown

};

}  // namespace ui
