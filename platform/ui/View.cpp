/*
 * Runs a tree of views: each view owns its subviews and points back at its superview with a plain
 * pointer, and the last subview in the list is the front one. The setters of frame, bounds, alpha
 * and transform hand the old value to the Animator before they change the field, so the fields
 * hold final values and the presentation functions give those shown now. Layout and drawing go
 * down the tree, and hit testing goes from front to back. The coordinate functions must match the
 * matrix that drawHierarchy sets up, or touches land beside what is drawn.
 */
#include "ui/View.h"

#include "ui/Animator.h"
#include "ui/GraphicsContext.h"
#include "ui/ImageLoadQueue.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
enum { kFrame, kBounds, kAlpha, kTransform };

struct BlockState {
    std::string name;
    double duration = 0.2;
    double delay = 0;
    std::function<void()> didStop;
};
// A stack, so begin and commit pairs can nest; the setters of duration, delay and callback change
// the innermost block.
std::vector<BlockState>& blocks() {
    static std::vector<BlockState> b;
    return b;
}
}  // namespace

View::View(const Rect& frame) : View(frame, &View::layerClass) {}

// A null factory, or one that returns null, gives a plain Layer, so layer_ is never null
// afterwards and the other methods use it unchecked.
View::View(const Rect& frame, LayerClass layerClass) : frame_(frame), layer_(layerClass ? layerClass() : nullptr) {
    if (!layer_) layer_ = std::make_shared<Layer>();
    layer_->setFrame(frame_);
}

// Recognizers and subviews can outlive this view through other shared pointers, so their plain
// pointers back to it are cleared, and the Animator drops it too.
View::~View() {
    Animator::shared().forget(this);
    for (auto& r : recognizers_) r->setView(nullptr);
    for (auto& s : subviews_) s->superview_ = nullptr;
}

// Call it before the field changes, since it reads the current value as the one to animate from.
// Only the part of v that belongs to the property is filled in.
void View::recordAnimated(int property) {
    Animator::Value v;
    Animator::Property p = Animator::Property::Frame;
    switch (property) {
        case kFrame: v.rect = frame_; p = Animator::Property::Frame; break;
        case kBounds: v.rect = bounds(); p = Animator::Property::Bounds; break;
        case kAlpha: v.alpha = alpha_; p = Animator::Property::Alpha; break;
        case kTransform: v.transform = transform_; p = Animator::Property::Transform; break;
    }
    Animator::shared().willChange(this, p, v);
}

void View::setFrame(const Rect& frame) {
    if (frame == frame_) return;
    recordAnimated(kFrame);
    const Size old = frame_.size;
    // Only a new size asks for layout; a view that just moves keeps the layout it has.
    if (frame.size != frame_.size) needsLayout_ = true;
    frame_ = frame;
    layer_->setFrame(frame_);
    if (old != frame_.size) resizeSubviews(old);
    ImageLoadQueue::lookAgain();
}

void View::setBounds(const Rect& b) {
    if (b == bounds()) return;
    recordAnimated(kBounds);
    // The centre is read before frame_ changes, because a new bounds size grows or shrinks the
    // view around it. A frame of (0, 0, 100, 100) given bounds of 60 by 40 becomes (20, 30, 60,
    // 40).
    Point c = center();
    const Size old = frame_.size;
    if (b.size != frame_.size) needsLayout_ = true;
    boundsOrigin_ = b.origin;
    frame_ = Rect(c.x - b.width() / 2, c.y - b.height() / 2, b.width(), b.height());
    layer_->setFrame(frame_);
    if (old != frame_.size) resizeSubviews(old);
    ImageLoadQueue::lookAgain();  // scrolled: other views may have come into sight
}

namespace {

// One axis of a subview that follows its superview: the change `delta` of
// the superview's length goes to the flexible parts (leading margin, length,
// trailing margin) in proportion to their lengths, evenly when all are 0.
void spreadAutoresizeDelta(double delta, bool flexLead, bool flexLength, bool flexTrail, double& lead,
                           double& length, double trail) {
    // A negative margin weighs 0, so it takes no share while another flexible part has length.
    // With both margins flexible, lead 30, trail 10 and delta 20, lead grows by 20 * 30 / 40 = 15;
    // the trailing 5 needs no code, as it is what remains.
    const double wl = flexLead ? std::max(0.0, lead) : 0, wn = flexLength ? std::max(0.0, length) : 0,
                 wt = flexTrail ? std::max(0.0, trail) : 0;
    const int parts = int(flexLead) + int(flexLength) + int(flexTrail);
    if (parts == 0) return;
    const double total = wl + wn + wt;
    const double toLead = total > 0 ? delta * wl / total : (flexLead ? delta / parts : 0);
    const double toLength = total > 0 ? delta * wn / total : (flexLength ? delta / parts : 0);
    lead += toLead;
    length = std::max(0.0, length + toLength);
}

}  // namespace

