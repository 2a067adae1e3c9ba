#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "ui/ScrollView.h"

namespace ui {

class ActivityIndicatorView;
class Label;

// Pull-to-refresh control attached to a scroll view (or table). Pulling past
// its height and letting go, or beginRefreshing(), runs the begin callback;
// endRefreshing() puts it back. A begin asked for before the control is on
// screen takes effect when it is first laid out in a window. A footer whose
// load brought no new rows (the content grew no longer by the turn after
// endRefreshing) says kNoMoreText for kNoMoreSeconds before it goes. A
// footer told that the list has ended (setEnded) says kNoMoreText until it
// is told otherwise, and no pull of it (nor beginRefreshing) starts a load.
class RefreshView : public View {
public:
    enum class State { Normal, Pulling, Refreshing };
    static constexpr double kHeight = 64;
    static constexpr const char* kNoMoreText = "没有更多数据";
    static constexpr double kNoMoreSeconds = 1.5;

    ~RefreshView() override;

    // Attaches to a scroll view (adds itself to it). Detaches from any earlier one.
    void setScrollView(ScrollView* scrollView);
    // The scroll view while attached to it.
    ScrollView* scrollView() const { return attached(); }

    std::function<void(RefreshView*)> beginRefreshingCallback;
    std::function<void(RefreshView*, State)> refreshStateChangeCallback;
    std::function<void(RefreshView*)> endStateChangeCallback;

    void beginRefreshing();
    void endRefreshing();
    bool isRefreshing() const { return state_ == State::Refreshing; }
    // Footer: the list has no more rows to load (until a reload says otherwise).
    void setEnded(bool ended);
    bool isEnded() const { return ended_; }
    // A begin waiting for the first layout on screen.
    bool isBeginPending() const { return pending_; }
    // The text it shows.
    std::string text() const;
    State state() const { return state_; }

    void layoutSubviews() override;
    void didMoveToWindow() override;
    void willMoveToSuperview(View* newSuperview) override;

protected:
    RefreshView();
    virtual bool isHeader() const = 0;
    virtual std::string textForState(State s) const = 0;

private:
    ScrollView* attached() const { return scrollView_ && superview() == scrollView_ ? scrollView_ : nullptr; }
    void observe(ScrollView::ScrollEvent e);
    void setState(State s);
    void start();
    double pulledDistance() const;
    void place();
    // Gives back the room it took in the scroll view while refreshing.
    void collapse();
    // Footer, the turn after endRefreshing: collapses, or first says that no rows came.
    void loaded();

    ScrollView* scrollView_ = nullptr;
    State state_ = State::Normal;
    bool pending_ = false;
    bool insetAdded_ = false;    // its height is in the scroll view's inset
    bool noMore_ = false;        // saying kNoMoreText
    bool ended_ = false;         // footer: the list ended, no pull loads
    double contentAtStart_ = 0;  // footer: the content height when the load began
    std::uint64_t collapseTimer_ = 0;
    std::shared_ptr<Label> label_;
    std::shared_ptr<ActivityIndicatorView> spinner_;
};

}  // namespace ui
