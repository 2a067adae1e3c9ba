/*
 * Routes fingers and keys into a view tree, swaps the root screen with its appearance calls, and
 * draws the result. Fingers going down pick one view by hit test, and that view gets the whole
 * gesture until it ends or is cancelled, unless the keyboard claims it. The main-thread global
 * gKey names the key window, which decides where the keyboard is drawn and which modal box holds
 * back keys. Input and drawing both first adjust the keyboard shift and the layout, so that hits
 * match what is seen.
 */
#include "ui/Window.h"

#include "os/RunLoop.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Control.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/Keyboard.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/TextView.h"
#include "ui/ViewController.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace ui {

namespace {
Window* gKey = nullptr;
std::atomic<bool> gRedraw{false};
double gRedrawAt = std::numeric_limits<double>::infinity();  // main thread
}

void Window::requestRedraw() {
    // Set before the wake, so the woken loop finds the request.
    gRedraw.store(true);
    os::RunLoop::main().wake();
}

void Window::requestRedrawAt(double loopTime) { gRedrawAt = std::min(gRedrawAt, loopTime); }

// The plain read spares the atomic write when nothing is pending, the usual case for a caller that
// polls.
bool Window::takeRedrawRequest() { return gRedraw.load() && gRedraw.exchange(false); }

double Window::nextRedrawAt() { return gRedrawAt; }

void Window::clearRedrawAt() { gRedrawAt = std::numeric_limits<double>::infinity(); }

Window::Window(const Rect& frame) : View(frame) { setHidden(true); }

Window::~Window() {
    if (gKey == this) gKey = nullptr;
}

Window* Window::keyWindow() { return gKey; }

void Window::makeKeyWindow() { gKey = this; }

void Window::makeKeyAndVisible() {
    gKey = this;
    setHidden(false);
    // Appearance calls go out on the first showing only; later calls just unhide the window and
    // make it key.
    if (!visible_) {
        visible_ = true;
        if (root_) {
            root_->beginAppearanceTransition(true, false);
            root_->endAppearanceTransition();
        }
    }
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    if (vc == root_) return;
    // Holds the old screen through its last callbacks, after root_ has let go of it or is about
    // to.
    auto old = root_;
    if (old && visible_) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    if (old && visible_) old->endAppearanceTransition();
    root_ = std::move(vc);
    if (!root_) return;
    // Loaded and sized before the appearance begins, so viewWillAppear already sees the final
    // frame.
    auto v = root_->view();
    v->setFrame(bounds());
    if (visible_) root_->beginAppearanceTransition(true, false);
    // Index 0 keeps the screen beneath overlays already in the window.
    insertSubview(v, 0);
    if (visible_) root_->endAppearanceTransition();
}

TouchSet Window::touchSet() const {
    TouchSet set;
    for (const auto& t : touches_) set.push_back(t.get());
    return set;
}

void Window::fingersDown(const std::vector<Point>& points) {
    // Fingers still down from an unfinished gesture are cancelled first, so their view is not left
    // waiting for an end.
    if (!touches_.empty()) touchCancelled();
    keyboardTouch_ = false;
    if (points.empty()) return;
    keepEditingInSight();
    // The keyboard lies over everything: a touch on it is its own.
    if (isKeyWindow() && Keyboard::shared().covers(points[0])) {
        // No touches are made in this case, so moves are ignored until fingersUp presses the key
        // under the lifted finger.
        keyboardTouch_ = true;
        return;
    }
    layoutIfNeeded();
    View* hit = hitTest(points[0], nullptr);
    if (!hit) return;
    // Keeps the hit view alive for the whole gesture, even if a handler takes it out of the tree.
    touchView_ = hit->sharedFromThis();
    double now = os::RunLoop::main().now();
    for (Point p : points) touches_.push_back(std::make_unique<Touch>(this, hit, p, now));
    downAt_ = points;
    TouchSet set = touchSet();
    Event e(set);
    hit->touchesBegan(set, &e);
}

