#pragma once
#include <memory>
#include <vector>

#include "ui/Color.h"
#include "ui/Geometry.h"

namespace ui {

class GraphicsContext;
class Image;

// What a view shows besides its own drawing: border, rounded corners, and
// extra layers drawn over its content (a text layer, a mask).
class Layer {
public:
    virtual ~Layer() = default;

    Rect frame() const { return frame_; }
    void setFrame(const Rect& r) { frame_ = r; }
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(const Color& c) { background_ = c; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; }
    Color borderColor() const { return borderColor_; }
    void setBorderColor(const Color& c) { borderColor_ = c; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m) { masksToBounds_ = m; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    double opacity() const { return opacity_; }
    void setOpacity(double o) { opacity_ = o; }
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double s) { contentsScale_ = s; }
    // A picture drawn over the layer's frame (stretched).
    const std::shared_ptr<Image>& contents() const { return contents_; }
    void setContents(std::shared_ptr<Image> image) { contents_ = std::move(image); }
    // What the drawing shows as the contents (a GL layer: its last present).
    virtual std::shared_ptr<Image> contentsForDrawing() const { return contents_; }
    // A layer whose shape (frame, corner radius) masks the owner's content.
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> m) { mask_ = std::move(m); }

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void removeFromSuperlayer();
    Layer* superlayer() const { return super_; }

    // Draws this layer (in its superlayer's coordinates) and its sublayers.
    void render(GraphicsContext& ctx) const;

protected:
    // The layer's own content, in its own coordinates.
    virtual void drawInContext(GraphicsContext& ctx) const {}
    // Where the sublayers' coordinates start (a scrolling layer moves it).
    virtual Point sublayerOrigin() const { return {}; }

private:
    Rect frame_;
    Color background_ = Color::clearColor();
    double borderWidth_ = 0;
    Color borderColor_ = Color::blackColor();
    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    bool hidden_ = false;
    double opacity_ = 1;
    double contentsScale_ = 1;
    std::shared_ptr<Image> contents_;
    std::shared_ptr<Layer> mask_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* super_ = nullptr;
};

}  // namespace ui
