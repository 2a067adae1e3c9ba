#pragma once
#include <functional>

#include "ui/ScrollView.h"

namespace ui {

class ActivityIndicatorView;
class Label;

// Pull-to-refresh control attached to a scroll view (or table). Pulling past
// its height and letting go, or beginRefreshing(), runs the begin callback;
// endRefreshing() puts it back. A begin asked for before the control is on
// screen takes effect when it is first laid out in a window.
class RefreshView : public View {
public:
    enum class State { Normal, Pulling, Refreshing };
    static constexpr double kHeight = 64;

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
    // A begin waiting for the first layout on screen.
    bool isBeginPending() const { return pending_; }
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

    ScrollView* scrollView_ = nullptr;
    State state_ = State::Normal;
    bool pending_ = false;
    std::shared_ptr<Label> label_;
    std::shared_ptr<ActivityIndicatorView> spinner_;
};

}  // namespace ui