void Window::fingersMoved(const std::vector<Point>& points) {
    if (touches_.empty()) return;
    double now = os::RunLoop::main().now();
    // Fingers are matched by index; points beyond the known touches are ignored.
    for (std::size_t i = 0; i < touches_.size() && i < points.size(); ++i)
        touches_[i]->moveTo(points[i], now, Touch::Phase::Moved);
    auto keep = touchView_;
    TouchSet set = touchSet();
    Event e(set);
    touches_[0]->view()->touchesMoved(set, &e);
}

void Window::fingersUp(const std::vector<Point>& points) {
    if (keyboardTouch_) {
        keyboardTouch_ = false;
        if (!points.empty()) Keyboard::shared().pressKey(points[0]);
        return;
    }
    if (touches_.empty()) return;
    double now = os::RunLoop::main().now();
    for (std::size_t i = 0; i < touches_.size() && i < points.size(); ++i)
        touches_[i]->moveTo(points[i], now, Touch::Phase::Ended);
    // The state is emptied before any handler runs, so a handler sees isTouching() false and may
    // start a new gesture. The locals keep the view and touches alive until the calls return.
    auto keep = std::move(touchView_);
    auto owned = std::move(touches_);
    touches_.clear();
    TouchSet set;
    for (const auto& t : owned) set.push_back(t.get());
    Event e(set);
    View* view = owned[0]->view();
    // A one-finger tap may belong to a tap recognizer on the way up (not on controls).
    std::shared_ptr<TapGestureRecognizer> tap;
    // Up to 10 points of travel still counts as a tap: a move by (6, 8) is exactly 10 and passes,
    // one by (8, 8) is about 11.3 and does not.
    bool still = owned.size() == 1 && !downAt_.empty() && std::hypot(points[0].x - downAt_[0].x, points[0].y - downAt_[0].y) <= 10;
    // Controls and text views keep their own taps.
    if (still && !dynamic_cast<Control*>(view) && !dynamic_cast<TextView*>(view)) {
        // The nearest view with an enabled recognizer wins, and within it the first such
        // recognizer.
        for (View* v = view; v && !tap; v = v->superview())
            for (const auto& r : v->gestureRecognizers())
                if (r->isEnabled()) {
                    tap = r;
                    break;
                }
    }
    // A recognizer that cancels touches replaces the view's touchesEnded with touchesCancelled; it
    // fires after either.
    if (tap && tap->cancelsTouchesInView()) {
        for (auto* t : set) t->setPhase(Touch::Phase::Cancelled);
        view->touchesCancelled(set, &e);
    } else {
        view->touchesEnded(set, &e);
    }
    if (tap) tap->fire();
}

void Window::touchCancelled() {
    keyboardTouch_ = false;
    if (touches_.empty()) return;
    auto keep = std::move(touchView_);
    auto owned = std::move(touches_);
    touches_.clear();
    TouchSet set;
    for (const auto& t : owned) {
        t->setPhase(Touch::Phase::Cancelled);
        set.push_back(t.get());
    }
    Event e(set);
    owned[0]->view()->touchesCancelled(set, &e);
}

void Window::typeText(const std::string& text) {
    if (auto* r = keyResponder()) r->insertText(text);
}

void Window::deleteBackward() {
    if (auto* r = keyResponder()) r->deleteBackward();
}

void Window::returnKey() {
    if (auto* r = keyResponder()) r->returnKey();
}

View* Window::modalView() const {
    // Walks from the last subview back, so the topmost box is found first.
    for (auto it = subviews().rbegin(); it != subviews().rend(); ++it) {
        View* v = it->get();
        if (!v->isHidden() && (dynamic_cast<AlertView*>(v) || dynamic_cast<ActionSheet*>(v))) return v;
    }
    return nullptr;
}

