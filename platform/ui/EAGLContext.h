#pragma once
#include <memory>
#include <mutex>
#include <thread>

namespace ui {

class CAEAGLLayer;

enum EAGLRenderingAPI { kEAGLRenderingAPIOpenGLES1 = 1, kEAGLRenderingAPIOpenGLES2 = 2 };

// An OpenGL ES 2.0 rendering context (Mesa EGL, offscreen on llvmpipe; no
// display needed). Drawing goes into a framebuffer whose colour renderbuffer
// takes its storage from a CAEAGLLayer; presenting copies the pixels into the
// layer, which the window draws on its next turn.
//
//   auto ctx = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
//   EAGLContext::setCurrentContext(ctx);
//   glGenFramebuffers(1, &fb); glGenRenderbuffers(1, &rb);
//   glBindFramebuffer(GL_FRAMEBUFFER, fb); glBindRenderbuffer(GL_RENDERBUFFER, rb);
//   ctx->renderbufferStorage(GL_RENDERBUFFER, &layer);
//   glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
//   ... draw ...; ctx->presentRenderbuffer(GL_RENDERBUFFER);
//
// A context is current on one thread at a time: making current a context
// that another thread holds fails with a console line; that thread must
// setCurrentContext(nullptr) first. A thread that ends lets go of its context.
// A thread holding a GL context of another kind (GLX, an SDL renderer's)
// cannot make one current: the window host makes none, so the main thread can.
class EAGLContext : public std::enable_shared_from_this<EAGLContext> {
public:
    // initWithAPI: — nothing when the API is not 2 or no GL context can be made.
    static std::shared_ptr<EAGLContext> create(EAGLRenderingAPI api);
    ~EAGLContext();
    EAGLContext(const EAGLContext&) = delete;
    EAGLContext& operator=(const EAGLContext&) = delete;

    // The calling thread's context; nullptr clears it. False (and a console
    // line) when another thread holds the context or EGL refuses it.
    static bool setCurrentContext(const std::shared_ptr<EAGLContext>& context);
    static std::shared_ptr<EAGLContext> currentContext();

    EAGLRenderingAPI API() const { return api_; }

    // renderbufferStorage:fromDrawable: — gives the renderbuffer bound to
    // `target` (GL_RENDERBUFFER) RGBA8 storage of the layer's pixel size
    // (frame size × contents scale). Needs this context current on the caller.
    bool renderbufferStorage(unsigned target, CAEAGLLayer* drawable);
    // presentRenderbuffer: — reads the bound renderbuffer back (rows flipped
    // to top first) into the layer it was made for. Any thread, with this
    // context current on it.
    bool presentRenderbuffer(unsigned target);

private:
    struct Impl;
    EAGLContext(EAGLRenderingAPI api, std::unique_ptr<Impl> impl);
    bool isCurrentHere() const;
    void letGo();

    EAGLRenderingAPI api_;
    std::unique_ptr<Impl> impl_;
    mutable std::mutex mu_;
    std::thread::id holder_;  // the thread it is current on
    friend struct ThreadContext;
};

}  // namespace ui