void View::resizeSubviews(Size old) {
    if (!autoresizesSubviews_) return;
    const double dw = frame_.width() - old.width, dh = frame_.height() - old.height;
    // Walks a copy, so the loop stays valid and the subviews stay alive if a setFrame changes the
    // list. Each setFrame resizes that subview's own subviews in turn.
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) {
        const unsigned m = s->autoresizing_;
        if (m == AutoresizeNone) continue;
        Rect f = s->frame_;
        double x = f.x(), y = f.y(), w = f.width(), h = f.height();
        // An axis whose length did not change is left alone, so its position and size stay exactly
        // as they were.
        if (dw != 0)
            spreadAutoresizeDelta(dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin, x, w,
                                  old.width - f.maxX());
        if (dh != 0)
            spreadAutoresizeDelta(dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin, y, h,
                                  old.height - f.maxY());
        s->setFrame(Rect(x, y, w, h));
    }
}

void View::setCenter(Point c) { setFrame(Rect(c.x - frame_.width() / 2, c.y - frame_.height() / 2, frame_.width(), frame_.height())); }

void View::setTransform(const AffineTransform& t) {
    if (t == transform_) return;
    recordAnimated(kTransform);
    transform_ = t;
}

void View::setHidden(bool h) {
    if (h == hidden_) return;
    hidden_ = h;
    ImageLoadQueue::lookAgain();
}

void View::setAlpha(double a) {
    a = std::clamp(a, 0.0, 1.0);
    if (a == alpha_) return;
    recordAnimated(kAlpha);
    alpha_ = a;
    ImageLoadQueue::lookAgain();
}

// --- hierarchy ---

void View::addSubview(std::shared_ptr<View> view) { insertAt(std::move(view), subviews_.size() + 1); }

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) { insertAt(std::move(view), index); }

// Puts the view right in front of sibling, or in front of all subviews when sibling is not one of
// them.
void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == sibling; });
    if (it == subviews_.end()) return addSubview(std::move(view));
    std::size_t idx = static_cast<std::size_t>(it - subviews_.begin()) + 1;
    if (view.get() && view->superview_ == this) {
        auto cur = std::find(subviews_.begin(), subviews_.end(), view);
        // insertAt takes the view out before it applies the index, which shifts later siblings
        // down by one. In [A, B, C], A above B starts as index 2 and becomes 1, giving [B, A, C].
        if (cur - subviews_.begin() < static_cast<std::ptrdiff_t>(idx)) --idx;
    }
    insertAt(std::move(view), idx);
}

// Puts the view right behind sibling, or behind all subviews when sibling is not found. The index
// is corrected as in insertSubviewAbove.
void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == sibling; });
    if (it == subviews_.end()) return insertAt(std::move(view), 0);
    std::size_t idx = static_cast<std::size_t>(it - subviews_.begin());
    if (view.get() && view->superview_ == this) {
        auto cur = std::find(subviews_.begin(), subviews_.end(), view);
        if (cur - subviews_.begin() < static_cast<std::ptrdiff_t>(idx)) --idx;
    }
    insertAt(std::move(view), idx);
}

void View::insertAt(std::shared_ptr<View> view, std::size_t index) {
    // Refuses null, the view itself and any of its ancestors; an ancestor would close a loop, and
    // walks up superview_ such as window would not end.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    Window* oldWindow = view->window();
    Window* newWindow = window();
    if (view->superview_ == this) {
        // Moving within the same superview.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        subviews_.erase(it);
        // The index counts positions with the view already taken out, and one past the end means
        // the front. A move like this sends no superview or window notices.
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
        return;
    }
    // The will calls run while the view is still in its old place, the did calls once it is in the
    // new one. The window pair is sent only when the window really changes. The view parameter
    // holds a reference, so detaching cannot destroy the view in between.
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) view->notifyWillMoveToWindow(newWindow);
    view->detachFromSuperview();
    view->superview_ = this;
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
    view->needsLayout_ = true;
    view->didMoveToSuperview();
    if (oldWindow != newWindow) view->notifyDidMoveToWindow();
    didAddSubview(view.get());
}

