/*
 * Draws the last known location as three circles, placed by the map that is its superview; without
 * a map or a fix it draws nothing.
 */
#include "ui/UserLocationView.h"

#include "os/LocationService.h"
#include "ui/GraphicsContext.h"
#include "ui/MapView.h"

namespace ui {

UserLocationView::UserLocationView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clearColor());
    setUserInteractionEnabled(false);
}

void UserLocationView::drawRect(GraphicsContext& ctx, const Rect&) {
    auto* map = dynamic_cast<MapView*>(superview());
    auto fix = os::LocationService::lastKnownLocation();
    if (!map || !fix) return;
    Point p = map->convertCoordinateToPoint(*fix);
    // From the map's coordinates to this view's own: with the frame at (10, 10) and bounds at 0,
    // (110, 60) becomes (100, 50).
    p = {p.x - frame().x() + bounds().x(), p.y - frame().y() + bounds().y()};
    ctx.setFillColor(Color(0.2, 0.5, 1.0, 0.18));
    ctx.fillEllipse({p.x - 18, p.y - 18, 36, 36});
    ctx.setFillColor(Color::whiteColor());
    ctx.fillEllipse({p.x - 8, p.y - 8, 16, 16});
    ctx.setFillColor(Color(0.15, 0.45, 0.95));
    ctx.fillEllipse({p.x - 6, p.y - 6, 12, 12});
}

}  // namespace ui
