#include "ui/CAEAGLLayer.h"

#include <cairo.h>

#include <cmath>

#include "ui/Image.h"
#include "ui/Window.h"

namespace ui {

namespace {
// Frames kept for reuse: the one shown, the one the window may still be
// drawing, and the one being written.
constexpr std::size_t kPooledFrames = 3;
}  // namespace

CAEAGLLayer::Backing::~Backing() {
    for (cairo_surface_t* s : pool) cairo_surface_destroy(s);
}

bool CAEAGLLayer::Backing::beginFrame(int width, int height, Frame& frame) {
    frame = {};
    if (width <= 0 || height <= 0) return false;
    cairo_surface_t* surface = nullptr;
    {
        std::lock_guard lock(mu);
        for (auto it = pool.begin(); it != pool.end();) {
            cairo_surface_t* s = *it;
            if (cairo_image_surface_get_width(s) != width || cairo_image_surface_get_height(s) != height) {
                // Of another size: of no more use once nothing shows it.
                it = pool.erase(it);
                cairo_surface_destroy(s);
                continue;
            }
            // Only the pool holds it: no picture and no drawing uses it.
            if (!surface && cairo_surface_get_reference_count(s) == 1) surface = cairo_surface_reference(s);
            ++it;
        }
        if (!surface) {
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(s);
                return false;
            }
            if (pool.size() < kPooledFrames) pool.push_back(cairo_surface_reference(s));
            surface = s;
        }
    }
    cairo_surface_flush(surface);
    frame.surface = surface;
    frame.pixels = cairo_image_surface_get_data(surface);
    frame.width = width;
    frame.height = height;
    frame.stride = cairo_image_surface_get_stride(surface);
    return frame.pixels != nullptr;
}

bool CAEAGLLayer::Backing::present(Frame& frame) {
    if (!frame.surface) return false;
    cairo_surface_mark_dirty(frame.surface);
    // The picture takes the frame's reference.
    auto picture = std::make_shared<Image>(frame.surface, 1.0);
    frame = {};
    std::shared_ptr<Image> previous;
    {
        std::lock_guard lock(mu);
        previous = std::move(image);
        image = std::move(picture);
        ++presents;
    }
    previous.reset();  // outside the lock: it may free pixels
    // A shown window draws the new picture.
    Window::requestRedraw();
    return true;
}

CAEAGLLayer::CAEAGLLayer() = default;

int CAEAGLLayer::pixelWidth() const { return static_cast<int>(std::lround(frame().width() * contentsScale())); }
int CAEAGLLayer::pixelHeight() const { return static_cast<int>(std::lround(frame().height() * contentsScale())); }

std::shared_ptr<Image> CAEAGLLayer::presentedContents() const {
    std::lock_guard lock(backing_->mu);
    return backing_->image;
}

std::uint64_t CAEAGLLayer::presentCount() const {
    std::lock_guard lock(backing_->mu);
    return backing_->presents;
}

std::shared_ptr<Image> CAEAGLLayer::contentsForDrawing() const {
    if (auto presented = presentedContents()) return presented;
    return contents();
}

}  // namespace ui
