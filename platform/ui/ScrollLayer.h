#pragma once
#include "ui/Layer.h"

namespace ui {

// A layer showing its sublayers from a scroll position, cut to its bounds
// (a marquee moves it along on a timer).
class ScrollLayer : public Layer {
public:
    ScrollLayer() { setMasksToBounds(true); }
    void scrollToPoint(Point p) { position_ = p; }
    Point scrollPosition() const { return position_; }

protected:
    Point sublayerOrigin() const override { return position_; }

private:
    Point position_;
};

}  // namespace ui
