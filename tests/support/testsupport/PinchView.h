#pragma once
#include <cmath>
#include <vector>

#include "ui/Touch.h"
#include "ui/View.h"

namespace testsupport {

// A view that records the distance between two fingers at each move.
struct PinchView : ui::View {
    using ui::View::View;
    std::vector<double> distances;
    void touchesMoved(const ui::TouchSet& ts, ui::Event*) override {
        if (ts.size() != 2) return;
        ui::Point a = ts[0]->locationInView(this), b = ts[1]->locationInView(this);
        distances.push_back(std::hypot(a.x - b.x, a.y - b.y));
    }
};

}  // namespace testsupport
