#pragma once
#include <functional>

namespace ui {

class View;

// Recognises a tap (a touch that ends where it began) on its view or any
// view inside it, except on controls, which keep their own taps. With
// cancelsTouchesInView the touched view gets touchesCancelled instead of
// touchesEnded.
class TapGestureRecognizer {
public:
    using Action = std::function<void(TapGestureRecognizer*)>;

    explicit TapGestureRecognizer(Action action) : action_(std::move(action)) {}

    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool cancelsTouchesInView() const { return cancels_; }
    void setCancelsTouchesInView(bool c) { cancels_ = c; }
    void fire() {
        if (action_) action_(this);
    }

    // Set by the view it is added to.
    void setView(View* v) { view_ = v; }

private:
    Action action_;
    View* view_ = nullptr;
    bool enabled_ = true;
    bool cancels_ = true;
};

}  // namespace ui