void View::notifyWillMoveToWindow(Window* w) {
    willMoveToWindow(w);
    for (auto& s : subviews_) s->notifyWillMoveToWindow(w);
}

void View::notifyDidMoveToWindow() {
    ImageLoadQueue::lookAgain();
    didMoveToWindow();
    // Walks a copy, because a didMoveToWindow override may add or remove subviews.
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->notifyDidMoveToWindow();
}

void View::detachFromSuperview() {
    if (!superview_) return;
    View* sup = superview_;
    sup->willRemoveSubview(this);
    auto& v = sup->subviews_;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& s) { return s.get() == this; });
    // Cleared before the erase, because the erase may drop the last reference and no member may be
    // touched after it.
    superview_ = nullptr;
    if (it != v.end()) v.erase(it);  // may destroy this; caller holds a reference
}

void View::removeFromSuperview() {
    if (!superview_) return;
    // The superview may hold the last reference, so this one keeps the view alive for the notices
    // after the detach. It is empty when no shared_ptr owns the view.
    auto keep = weak_from_this().lock();
    Window* oldWindow = window();
    if (oldWindow) {
        // Leaving the window: a text input inside ends editing.
        if (auto* fr = dynamic_cast<View*>(Responder::firstResponder()); fr && fr->isDescendantOfView(this))
            fr->resignFirstResponder();
    }
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWillMoveToWindow(nullptr);
    detachFromSuperview();
    didMoveToSuperview();
    if (oldWindow) notifyDidMoveToWindow();
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    // The copy keeps the view alive across the erase, which also makes the iterator unusable.
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
}

// A view counts as its own descendant.
bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

// Searches depth first, starting with this view, so among equal tags the first one met wins.
View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (View* v = s->viewWithTag(tag)) return v;
    return nullptr;
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // The root is the window only if it is a Window; a detached tree gives null.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

// --- coordinates ---

Point View::toSuperview(Point p) const {
    // Made relative to the centre first, since the transform turns and scales around it. With
    // frame (100, 50, 40, 20), bounds at 0 and no transform, (0, 0) becomes (-20, -10) and, added
    // to the centre (120, 60), gives (100, 50).
    Point local{p.x - boundsOrigin_.x - frame_.width() / 2, p.y - boundsOrigin_.y - frame_.height() / 2};
    Point t = transform_.apply(local);
    return {frame_.midX() + t.x, frame_.midY() + t.y};
}

Point View::fromSuperview(Point p) const {
    // The steps of toSuperview undone in reverse order; a change to one needs the same change in
    // the other.
    Point rel{p.x - frame_.midX(), p.y - frame_.midY()};
    Point local = transform_.inverted().apply(rel);
    return {local.x + frame_.width() / 2 + boundsOrigin_.x, local.y + frame_.height() / 2 + boundsOrigin_.y};
}

Point View::convertPointToView(Point p, const View* other) const {
    // Up to the root (window coordinates), then down to other.
    const View* v = this;
    // Stops below the root, whose own frame is not applied, so the result is in the root's
    // coordinates.
    while (v->superview_) {
        p = v->toSuperview(p);
        v = v->superview_;
    }
    if (!other) return p;
    return other->convertPointFromView(p, nullptr);
}

