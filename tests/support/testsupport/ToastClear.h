#pragma once
#include <optional>

#include "ui/View.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace testsupport {

// The toast the key window shows (window coordinates), if any.
inline std::optional<ui::Rect> shownToast() {
    ui::Window* window = ui::testing::keyWindow();
    if (!window) return std::nullopt;
    for (const auto& v : window->subviews())
        if (v->accessibilityIdentifier() == "toast" && !v->isHidden() && v->alpha() > 0) return v->frame();
    return std::nullopt;
}

// Whether a shown toast lies over any of the view where it is on the screen.
inline bool underToast(const ui::View* view) {
    auto toast = shownToast();
    return view && toast && ui::testing::isOnScreen(view) &&
           toast->intersects(view->convertRectToView(view->bounds(), nullptr));
}

}  // namespace testsupport
