#pragma once
#include <memory>

#include "ui/Image.h"
#include "ui/View.h"

namespace ui {

// Shows an image by its content mode (stretched by default, honouring cap insets).
class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    explicit ImageView(std::shared_ptr<Image> image);

    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }
    const std::shared_ptr<Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<Image> image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

    // Draws an image into rect by a content mode (shared with other views).
    static void drawImage(GraphicsContext& ctx, const Image& image, const Rect& rect, ContentMode mode,
                          double alpha = 1.0);

private:
    std::shared_ptr<Image> image_, highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace ui