Point View::convertPointFromView(Point p, const View* other) const {
    if (other) p = other->convertPointToView(p, nullptr);
    std::vector<const View*> chain;
    // The chain is gathered upwards but applied from the top down, since each fromSuperview
    // expects a point in its superview's coordinates. The root is left out, as in
    // convertPointToView.
    for (const View* v = this; v->superview_; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
    return p;
}

Rect View::convertRectToView(const Rect& r, const View* other) const {
    Point a = convertPointToView(r.origin, other);
    Point b = convertPointToView({r.maxX(), r.maxY()}, other);
    // A mirroring transform can swap the two corners, so the rect is rebuilt with a size that is
    // not negative.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

Rect View::convertRectFromView(const Rect& r, const View* other) const {
    Point a = convertPointFromView(r.origin, other);
    Point b = convertPointFromView({r.maxX(), r.maxY()}, other);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

// --- touches ---

bool View::pointInside(Point p, Event*) const { return bounds().contains(p); }

View* View::hitTest(Point p, Event* event) {
    // A point outside this view ends the search here, so subviews that stick out of it get no
    // touch there. A hidden, nearly clear or disabled view takes its whole subtree out as well.
    if (hidden_ || !interaction_ || alpha_ < 0.01 || !pointInside(p, event)) return nullptr;
    // Goes backwards because later subviews are drawn on top; the first one that answers wins, and
    // this view takes the touch if none does.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto keep = *it;
        if (View* hit = keep->hitTest(keep->fromSuperview(p), event)) return hit;
    }
    return this;
}

Responder* View::nextResponder() const {
    // A view with a controller passes events to it rather than straight to the superview.
    if (controller_) return controller_;
    return superview_;
}

void View::addGestureRecognizer(std::shared_ptr<TapGestureRecognizer> r) {
    if (!r) return;
    // A recognizer serves one view at a time. Removal sets its view to null, so setView has to
    // come after it.
    if (r->view() && r->view() != this) r->view()->removeGestureRecognizer(r.get());
    r->setView(this);
    recognizers_.push_back(std::move(r));
}

void View::removeGestureRecognizer(const TapGestureRecognizer* r) {
    std::erase_if(recognizers_, [&](const auto& g) {
        if (g.get() != r) return false;
        g->setView(nullptr);
        return true;
    });
}

bool View::endEditing(bool force) {
    auto* fr = dynamic_cast<View*>(Responder::firstResponder());
    if (!fr || !fr->isDescendantOfView(this)) return true;
    return fr->resignFirstResponder() || force;
}

// --- layout ---

void View::setNeedsDisplay() { Window::requestRedraw(); }

void View::layoutIfNeeded() {
    auto keep = weak_from_this().lock();
    if (needsLayout_) {
        // Cleared before layoutSubviews, so a request made during the layout is kept for the next
        // pass.
        needsLayout_ = false;
        if (controller_) controller_->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller_) controller_->viewDidLayoutSubviews();
    }
    // Runs even when this view needed no layout, since a subview deeper down may still need one.
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->layoutIfNeeded();
}

void View::sizeToFit() {
    Size s = sizeThatFits(frame_.size);
    setFrame(Rect(frame_.origin, s));
}

// --- animation ---

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    animate(duration, 0, animations, std::move(completion));
}

void View::animate(double duration, double delay, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    // Changes made by the callback between begin and commit reach the Animator through
    // recordAnimated.
    Animator::shared().begin(duration, delay);
    if (animations) animations();
    Animator::shared().commit(std::move(completion));
}

void View::beginAnimations(const std::string& name) {
    BlockState b;
    b.name = name;
    blocks().push_back(std::move(b));
    Animator::shared().begin(0.2, 0);
}

void View::setAnimationDuration(double seconds) {
    if (!blocks().empty()) blocks().back().duration = seconds;
}

void View::setAnimationDelay(double seconds) {
    if (!blocks().empty()) blocks().back().delay = seconds;
}

void View::setAnimationDidStop(std::function<void()> callback) {
    if (!blocks().empty()) blocks().back().didStop = std::move(callback);
}

// A commit without an open block does nothing.
void View::commitAnimations() {
    if (blocks().empty()) return;
    BlockState b = std::move(blocks().back());
    blocks().pop_back();
    // Re-open the capture with the final duration: the values recorded so far stay.
    Animator& a = Animator::shared();
    // begin was called with 0.2 and the setters only changed the BlockState, so a duration of 0.5
    // set since then takes effect here.
    a.setPendingTiming(b.duration, b.delay);
    std::function<void(bool)> done;
    if (b.didStop) done = [cb = std::move(b.didStop)](bool) { cb(); };
    a.commit(std::move(done));
}

void View::setAnimationsEnabled(bool enabled) { Animator::shared().setEnabled(enabled); }

// Gives the value shown now while the Animator has one for this view, otherwise the stored one;
// the other three presentation functions work alike.
Rect View::presentationFrame() const {
    Animator::Value v;
    return Animator::shared().presentation(this, Animator::Property::Frame, v) ? v.rect : frame_;
}

Rect View::presentationBounds() const {
    Animator::Value v;
    return Animator::shared().presentation(this, Animator::Property::Bounds, v) ? v.rect : bounds();
}

