/*
 * Keeps the colours and width for drawing a polyline overlay; draw() reads them each time, and the
 * setters only store them, asking for no redraw.
 */
#pragma once
#include <memory>

#include "ui/Color.h"
#include "ui/OverlayView.h"

namespace ui {

class Polyline;

// Strokes a polyline with its colour and width.
class PolylineView : public OverlayView {
public:
    explicit PolylineView(std::shared_ptr<Polyline> polyline);

    Color fillColor() const { return fill_; }
    void setFillColor(const Color& c) { fill_ = c; }
    Color strokeColor() const { return stroke_; }
    void setStrokeColor(const Color& c) { stroke_ = c; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { lineWidth_ = w; }

    void draw(GraphicsContext& ctx, const std::function<Point(os::MapPoint)>& toView) const override;

private:
    // While this is clear, draw() leaves out the core line.
    Color fill_ = Color::clearColor();
    Color stroke_ = Color::blueColor();
    // At 0 or less nothing is drawn.
    double lineWidth_ = 1;
};

}  // namespace ui
