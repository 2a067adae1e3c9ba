/*
 * Animates view properties by keeping old and new values and mixing them whenever a drawn value is
 * asked for. begin opens a capture on a stack, willChange notes the old value in the innermost
 * one, and commit pairs it with the value the view has by then and moves it to running_. The view
 * itself holds its final value at once; presentation supplies the moving one. Views are kept as
 * raw pointers, so forget has to be called before a view is destroyed.
 */
#include "ui/Animator.h"

#include "os/RunLoop.h"
#include "ui/View.h"

#include <cmath>

namespace ui {

namespace {
// Slow at both ends: a quarter of the time gives 0.156 of the way, half gives 0.5. Times outside 0
// to 1 are clamped.
double ease(double t) { return t <= 0 ? 0 : t >= 1 ? 1 : t * t * (3 - 2 * t); }
double mix(double a, double b, double t) { return a + (b - a) * t; }
Rect mix(const Rect& a, const Rect& b, double t) {
    return {mix(a.x(), b.x(), t), mix(a.y(), b.y(), t), mix(a.width(), b.width(), t), mix(a.height(), b.height(), t)};
}
AffineTransform mix(const AffineTransform& a, const AffineTransform& b, double t) {
    return {mix(a.a, b.a, t), mix(a.b, b.b, t), mix(a.c, b.c, t), mix(a.d, b.d, t), mix(a.tx, b.tx, t), mix(a.ty, b.ty, t)};
}
// Fills in the one field that belongs to the property; the others keep their defaults.
Animator::Value current(View* v, Animator::Property p) {
    Animator::Value out;
    switch (p) {
        case Animator::Property::Frame: out.rect = v->frame(); break;
        case Animator::Property::Bounds: out.rect = v->bounds(); break;
        case Animator::Property::Alpha: out.alpha = v->alpha(); break;
        case Animator::Property::Transform: out.transform = v->transform(); break;
    }
    return out;
}
}  // namespace

Animator& Animator::shared() {
    static Animator a;
    return a;
}

void Animator::begin(double duration, double delay) {
    stack_.push_back(Capture{std::max(0.0, duration), std::max(0.0, delay), {}, {}});
}

void Animator::commit(std::function<void(bool)> completion) {
    if (stack_.empty()) return;
    Capture c = std::move(stack_.back());
    stack_.pop_back();
    auto& loop = os::RunLoop::main();
    double now = loop.now();
    // Ended animations are swept out here, as presentation merely skips them.
    std::erase_if(running_, [&](const auto& kv) { return now >= kv.second.start + kv.second.duration; });
    if (c.duration > 0 && enabled_) {
        for (auto& key : c.changed) {
            Value from = c.from[key];
            // An animation already running starts the new one from where it is drawn now.
            Value shown;
            if (presentation(key.first, key.second, shown)) from = shown;
            // The start may lie in the future. Until then ease gets a negative time and returns 0,
            // so the old value is drawn during the delay.
            running_[{key.first, key.second}] = Running{from, current(key.first, key.second), now + c.delay, c.duration};
        }
    }
    // Scheduled even when nothing is animated, so a completion still runs through the loop with a
    // zero duration.
    if (completion) loop.after(c.delay + c.duration, [completion = std::move(completion)] { completion(true); });
}

void Animator::setPendingTiming(double duration, double delay) {
    if (stack_.empty()) return;
    stack_.back().duration = std::max(0.0, duration);
    stack_.back().delay = std::max(0.0, delay);
}

void Animator::willChange(View* view, Property p, const Value& from) {
    if (stack_.empty() || !enabled_) {
        // An immediate change ends the motion of that property; otherwise the old animation would
        // go on hiding the new value.
        running_.erase({view, p});
        return;
    }
    Capture& c = stack_.back();
    auto key = std::make_pair(view, p);
    // emplace keeps the first value. A frame set from A to B and then to C in one capture moves
    // from A to C.
    if (c.from.emplace(key, from).second) c.changed.push_back(key);
}

bool Animator::presentation(const View* view, Property p, Value& out) const {
    auto it = running_.find({view, p});
    if (it == running_.end()) return false;
    const Running& r = it->second;
    double now = os::RunLoop::main().now();
    if (now >= r.start + r.duration) return false;
    // The duration can't be zero here, because commit stores an animation only when it is
    // positive.
    double t = ease((now - r.start) / r.duration);
    out.rect = mix(r.from.rect, r.to.rect, t);
    out.alpha = mix(r.from.alpha, r.to.alpha, t);
    out.transform = mix(r.from.transform, r.to.transform, t);
    return true;
}

bool Animator::isAnimating() const {
    double now = os::RunLoop::main().now();
    // One that is still waiting out its delay counts as animating too.
    for (const auto& [k, r] : running_)
        if (now < r.start + r.duration) return true;
    return false;
}

void Animator::forget(const View* view) {
    for (auto it = running_.begin(); it != running_.end();) {
        if (it->first.first == view) it = running_.erase(it);
        else ++it;
    }
    for (auto& c : stack_) {
        // Both lists must lose the view, since commit reads its current value through every key
        // left in changed.
        std::erase_if(c.changed, [&](const auto& k) { return k.first == view; });
        for (auto it = c.from.begin(); it != c.from.end();) {
            if (it->first.first == view) it = c.from.erase(it);
            else ++it;
        }
    }
}

}  // namespace ui