double View::presentationAlpha() const {
    Animator::Value v;
    return Animator::shared().presentation(this, Animator::Property::Alpha, v) ? v.alpha : alpha_;
}

AffineTransform View::presentationTransform() const {
    Animator::Value v;
    return Animator::shared().presentation(this, Animator::Property::Transform, v) ? v.transform : transform_;
}

// --- drawing ---

namespace {
// A box of whole device pixels (x0 <= x1, y0 <= y1).
struct PixelBox {
    double x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The whole device pixels inside a rect given in user space (m has no
// rotation or shear).
PixelBox innerPixels(const cairo_matrix_t& m, double x, double y, double w, double h) {
    // Rounds inwards, so a pixel covered in part is not counted. At scale 2 without offset, x
    // 10.25 and width 20 give 20.5 to 60.5, so pixels 21 to 60. Min and max allow for a negative
    // scale.
    double ax = m.xx * x + m.x0, bx = m.xx * (x + w) + m.x0;
    double ay = m.yy * y + m.y0, by = m.yy * (y + h) + m.y0;
    return {std::ceil(std::min(ax, bx)), std::ceil(std::min(ay, by)), std::floor(std::max(ax, bx)),
            std::floor(std::max(ay, by))};
}

PixelBox intersect(const PixelBox& a, const PixelBox& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Takes `cover` off the boxes of `rest`: each box it cuts splits into the
// parts left around it (a band above, a band below, and the two sides
// between them). Leaves `rest` as it was, and answers false, where that
// would make more than `limit` boxes (then the cover is not taken off:
// what stays is more than the uncovered part, never less).
bool subtract(std::vector<PixelBox>& rest, const PixelBox& cover, std::size_t limit) {
    // A line a few pixels thin (a separator) saves less filling than one
    // more box costs.
    if (cover.x1 - cover.x0 < 4 || cover.y1 - cover.y0 < 4) return false;
    // Counts first and changes nothing, so that a refusal leaves rest untouched. A cover from (20,
    // 30) to (60, 80) inside a box from (0, 0) to (100, 100) cuts one box and leaves four: above,
    // below, left and right.
    std::size_t cut = 0, grow = 0;
    for (const PixelBox& r : rest) {
        const PixelBox o = intersect(r, cover);
        if (o.empty()) continue;
        ++cut;
        grow += (r.y0 < o.y0) + (o.y1 < r.y1) + (r.x0 < o.x0) + (o.x1 < r.x1);
    }
    if (!cut || rest.size() - cut + grow > limit) return false;
    for (std::size_t i = 0, n = rest.size(); i < n;) {
        const PixelBox r = rest[i];
        const PixelBox o = intersect(r, cover);
        if (o.empty()) {
            ++i;
            continue;
        }
        // The last unchecked box fills the gap and n shrinks, while the new pieces go to the end,
        // beyond n. They lie outside the cover, so they are not looked at again. r has to be a
        // copy because its slot is overwritten here.
        rest[i] = rest[--n];
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(n));
        if (r.y0 < o.y0) rest.push_back({r.x0, r.y0, r.x1, o.y0});
        if (o.y1 < r.y1) rest.push_back({r.x0, o.y1, r.x1, r.y1});
        if (r.x0 < o.x0) rest.push_back({r.x0, o.y0, o.x0, o.y1});
        if (o.x1 < r.x1) rest.push_back({o.x1, o.y0, r.x1, o.y1});
    }
    return true;
}

// The whole device pixels the subviews of `view` paint over opaquely with
// their backgrounds (pixel for pixel, whatever lies under them): visible,
// unfaded, untransformed subviews with an opaque background and square
// corners; through clear ones, their own subviews likewise (cut to them
// where they clip). (ox, oy): where the subviews' coordinates start, in the
// coordinates of m. Where they are, as drawHierarchy draws them: the
// values drawn now, while a change is animating too.
void collectOpaqueCover(const View& view, const cairo_matrix_t& m, double ox, double oy, const PixelBox& clip,
                        std::vector<PixelBox>& out) {
    for (const auto& s : view.subviews()) {
        const View& v = *s;
        // The alpha limit is the one below which drawHierarchy blends the view as a group; a
        // blended view lets the background show through.
        if (v.isHidden() || v.layer().cornerRadius() > 0 || v.presentationAlpha() < 0.999 ||
            !v.presentationTransform().isIdentity())
            continue;
        Rect f = v.presentationFrame();
        const Rect b = v.presentationBounds();
        // The size comes from the bounds, around the frame's centre, just as drawHierarchy places
        // the view.
        if (b.size != f.size) f = Rect(f.midX() - b.width() / 2, f.midY() - b.height() / 2, b.width(), b.height());
        PixelBox box = intersect(innerPixels(m, ox + f.x(), oy + f.y(), f.width(), f.height()), clip);
        if (box.empty()) continue;
        if (v.backgroundColor().alpha() >= 1) {
            out.push_back(box);
        } else if (v.backgroundColor().isClear() && !v.layer().mask() && !v.subviews().empty()) {
            // Subtracting the bounds origin follows scrolling: with ox 0, a frame at x 10 and
            // bounds at x 50, a subview at x 60 lands at 20.
            collectOpaqueCover(v, m, ox + f.x() - b.x(), oy + f.y() - b.y(), v.layer().masksToBounds() ? box : clip,
                               out);
        }
    }
}
}  // namespace

// The parts of the background left to fill (in local coordinates, boxes
// that do not overlap): all of it, but for whole pixels that opaque
// subviews paint over anyway. Only with whole-pixel edges, no rotation and
// a clip of whole pixels, where skipping is sure to leave the same pixels.
namespace {
// One switch for all views, set by setSkipsCoveredBackgrounds.
bool skipsCoveredBackgrounds = true;
// More boxes than this: the rest of the covers are left to paint over.
constexpr std::size_t maxFillBoxes = 16;

void backgroundBoxes(const View& view, GraphicsContext& ctx, const Rect& local, const Rect& b,
                     std::vector<Rect>& fill) {
    // Starts with the whole rect, so each early return below simply fills everything.
    fill.clear();
    fill.push_back(local);
    if (!skipsCoveredBackgrounds || view.backgroundColor().isClear() || view.subviews().empty() ||
        view.layer().cornerRadius() > 0 || view.layer().mask())
        return;
    cairo_t* cr = ctx.cairo();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx == 0 || m.yy == 0) return;
    const PixelBox whole = innerPixels(m, local.x(), local.y(), local.width(), local.height());
    PixelBox outer{std::floor(std::min(m.xx * local.x(), m.xx * local.maxX()) + m.x0),
                   std::floor(std::min(m.yy * local.y(), m.yy * local.maxY()) + m.y0),
                   std::ceil(std::max(m.xx * local.x(), m.xx * local.maxX()) + m.x0),
                   std::ceil(std::max(m.yy * local.y(), m.yy * local.maxY()) + m.y0)};
    // Inner and outer pixels agree only when all four edges lie on whole pixels; an edge at 20.5
    // rounds to 21 and to 20, and then nothing is skipped.
    if (whole.x0 != outer.x0 || whole.y0 != outer.y0 || whole.x1 != outer.x1 || whole.y1 != outer.y1) return;
    std::vector<PixelBox> covers;
    collectOpaqueCover(view, m, -b.x(), -b.y(), whole, covers);
    if (covers.empty()) return;
    // A clip that is not whole pixels lets part of a pixel through, where
    // what lies under an opaque subview still shows.
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    // Read before the list is destroyed. Cairo reports an error status when the clip cannot be
    // given as rectangles.
    const bool wholePixels = clip->status == CAIRO_STATUS_SUCCESS;
    cairo_rectangle_list_destroy(clip);
    if (!wholePixels) return;
    std::vector<PixelBox> rest{whole};
    bool cut = false;
    for (const PixelBox& c : covers) {
        // subtract stands on the left so that it runs for each cover, even after an earlier one
        // has cut.
        cut = subtract(rest, c, maxFillBoxes) || cut;
        if (rest.empty()) break;
    }
    if (!cut) return;
    // Back to local coordinates (exact enough: the edges land on whole pixels again).
    fill.clear();
    for (const PixelBox& r : rest) {
        // Undoes the scale and offset: with m.xx 2 and m.x0 10, pixel 30 goes back to 10.
        double x0 = (r.x0 - m.x0) / m.xx, x1 = (r.x1 - m.x0) / m.xx;
        double y0 = (r.y0 - m.y0) / m.yy, y1 = (r.y1 - m.y0) / m.yy;
        fill.push_back(Rect(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)));
    }
}
}  // namespace

