/*
 * Shows decoded YUV pictures on an OpenGL ES layer and turns taps into area codes for the player's
 * delegate. Setup creates the context and the renderer, then the framebuffer, which is rebuilt at
 * every layout. Each GL step takes the draw lock, makes the context current, does its work and
 * lets the context go, so drawing and layout may come from different threads. Methods ending in
 * Locked expect the caller to hold that lock.
 */
#include "video/PaintingView.h"

#include <GLES2/gl2.h>

#include <cstdio>

#include "ui/CAEAGLLayer.h"
#include "ui/EAGLContext.h"
#include "ui/Touch.h"
#include "video/ZQVideoPlayerDelegate.h"

std::shared_ptr<ui::Layer> PaintingView::layerClass() { return std::make_shared<ui::CAEAGLLayer>(); }

// The layer factory is passed as a function because a virtual call made while the base is being
// constructed would not reach this class.
PaintingView::PaintingView(const ui::Rect& frame) : ui::View(frame, &PaintingView::layerClass) {}

// Views should be made through here: the constructor alone leaves them without context, renderer
// and framebuffer. A failed setup yields nullptr.
std::shared_ptr<PaintingView> PaintingView::create(const ui::Rect& frame) {
    auto view = std::make_shared<PaintingView>(frame);
    if (!view->setUp()) return nullptr;
    return view;
}

// The cast holds because the constructor hands the base a factory that makes this layer type.
ui::CAEAGLLayer& PaintingView::eaglLayer() { return static_cast<ui::CAEAGLLayer&>(layer()); }

bool PaintingView::setUp() {
    auto& l = eaglLayer();
    l.setOpaque(true);
    l.setDrawableProperties({true, ui::kEAGLColorFormatRGBA8});
    Mcontext = ui::EAGLContext::create(ui::kEAGLRenderingAPIOpenGLES2);
    renderer_.reset(yuv_gl_renderer_new());
    if (!Mcontext || !renderer_) return false;
    {
        std::lock_guard<std::mutex> lock(drawLock_);
        if (!makeCurrentLocked()) {
            Mcontext.reset();
            // With the context dropped, the destructor returns at once and makes no GL calls.
            return false;
        }
        yuv_gl_renderer_init(renderer_.get());
        yuv_gl_renderer_viewport(renderer_.get(), static_cast<int>(frame().size.width),
                                 static_cast<int>(frame().size.height));
        // The lock's scope ends here because layoutSubviews below takes the same mutex, which must
        // not be locked twice by one thread.
        letGoLocked();
    }
    // One pixel per point, to match the viewport set from the frame's size in points. It has to
    // precede the layout call, which allocates the renderbuffer from the layer.
    l.setContentsScale(1.0);
    layoutSubviews();
    const auto b = bounds();
    const double W = b.size.width, H = b.size.height;
    // The middle third in both directions: a 300 by 180 view gets a rectangle at (100, 60) of size
    // 100 by 60.
    centalTouchRect = ui::Rect((W - W / 3) / 2, (H - H / 3) / 2, W / 3, H / 3);
    std::printf("fram:{{%g, %g}, {%g, %g}}\n", frame().origin.x, frame().origin.y, W, H);
    return true;
}

PaintingView::~PaintingView() {
    if (!Mcontext) return;
    std::lock_guard<std::mutex> lock(drawLock_);
    if (makeCurrentLocked()) {
        destroyFramebufferLocked();
        letGoLocked();
    }
    yuv_gl_renderer_release(renderer_.get());
}

bool PaintingView::makeCurrentLocked() { return Mcontext && ui::EAGLContext::setCurrentContext(Mcontext); }

// A context should be current on one thread at a time, so it is released after each use. The
// comparison leaves a different context on this thread untouched.
void PaintingView::letGoLocked() {
    if (ui::EAGLContext::currentContext() == Mcontext) ui::EAGLContext::setCurrentContext(nullptr);
}

// The renderbuffer takes its size from the layer, so a new layout needs a new one. Both steps run
// under one lock, so no picture is drawn between them.
void PaintingView::layoutSubviews() {
    std::lock_guard<std::mutex> lock(drawLock_);
    if (!makeCurrentLocked()) return;
    destroyFramebufferLocked();
    createFramebufferLocked();
    letGoLocked();
}

bool PaintingView::createFramebuffer() {
    std::lock_guard<std::mutex> lock(drawLock_);
    if (!makeCurrentLocked()) return false;
    bool ok = createFramebufferLocked();
    letGoLocked();
    return ok;
}

void PaintingView::destroyFramebuffer() {
    std::lock_guard<std::mutex> lock(drawLock_);
    if (!makeCurrentLocked()) return;
    destroyFramebufferLocked();
    letGoLocked();
}

