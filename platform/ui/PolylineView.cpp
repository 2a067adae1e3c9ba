/*
 * Draws a polyline into a cairo context: the points go through toView into one path, which is
 * stroked in the stroke colour and then, if there is a fill colour, again with a thinner pen.
 */
#include "ui/PolylineView.h"

#include <cairo.h>

#include "ui/GraphicsContext.h"
#include "ui/Polyline.h"

namespace ui {

PolylineView::PolylineView(std::shared_ptr<Polyline> polyline) : OverlayView(std::move(polyline)) {}

void PolylineView::draw(GraphicsContext& ctx, const std::function<Point(os::MapPoint)>& toView) const {
    // The cast gives null for a missing overlay or one of another type, and nothing is drawn.
    auto* line = dynamic_cast<const Polyline*>(overlay().get());
    if (!line || line->pointCount() < 2 || lineWidth_ <= 0) return;
    cairo_t* cr = ctx.cairo();
    cairo_save(cr);
    cairo_new_path(cr);
    for (std::size_t i = 0; i < line->points().size(); ++i) {
        Point p = toView(line->points()[i]);
        if (i == 0) cairo_move_to(cr, p.x, p.y);
        else cairo_line_to(cr, p.x, p.y);
    }
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The fill colour shows as a core line inside the stroke.
    cairo_set_line_width(cr, lineWidth_);
    cairo_set_source_rgba(cr, stroke_.red(), stroke_.green(), stroke_.blue(), stroke_.alpha());
    // Preserve keeps the path for the second stroke.
    cairo_stroke_preserve(cr);
    if (!fill_.isClear()) {
        cairo_set_line_width(cr, lineWidth_ / 3);
        cairo_set_source_rgba(cr, fill_.red(), fill_.green(), fill_.blue(), fill_.alpha());
        cairo_stroke_preserve(cr);
    }
    // The path is not part of what cairo_restore brings back, so it is cleared here.
    cairo_new_path(cr);
    cairo_restore(cr);
}

}  // namespace ui
