#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/Layer.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class Image;

inline constexpr const char* kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";
inline constexpr const char* kEAGLColorFormatRGB565 = "EAGLColorFormatRGB565";

// drawableProperties of a CAEAGLLayer.
struct EAGLDrawableProperties {
    bool retainedBacking = false;  // kEAGLDrawablePropertyRetainedBacking
    std::string colorFormat = kEAGLColorFormatRGBA8;  // kEAGLDrawablePropertyColorFormat
};

// The layer an EAGLContext draws into (a view returns it from its
// layerClass). Its contents are the last presented picture; presents may come
// from any thread, the window reads them on the main thread.
class CAEAGLLayer : public Layer {
public:
    CAEAGLLayer();

    // An opaque layer shows the picture without its alpha.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    const EAGLDrawableProperties& drawableProperties() const { return properties_; }
    void setDrawableProperties(const EAGLDrawableProperties& p) { properties_ = p; }

    // The renderbuffer size this layer asks for: frame size × contents scale.
    int pixelWidth() const;
    int pixelHeight() const;

    // The last presented picture, nothing before the first present. Any thread.
    std::shared_ptr<Image> presentedContents() const;
    // How many pictures were presented so far. Any thread.
    std::uint64_t presentCount() const;
    std::shared_ptr<Image> contentsForDrawing() const override;

    // Where presents land; shared with the contexts that draw into the layer,
    // so a present after the layer went away is harmless.
    //
    // A picture is written in place into a frame, then presented: frames
    // come from a small pool of pixel buffers that the window has finished
    // drawing, so a steady stream of presents allocates no pixels.
    struct Backing {
        // 32-bit premultiplied ARGB pixels in native byte order (cairo's),
        // rows `stride` bytes apart.
        struct Frame {
            cairo_surface_t* surface = nullptr;
            std::uint8_t* pixels = nullptr;
            int width = 0, height = 0, stride = 0;
        };
        Backing() = default;
        ~Backing();
        Backing(const Backing&) = delete;
        Backing& operator=(const Backing&) = delete;

        // A frame for the next picture, to be presented: a pooled one nothing
        // shows any more, else a new one. False when none can be made. Any thread.
        bool beginFrame(int width, int height, Frame& frame);
        // Shows the frame as the layer's picture and asks the window to draw it.
        bool present(Frame& frame);

        mutable std::mutex mu;
        std::shared_ptr<Image> image;
        std::uint64_t presents = 0;
        bool opaque = true;
        std::vector<cairo_surface_t*> pool;  // under mu; one reference each
    };
    const std::shared_ptr<Backing>& backing() const { return backing_; }

private:
    bool opaque_ = false;
    EAGLDrawableProperties properties_;
    std::shared_ptr<Backing> backing_ = std::make_shared<Backing>();
};

}  // namespace ui
