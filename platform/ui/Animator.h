#pragma once
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "ui/Geometry.h"

namespace ui {

class View;

// Runs view animations on the main run loop's clock: a captured change is
// drawn moving from its old to its new value; completions run when the
// clock passes the end (os::RunLoop::advance in tests).
class Animator {
public:
    enum class Property { Frame, Bounds, Alpha, Transform };
    struct Value {
        Rect rect;
        double alpha = 1;
        AffineTransform transform;
    };

    static Animator& shared();

    void begin(double duration, double delay);
    void commit(std::function<void(bool)> completion);
    // Sets the timing of the innermost open capture.
    void setPendingTiming(double duration, double delay);
    bool capturing() const { return !stack_.empty(); }
    void setEnabled(bool e) { enabled_ = e; }
    bool enabled() const { return enabled_; }

    // Called by a view before it changes an animatable property.
    void willChange(View* view, Property p, const Value& from);
    // The value drawn now, when the property is animating.
    bool presentation(const View* view, Property p, Value& out) const;
    // Whether anything is still moving.
    bool isAnimating() const;
    void forget(const View* view);

private:
    struct Capture {
        double duration, delay;
        std::vector<std::pair<View*, Property>> changed;
        std::map<std::pair<View*, Property>, Value> from;
    };
    struct Running {
        Value from, to;
        double start, duration;
    };
    std::vector<Capture> stack_;
    std::map<std::pair<const View*, Property>, Running> running_;
    bool enabled_ = true;
};

}  // namespace ui
