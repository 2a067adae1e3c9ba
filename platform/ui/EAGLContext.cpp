/*
 * Runs OpenGL ES 2 without a window and copies finished renderbuffers into a layer's backing.
 * create() makes a context on the one shared display, setCurrentContext() ties it to the calling
 * thread, renderbufferStorage() links the bound renderbuffer to a layer, and presentRenderbuffer()
 * reads it back, flips and converts it. Who holds a context is recorded twice, in the thread's own
 * slot, which also owns it, and in holder_ under mu_, which other threads can check. Both must
 * change together with EGL's own current context.
 */
#include "ui/EAGLContext.h"

#include "ui/CAEAGLLayer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace ui {

namespace {

// One EGL display for the process: Mesa's surfaceless platform when there,
// else the default display.
struct Display {
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    bool ok = false;
};

const Display& display() {
    // A static local is set up once, even when several threads arrive together. A failure is kept
    // as well: later calls get the same result with ok false and don't try again.
    static const Display d = [] {
        Display r;
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) r.dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (r.dpy == EGL_NO_DISPLAY) r.dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (r.dpy == EGL_NO_DISPLAY || !eglInitialize(r.dpy, nullptr, nullptr)) {
            std::fprintf(stderr, "EAGLContext: no EGL display (0x%x)\n", eglGetError());
            // eglInitialize may have failed on a display that was found, so the handle is cleared
            // for both cases.
            r.dpy = EGL_NO_DISPLAY;
            return r;
        }
        // Asks for pbuffer support because each context gets a small pbuffer as its surface.
        const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                EGL_NONE};
        EGLint n = 0;
        if (!eglChooseConfig(r.dpy, attrs, &r.config, 1, &n) || n < 1) {
            std::fprintf(stderr, "EAGLContext: no GLES 2 configuration\n");
            return r;
        }
        r.ok = true;
        return r;
    }();
    return d;
}

// What a renderbuffer was given storage for.
struct Drawable {
    // Shared ownership lets presentRenderbuffer() work from this entry alone, without the layer
    // object. The size is that of the storage when it was made, which is what has to be read back
    // even if the layer has changed size since.
    std::shared_ptr<CAEAGLLayer::Backing> backing;
    int width = 0;
    int height = 0;
};

}  // namespace

struct EAGLContext::Impl {
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;  // 1 × 1: drawing goes to framebuffers
    std::map<GLuint, Drawable> drawables;  // by renderbuffer name
    GLuint readFramebuffer = 0;            // for reading a renderbuffer back
    std::vector<std::uint8_t> pixels;
};

