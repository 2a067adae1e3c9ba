#include "ui/Window.h"

#include "os/RunLoop.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"
#include "ui/ViewController.h"

namespace ui {

namespace {
Window* gKey = nullptr;
}

Window::Window(const Rect& frame) : View(frame) { setHidden(true); }

Window::~Window() {
    if (gKey == this) gKey = nullptr;
}

Window* Window::keyWindow() { return gKey; }

void Window::makeKeyWindow() { gKey = this; }

void Window::makeKeyAndVisible() {
    gKey = this;
    setHidden(false);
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
    auto old = root_;
    if (old && visible_) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    if (old && visible_) old->endAppearanceTransition();
    root_ = std::move(vc);
    if (!root_) return;
    auto v = root_->view();
    v->setFrame(bounds());
    if (visible_) root_->beginAppearanceTransition(true, false);
    insertSubview(v, 0);
    if (visible_) root_->endAppearanceTransition();
}

void Window::touchBegan(Point p) {
    if (touch_) touchCancelled();
    layoutIfNeeded();
    View* hit = hitTest(p, nullptr);
    if (!hit) return;
    touchView_ = hit->sharedFromThis();
    touch_ = std::make_unique<Touch>(this, hit, p, os::RunLoop::main().now());
    Event e({touch_.get()});
    hit->touchesBegan({touch_.get()}, &e);
}

void Window::touchMoved(Point p) {
    if (!touch_) return;
    touch_->moveTo(p, os::RunLoop::main().now(), Touch::Phase::Moved);
    auto keep = touchView_;
    Event e({touch_.get()});
    keep->touchesMoved({touch_.get()}, &e);
}

void Window::touchEnded(Point p) {
    if (!touch_) return;
    touch_->moveTo(p, os::RunLoop::main().now(), Touch::Phase::Ended);
    auto keep = touchView_;
    auto t = std::move(touch_);
    touchView_.reset();
    Event e({t.get()});
    keep->touchesEnded({t.get()}, &e);
}

void Window::touchCancelled() {
    if (!touch_) return;
    touch_->setPhase(Touch::Phase::Cancelled);
    auto keep = touchView_;
    auto t = std::move(touch_);
    touchView_.reset();
    Event e({t.get()});
    keep->touchesCancelled({t.get()}, &e);
}

void Window::typeText(const std::string& text) {
    if (auto* r = Responder::firstResponder()) r->insertText(text);
}

void Window::render(GraphicsContext& ctx) {
    layoutIfNeeded();
    ctx.save();
    ctx.setFillColor(Color::whiteColor());
    ctx.fillRect(bounds());
    ctx.translate(-frame().x(), -frame().y());
    bool wasHidden = isHidden();
    setHidden(false);
    drawHierarchy(ctx);
    setHidden(wasHidden);
    ctx.restore();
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
