#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "codec/yuv_t.h"
#include "codec/yuv_view_converter.h"
#include "ui/View.h"

namespace ui {
class CAEAGLLayer;
class EAGLContext;
}  // namespace ui
class ZQVideoPlayerDelegate;

// The live video area: shows YUV pictures in its OpenGL ES layer, and turns
// single taps into direction codes on a 3 × 3 grid.
// A picture is converted at the size the layer shows (its framebuffer's)
// straight into the layer's next contents, with the colours of the GL YUV
// renderer: no plane is copied whole, uploaded or read back. The context and
// its framebuffer set that size and erase the view. Every GL use
// (framebuffer making, erasing) and every picture takes the draw lock, and
// GL uses make the context current on the calling thread and let it go
// after, so the main thread's layout and the display thread never overlap.
// Each view has its own context and converter: a view going away frees
// nothing another view's display thread draws from.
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
    // view could not draw (no framebuffer, nothing presented).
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
    yuv_view_converter converter_;  // under the draw lock
    std::uint32_t viewRenderbuffer = 0, viewFramebuffer = 0;
    std::mutex drawLock_;
    ui::Rect centalTouchRect;
    ZQVideoPlayerDelegate* videoPlayerDelegate_ = nullptr;
};
