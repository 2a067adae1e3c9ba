#include "ui/CAEAGLLayer.h"

#include <cmath>

namespace ui {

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