void View::setSkipsCoveredBackgrounds(bool skip) { skipsCoveredBackgrounds = skip; }

void View::drawBackground(GraphicsContext& ctx, const Rect& b) {
    if (!background_.isClear()) {
        ctx.setFillColor(background_);
        ctx.fillRoundedRect(b, layer_->cornerRadius());
    }
}

// Draws from back to front: background, layer contents, drawRect, sublayers, subviews, border.
// Saves and restores must stay paired, as each view relies on the matrix and clip its superview
// left.
void View::drawHierarchy(GraphicsContext& ctx) {
    if (hidden_) return;
    double a = presentationAlpha();
    if (a <= 0.001) return;
    auto keep = weak_from_this().lock();
    Rect f = presentationFrame();
    Rect b = presentationBounds();
    // While the bounds animate, the two sizes can differ; the bounds size wins and the frame gives
    // only the centre.
    if (b.size != f.size) f = Rect(f.midX() - b.width() / 2, f.midY() - b.height() / 2, b.width(), b.height());
    AffineTransform t = presentationTransform();
    cairo_t* cr = ctx.cairo();
    cairo_save(cr);
    // Moves to the centre, applies the transform there and steps back by half the size, so (0, 0)
    // is now the top left corner of the view.
    cairo_translate(cr, f.midX(), f.midY());
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_transform(cr, &m);
    cairo_translate(cr, -f.width() / 2, -f.height() / 2);
    // Drawn as one picture and faded once at the end; fading each part by itself would let
    // overlapping parts show through one another.
    bool group = a < 0.999;
    if (group) cairo_push_group(cr);
    Rect local(0, 0, f.width(), f.height());
    if (!background_.isClear()) {
        std::vector<Rect> fill;
        backgroundBoxes(*this, ctx, local, b, fill);
        for (const Rect& r : fill)
            if (!r.isEmpty()) drawBackground(ctx, r);
    }
    if (auto contents = layer_->contentsForDrawing()) ctx.drawImage(*contents, local, layer_->opacity());
    // The clip is set after the background and the contents, so it cuts only what is drawn from
    // here on. A mask takes the place of the layer's own shape, and only its frame and corner
    // radius count.
    if (layer_->masksToBounds() || layer_->mask()) {
        Rect clip = layer_->mask() ? layer_->mask()->frame() : local;
        double r = layer_->mask() ? layer_->mask()->cornerRadius() : layer_->cornerRadius();
        // Keeps opposite corners from overlapping: a radius of 30 on a box of 40 by 20 becomes 10.
        double rad = std::min({r, clip.width() / 2, clip.height() / 2});
        if (rad > 0) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, clip.maxX() - rad, clip.minY() + rad, rad, -M_PI / 2, 0);
            cairo_arc(cr, clip.maxX() - rad, clip.maxY() - rad, rad, 0, M_PI / 2);
            cairo_arc(cr, clip.minX() + rad, clip.maxY() - rad, rad, M_PI / 2, M_PI);
            cairo_arc(cr, clip.minX() + rad, clip.minY() + rad, rad, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
        } else {
            cairo_rectangle(cr, clip.x(), clip.y(), clip.width(), clip.height());
        }
        cairo_clip(cr);
    }
    cairo_save(cr);
    // Shifts by the bounds origin, so drawRect works in bounds coordinates. Sublayers are rendered
    // without this shift and do not scroll, while subviews get it again below.
    cairo_translate(cr, -b.x(), -b.y());
    {
        GraphicsContext::Scope scope(&ctx);
        drawRect(ctx, b);
    }
    cairo_restore(cr);
    for (const auto& l : layer_->sublayers()) l->render(ctx);
    cairo_save(cr);
    cairo_translate(cr, -b.x(), -b.y());
    // A copy, so a view that changes the list while it draws does not break the loop.
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews_)) s->drawHierarchy(ctx);
    cairo_restore(cr);
    // Comes after the subviews so that they cannot cover it.
    if (layer_->borderWidth() > 0) {
        ctx.setStrokeColor(layer_->borderColor());
        ctx.setLineWidth(layer_->borderWidth());
        ctx.strokeRoundedRect(local, layer_->cornerRadius());
    }
    if (group) {
        // Popping the group also brings back the clip and matrix from before the push, so the
        // picture is painted under the superview's clip only.
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, a);
    }
    cairo_restore(cr);
}

}  // namespace ui