// Needs the lock and the current context, and expects the previous pair to be deleted, since the
// new names overwrite the old ones.
bool PaintingView::createFramebufferLocked() {
    glGenFramebuffers(1, &viewFramebuffer);
    glGenRenderbuffers(1, &viewRenderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, viewRenderbuffer);
    // Storage comes from the layer instead of glRenderbufferStorage, so what is drawn can be
    // presented. The actual size is therefore read back afterwards.
    Mcontext->renderbufferStorage(GL_RENDERBUFFER, &eaglLayer());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, viewRenderbuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &backingWidth_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &backingHeight_);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void PaintingView::destroyFramebufferLocked() {
    if (viewFramebuffer) glDeleteFramebuffers(1, &viewFramebuffer);
    if (viewRenderbuffer) glDeleteRenderbuffers(1, &viewRenderbuffer);
    // Zero marks the absence of a framebuffer: erase and DisplayYUVdata test for it, and a
    // repeated destroy does nothing.
    viewFramebuffer = viewRenderbuffer = 0;
}

void PaintingView::erase() {
    std::lock_guard<std::mutex> lock(drawLock_);
    if (!viewFramebuffer || !makeCurrentLocked()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Presenting shows the renderbuffer that is bound at that moment, so ours is bound just
    // before.
    glBindRenderbuffer(GL_RENDERBUFFER, viewRenderbuffer);
    Mcontext->presentRenderbuffer(GL_RENDERBUFFER);
    letGoLocked();
}

// A missing picture or plane counts as success and leaves the screen alone. False means that there
// was no framebuffer, the context could not be made current or presenting failed.
bool PaintingView::DisplayYUVdata(const YUV_PICTURE* p) {
    if (!p || !p->ydata || !p->udata || !p->vdata) return true;
    std::lock_guard<std::mutex> lock(drawLock_);
    yuv_gl_renderer* r = renderer_.get();
    // The picture is given to the renderer before the framebuffer check, so this happens even when
    // nothing can be drawn now.
    yuv_gl_renderer_set_picture(r, p->ydata, p->udata, p->vdata, static_cast<int>(p->ystripe),
                                static_cast<int>(p->ustripe), static_cast<int>(p->vstripe),
                                static_cast<int>(p->width), static_cast<int>(p->height));
    if (!viewFramebuffer || !makeCurrentLocked()) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer);
    bool shown = true;  // nothing to draw is no failure: the last picture stays
    if (yuv_gl_renderer_draw(r)) {
        glBindRenderbuffer(GL_RENDERBUFFER, viewRenderbuffer);
        shown = Mcontext->presentRenderbuffer(GL_RENDERBUFFER);
    }
    letGoLocked();
    return shown;
}

// Numbers the cells of a 3 by 3 grid row by row from the top left, with 4 in the centre, and gives
// −1 outside the bounds. In a 300 by 180 view the point (250, 30) lies in column 2, row 0, so the
// result is 2. Points exactly on the central rectangle's edge count as central.
int PaintingView::getPointInRect(ui::Point p) const {
    const auto b = bounds();
    if (p.x <= 0.1 || p.x > b.size.width || p.y <= 0.1 || p.y > b.size.height) return -1;
    const auto& r = centalTouchRect;
    const int col = p.x < r.origin.x ? 0 : (p.x > r.origin.x + r.size.width ? 2 : 1);
    const int row = p.y < r.origin.y ? 0 : (p.y > r.origin.y + r.size.height ? 2 : 1);
    return row * 3 + col;
}

void PaintingView::touchArea(int code) {
    if (videoPlayerDelegate_) videoPlayerDelegate_->touchArea(code);
}

void PaintingView::touchesBegan(const ui::TouchSet&, ui::Event*) {}
void PaintingView::touchesMoved(const ui::TouchSet&, ui::Event*) {}

void PaintingView::touchesEnded(const ui::TouchSet& touches, ui::Event*) {
    if (touches.size() != 1) return;
    const ui::Point p = touches.front()->previousLocationInView(this);
    // Indexed by cell. Edge cells send one code (1 top, 2 left, 3 bottom, 4 right) and corners
    // send the two of their sides; 0 fills an unused place and is not sent.
    static const int codes[9][2] = {{2, 1}, {1, 0}, {4, 1}, {2, 0}, {0, 0}, {4, 0}, {2, 3}, {3, 0}, {3, 4}};
    const int cell = getPointInRect(p);
    // A point outside the bounds is reported like the centre, which also keeps −1 from indexing
    // the table.
    if (cell < 0 || cell == 4) {
        if (videoPlayerDelegate_) videoPlayerDelegate_->touchCentralArea();
        return;
    }
    // A corner makes two delegate calls in table order: the top right cell sends 4, then 1.
    for (int code : codes[cell])
        if (code) touchArea(code);
}