void Window::keepEditingInSight() {
    std::shared_ptr<View> holder;
    double want = 0;
    // Without a visible keyboard over this window, or with the input behind a modal box, there is
    // no input; want stays 0 and an earlier shift is undone.
    auto* input = isKeyWindow() && Keyboard::shared().isVisible() ? dynamic_cast<View*>(keyResponder()) : nullptr;
    if (input && input->window() == this && input != this) {
        View* top = input;
        while (top->superview() != this) top = top->superview();
        holder = top->sharedFromThis();
        // Where the input lies with the holder unmoved.
        double moved = holder && holder == shifted_.lock() ? shift_ : 0;
        Rect r = input->convertRectToView(input->bounds(), nullptr).offsetBy(0, moved);
        double under = r.maxY() + kKeyboardMargin - Keyboard::shared().frame().y();
        // With the keyboard's top at 264, an input from 300 to 330 needs 330 + 8 - 264 = 74. One
        // from 50 to 350 would need 94 but gets 50, which brings its top to the window's edge.
        want = std::max(0.0, std::min(under, r.y()));
    }
    if (auto old = shifted_.lock(); old && old != holder) {
        // Undone only if the transform is still the one set here; a transform the screen has set
        // since is left alone.
        if (old->transform() == AffineTransform::translation(0, -shift_)) old->setTransform(AffineTransform::identity());
        shifted_.reset();
        shift_ = 0;
    } else if (!old) {
        shift_ = 0;
    }
    // A view turned or scaled by its screen is not moved.
    if (!holder || !(holder->transform() == AffineTransform::translation(0, -shift_))) return;
    if (want == shift_) return;
    holder->setTransform(want > 0 ? AffineTransform::translation(0, -want) : AffineTransform::identity());
    shifted_ = holder;
    shift_ = want;
}

Responder* Window::keyResponder() {
    Responder* r = Responder::firstResponder();
    if (!r || !gKey) return r;
    View* modal = gKey->modalView();
    if (!modal) return r;
    auto* view = dynamic_cast<View*>(r);
    // A first responder that is not a view, such as a controller, is held back as well while a box
    // is up.
    return view && view->isDescendantOfView(modal) ? r : nullptr;
}

// Whether the window's own background paints every pixel of its bounds
// opaquely (whole device pixels, no fade, no transform, square corners):
// then the white under it is never seen.
bool Window::coversItsPixels(GraphicsContext& ctx) const {
    // The shown values are compared with the set ones, so a window in the middle of an animation
    // does not count as covering.
    if (backgroundColor().alpha() < 1 || presentationAlpha() < 1 || !presentationTransform().isIdentity() ||
        layer().cornerRadius() > 0 || bounds().origin.x != 0 || bounds().origin.y != 0 ||
        !(presentationFrame() == frame()) || presentationBounds().size != frame().size)
        return false;
    cairo_t* cr = ctx.cairo();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    Rect b = bounds();
    double x0 = b.x(), y0 = b.y(), x1 = b.maxX(), y1 = b.maxY();
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    // At scale 2 an edge at 10.5 points falls on pixel 21 and passes; one at 10.25 falls on 20.5,
    // covers its pixel only in part and needs the white beneath.
    for (double v : {x0, y0, x1, y1})
        if (v != std::round(v)) return false;
    return true;
}

void Window::render(GraphicsContext& ctx) {
    // The shift comes before the layout and drawing so that this very picture shows it.
    keepEditingInSight();
    layoutIfNeeded();
    ctx.save();
    if (!coversItsPixels(ctx)) {
        ctx.setFillColor(Color::whiteColor());
        ctx.fillRect(bounds());
    }
    ctx.translate(-frame().x(), -frame().y());
    bool wasHidden = isHidden();
    // A new window starts hidden; showing it for the drawing alone lets snapshot work before
    // makeKeyAndVisible.
    setHidden(false);
    drawHierarchy(ctx);
    setHidden(wasHidden);
    ctx.restore();
    // The keyboard lies over the key window, where a shifted screen left its bottom.
    if (isKeyWindow()) Keyboard::shared().draw(ctx);
}

std::shared_ptr<Image> Window::snapshot(double scale) {
    auto ctx = GraphicsContext::createBitmap(bounds().size, scale, true);
    render(*ctx);
    return ctx->makeImage();
}

bool Window::writePng(const std::string& path, double scale) {
    auto img = snapshot(scale);
    return img && img->writePng(path);
}

}  // namespace ui
