#include "kit/ToastClearance.h"

#include <algorithm>
#include <optional>

#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace {

// The toast shown in the window (in window coordinates), if any.
std::optional<ui::Rect> shownToast(ui::Window& window) {
    for (const auto& v : window.subviews())
        if (v->accessibilityIdentifier() == "toast" && !v->isHidden() && v->superview()) return v->frame();
    return std::nullopt;
}

}  // namespace

void ToastClearance::reveal(ui::ScrollView& form, std::initializer_list<const ui::View*> views) {
    ui::Window* window = form.window();
    if (!window) return;
    auto toast = shownToast(*window);
    if (!toast) return;
    // How far the lowest covered view must rise to clear the toast's top.
    double rise = 0;
    for (const ui::View* v : views) {
        if (!v || v->isHidden() || !v->isDescendantOfView(&form)) continue;
        ui::Rect r = v->convertRectToView(v->bounds(), nullptr);
        bool under = r.maxX() > toast->x() && r.x() < toast->maxX() && r.maxY() > toast->y() && r.y() < toast->maxY();
        if (under) rise = std::max(rise, r.maxY() - toast->y() + kGap);
    }
    if (rise <= 0) return;
    ui::Point offset = form.contentOffset();
    double wanted = offset.y + rise;
    double most = form.maximumContentOffset().y;
    if (wanted > most) {
        ui::EdgeInsets inset = form.contentInset();
        inset.bottom += wanted - most;
        form.setContentInset(inset);
    }
    form.setContentOffset({offset.x, wanted});
}
