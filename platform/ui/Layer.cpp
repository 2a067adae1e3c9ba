/*
 * Keeps a tree of layers and draws it from back to front: background, contents, own drawing,
 * sublayers, then the border on top. The background is filled before the clip is set.
 */
#include "ui/Layer.h"

#include "ui/GraphicsContext.h"
#include "ui/Image.h"

#include <algorithm>

namespace ui {

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    if (!layer || layer.get() == this) return;
    // Leaving the old parent first keeps a layer in one list at a time.
    layer->removeFromSuperlayer();
    layer->super_ = this;
    sublayers_.push_back(std::move(layer));
}

void Layer::removeFromSuperlayer() {
    if (!super_) return;
    auto& v = super_->sublayers_;
    Layer* self = this;
    // Cleared before the erase, which may release the last reference and destroy this layer.
    super_ = nullptr;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& l) { return l.get() == self; }), v.end());
}

void Layer::render(GraphicsContext& ctx) const {
    if (hidden_ || opacity_ <= 0) return;
    ctx.save();
    ctx.translate(frame_.x(), frame_.y());
    Rect b(0, 0, frame_.width(), frame_.height());
    if (!background_.isClear()) {
        ctx.setFillColor(background_.withAlpha(background_.alpha() * opacity_));
        ctx.fillRoundedRect(b, cornerRadius_);
    }
    if (masksToBounds_) ctx.clipToRect(b);
    if (auto c = contentsForDrawing()) ctx.drawImage(*c, b, opacity_);
    drawInContext(ctx);
    Point o = sublayerOrigin();
    ctx.save();
    // The negative shift makes a growing origin scroll the sublayers up and left.
    ctx.translate(-o.x, -o.y);
    for (const auto& l : sublayers_) l->render(ctx);
    ctx.restore();
    if (borderWidth_ > 0) {
        ctx.setStrokeColor(borderColor_);
        ctx.setLineWidth(borderWidth_);
        ctx.strokeRoundedRect(b, cornerRadius_);
    }
    ctx.restore();
}

}  // namespace ui
