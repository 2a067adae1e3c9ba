#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "codec/yuv_gl.h"
#include "codec/yuv_t.h"
#include "ui/View.h"

namespace ui {
class CAEAGLLayer;
class EAGLContext;
}  // namespace ui
class ZQVideoPlayerDelegate;

// The live video area: draws YUV pictures with OpenGL ES 2.0 into its
// layer through the YUV renderer, and turns single taps into direction codes
// on a 3 × 3 grid.
// Every GL use (framebuffer making, drawing, erasing) takes the draw lock,
// makes the context current on the calling thread and lets it go after, so
// the main thread's layout and the display thread's drawing never overlap.
// Each view has its own context and its own renderer state: a view going
// away frees nothing another view's display thread draws from.
class PaintingView : public ui::View {
public:
    static std::shared_ptr<ui::Layer> layerClass();
    // initWithFrame: — nothing when no GL context can be made current.
    static std::shared_ptr<PaintingView> create(const ui::Rect& frame);
    explicit PaintingView(const ui::Rect& frame);  // use create()
    ~PaintingView() override;

    void layoutSubviews() override;
    bool createFramebuffer();
    void destroyFramebuffer();
    void erase();
    // Draws one picture and presents it; a picture missing a plane is
    // ignored, one with no size says "YUV data unavailable.". False when the
    // view could not draw (no framebuffer, the context not current here,
    // nothing presented).
    bool DisplayYUVdata(const YUV_PICTURE* picture);

    // The grid cell of a point in the view (row × 3 + column), negative outside.
    int getPointInRect(ui::Point p) const;
    void touchArea(int code);
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;

    ZQVideoPlayerDelegate* videoPlayerDelegate() const { return videoPlayerDelegate_; }
    void setVideoPlayerDelegate(ZQVideoPlayerDelegate* d) { videoPlayerDelegate_ = d; }

    int backingWidth() const { return backingWidth_; }
    int backingHeight() const { return backingHeight_; }
    ui::CAEAGLLayer& eaglLayer();

private:
    bool setUp();
    // With the draw lock held: makes the context current here.
    bool makeCurrentLocked();
    void letGoLocked();
    bool createFramebufferLocked();
    void destroyFramebufferLocked();

    int backingWidth_ = 0, backingHeight_ = 0;
    std::shared_ptr<ui::EAGLContext> Mcontext;
    struct RendererFree {
        void operator()(yuv_gl_renderer* r) const { yuv_gl_renderer_free(r); }
    };
    std::unique_ptr<yuv_gl_renderer, RendererFree> renderer_;  // under the draw lock
    std::uint32_t viewRenderbuffer = 0, viewFramebuffer = 0;
    std::mutex drawLock_;
    ui::Rect centalTouchRect;
    ZQVideoPlayerDelegate* videoPlayerDelegate_ = nullptr;
};
