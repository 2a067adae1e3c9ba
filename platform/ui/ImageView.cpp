/*
 * Places an image in a rectangle by content mode. The view picks its normal or highlighted image
 * and hands it to the static drawImage, which works out a destination rectangle and draws there
 * between a save and a restore of the context.
 */
#include "ui/ImageView.h"

#include "ui/GraphicsContext.h"

#include <cairo.h>

namespace ui {

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

// The base is initialised before image_, so the size is read before the pointer is moved away.
ImageView::ImageView(std::shared_ptr<Image> image)
    : View(Rect({0, 0}, image ? image->size() : Size{})), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

void ImageView::drawImage(GraphicsContext& ctx, const Image& image, const Rect& r, ContentMode mode, double alpha) {
    Size s = image.size();
    if (s.width <= 0 || s.height <= 0 || r.isEmpty()) return;
    Rect dst = r;
    switch (mode) {
        case ContentMode::ScaleToFill: break;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // A 200 by 100 image in a 100 by 100 rectangle gets 0.5 for fit (100 by 50, centred)
            // and 1 for fill (200 by 100, centred), whose overhang the clip below cuts off.
            double k = mode == ContentMode::ScaleAspectFit ? std::min(r.width() / s.width, r.height() / s.height)
                                                           : std::max(r.width() / s.width, r.height() / s.height);
            double w = s.width * k, h = s.height * k;
            dst = Rect(r.midX() - w / 2, r.midY() - h / 2, w, h);
            break;
        }
        case ContentMode::Center: dst = Rect(r.midX() - s.width / 2, r.midY() - s.height / 2, s.width, s.height); break;
        case ContentMode::Top: dst = Rect(r.midX() - s.width / 2, r.y(), s.width, s.height); break;
        case ContentMode::Bottom: dst = Rect(r.midX() - s.width / 2, r.maxY() - s.height, s.width, s.height); break;
        case ContentMode::Left: dst = Rect(r.x(), r.midY() - s.height / 2, s.width, s.height); break;
        case ContentMode::Right: dst = Rect(r.maxX() - s.width, r.midY() - s.height / 2, s.width, s.height); break;
    }
    ctx.save();
    if (mode == ContentMode::ScaleAspectFill) ctx.clipToRect(r);
    ctx.drawImage(image, dst, alpha);
    ctx.restore();
}

void ImageView::drawRect(GraphicsContext& ctx, const Rect&) {
    // Without a highlighted image, the normal one stays in use while highlighted.
    const auto& img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (img) drawImage(ctx, *img, bounds(), contentMode());
}

}  // namespace ui
