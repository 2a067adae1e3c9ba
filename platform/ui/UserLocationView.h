#pragma once
#include "ui/View.h"

namespace ui {

// The user's position on a map (the location service's last fix): a blue
// dot in a white ring and a pale halo, drawn over the map's markers. It
// covers its map and takes no touches.
class UserLocationView : public View {
public:
    explicit UserLocationView(const Rect& frame);
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
};

}  // namespace ui