// The calling thread's current context; a thread that ends lets go of it.
struct ThreadContext {
    std::shared_ptr<EAGLContext> context;
    ~ThreadContext() {
        if (!context) return;
        // EGL lets go before letGo() clears the holder. In the other order another thread could
        // see the context as free and try to take it while EGL still has it current here.
        eglMakeCurrent(display().dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        context->letGo();
    }
};

namespace {
thread_local ThreadContext tCurrent;
}

std::shared_ptr<EAGLContext> EAGLContext::create(EAGLRenderingAPI api) {
    if (api != kEAGLRenderingAPIOpenGLES2) return nullptr;
    const Display& d = display();
    if (!d.ok) return nullptr;
    auto impl = std::make_unique<Impl>();
    const EGLint surf[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    impl->surface = eglCreatePbufferSurface(d.dpy, d.config, surf);
    // The bound API is a setting of the calling thread and decides which kind of context
    // eglCreateContext makes, so it is set before that call.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    impl->context = eglCreateContext(d.dpy, d.config, EGL_NO_CONTEXT, attrs);
    if (impl->surface == EGL_NO_SURFACE || impl->context == EGL_NO_CONTEXT) {
        std::fprintf(stderr, "EAGLContext: no GLES 2 context (0x%x)\n", eglGetError());
        // Either of the two may have succeeded alone, so each is destroyed only if it exists.
        if (impl->context != EGL_NO_CONTEXT) eglDestroyContext(d.dpy, impl->context);
        if (impl->surface != EGL_NO_SURFACE) eglDestroySurface(d.dpy, impl->surface);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<EAGLContext>(new EAGLContext(api, std::move(impl)));
}

EAGLContext::EAGLContext(EAGLRenderingAPI api, std::unique_ptr<Impl> impl) : api_(api), impl_(std::move(impl)) {}

EAGLContext::~EAGLContext() {
    // The last owner is never a thread it is current on (that thread's slot
    // owns it), so GL objects go with the context itself.
    const Display& d = display();
    eglDestroyContext(d.dpy, impl_->context);
    eglDestroySurface(d.dpy, impl_->surface);
}

bool EAGLContext::isCurrentHere() const {
    std::lock_guard lock(mu_);
    return holder_ == std::this_thread::get_id();
}

void EAGLContext::letGo() {
    std::lock_guard lock(mu_);
    // A default thread id equals that of no running thread and stands for "current nowhere".
    holder_ = {};
}

bool EAGLContext::setCurrentContext(const std::shared_ptr<EAGLContext>& context) {
    auto& slot = tCurrent.context;
    // Needed for more than speed: the holder check below refuses a context that has any holder,
    // this thread included. Past this point a null context also means that the slot isn't empty,
    // so old can be used without a check.
    if (context == slot) return true;
    EGLDisplay dpy = display().dpy;
    if (!context) {
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // The reference moves to a local, so if it is the last one the context is destroyed on
        // return, after EGL and letGo() are done with it.
        auto old = std::move(slot);
        slot.reset();
        old->letGo();
        return true;
    }
    {
        // The lock covers the check, the EGL call and the new holder. Otherwise two threads could
        // both find the context free and both try to take it.
        std::lock_guard lock(context->mu_);
        if (context->holder_ != std::thread::id{}) {
            std::fprintf(stderr,
                         "EAGLContext: setCurrentContext refused: the context is current on another thread "
                         "(that thread must let go of it first)\n");
            return false;
        }
        // On failure neither the slot nor any holder has been changed yet.
        if (!eglMakeCurrent(dpy, context->impl_->surface, context->impl_->surface, context->impl_->context)) {
            const EGLint error = eglGetError();
            std::fprintf(stderr, "EAGLContext: setCurrentContext failed (EGL 0x%x%s)\n", error,
                         error == EGL_BAD_ACCESS ? ": a GL context of another kind is current on this thread" : "");
            return false;
        }
        context->holder_ = std::this_thread::get_id();
    }
    // The old context is released only now that the new one has replaced it in EGL. The new
    // context's lock is already gone, so the two mutexes are never held together here.
    auto old = std::move(slot);
    slot = context;
    if (old) old->letGo();
    return true;
}

std::shared_ptr<EAGLContext> EAGLContext::currentContext() { return tCurrent.context; }

bool EAGLContext::renderbufferStorage(unsigned target, CAEAGLLayer* drawable) {
    if (target != GL_RENDERBUFFER || !drawable) return false;
    if (!isCurrentHere()) {
        std::fprintf(stderr, "EAGLContext: renderbufferStorage needs the context current on this thread\n");
        return false;
    }
    GLint bound = 0;
    // glRenderbufferStorage acts on whatever is bound, so the name is asked for to file the
    // drawable under it. Name 0 means nothing is bound.
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    int w = drawable->pixelWidth(), h = drawable->pixelHeight();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (bound == 0 || w <= 0 || h <= 0 || w > maxSize || h > maxSize) return false;
    GLenum format = drawable->drawableProperties().colorFormat == kEAGLColorFormatRGB565 ? GL_RGB565 : GL_RGBA8_OES;
    glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
    if (glGetError() != GL_NO_ERROR) return false;
    {
        // The layer's opacity is copied into the backing, where presentRenderbuffer() reads it. A
        // later change on the layer takes effect in presenting once storage is requested again.
        std::lock_guard lock(drawable->backing()->mu);
        drawable->backing()->opaque = drawable->isOpaque();
    }
    // Asking for storage again for the same renderbuffer replaces its entry, and with it the old
    // size and backing.
    impl_->drawables[static_cast<GLuint>(bound)] = Drawable{drawable->backing(), w, h};
    return true;
}

bool EAGLContext::presentRenderbuffer(unsigned target) {
    if (target != GL_RENDERBUFFER) return false;
    if (!isCurrentHere()) {
        std::fprintf(stderr, "EAGLContext: presentRenderbuffer needs the context current on this thread\n");
        return false;
    }
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    auto it = impl_->drawables.find(static_cast<GLuint>(bound));
    // A renderbuffer that never got its storage from a layer has nowhere to go.
    if (it == impl_->drawables.end()) return false;
    const Drawable& d = it->second;
    // Read through a framebuffer of our own, so whatever the caller has bound stays.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    if (!impl_->readFramebuffer) glGenFramebuffers(1, &impl_->readFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, impl_->readFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, static_cast<GLuint>(bound));
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    impl_->pixels.resize(static_cast<size_t>(d.width) * d.height * 4);
    if (complete) {
        // Pixels of 4 bytes always meet this alignment, so rows come without padding and the copy
        // below can step by width * 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, d.width, d.height, GL_RGBA, GL_UNSIGNED_BYTE, impl_->pixels.data());
    }
    // Detached again so this framebuffer doesn't keep the caller's renderbuffer alive after it is
    // deleted. The caller's framebuffer is bound again on the incomplete path too, since the
    // return comes after.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (!complete) return false;
    // Copied out under the lock, which is then free during beginFrame() and the pixel loop.
    bool opaque;
    {
        std::lock_guard lock(d.backing->mu);
        opaque = d.backing->opaque;
    }
    CAEAGLLayer::Backing::Frame frame;
    if (!d.backing->beginFrame(d.width, d.height, frame)) return false;
    // GL's rows come bottom first; the layer's top first.
    for (int y = 0; y < d.height; ++y) {
        // With 4 rows, output row 0 reads row 3 and output row 3 reads row 0. The source step is
        // the packed width, while the target uses the frame's own stride in bytes.
        const std::uint8_t* src = impl_->pixels.data() + static_cast<size_t>(d.height - 1 - y) * d.width * 4;
        auto* out = reinterpret_cast<std::uint32_t*>(frame.pixels + static_cast<size_t>(y) * frame.stride);
        for (int x = 0; x < d.width; ++x, src += 4) {
            // An opaque layer ignores the alpha that was drawn and counts as fully covered.
            const std::uint32_t a = opaque ? 255 : src[3];
            // Scales a colour by its alpha, where adding 127 rounds to the nearest value: 200 at
            // alpha 128 gives (25600 + 127) / 255 = 100. At 255 the colour passes unchanged.
            auto premultiplied = [a](std::uint32_t c) { return a == 255 ? c : (c * a + 127) / 255; };
            // Alpha goes in the top byte, then red, green and blue, so opaque pure red is
            // 0xFFFF0000. GL delivers the bytes as red, green, blue, alpha, hence the reordering.
            out[x] = a << 24 | premultiplied(src[0]) << 16 | premultiplied(src[1]) << 8 | premultiplied(src[2]);
        }
    }
    return d.backing->present(frame);
}

}  // namespace ui
