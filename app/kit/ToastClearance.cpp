/*
 * Scrolls a form until the chosen views clear the window's toast, and takes back the extra room
 * when the toast is removed. reveal() measures the overlap, lengthens the bottom inset if the
 * scroll range is too short, and leaves a callback on the toast that ends in fit().
 */
#include "kit/ToastClearance.h"

#include <algorithm>

#include "Common/MessageView.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace {

// The toast shown in the window, if any.
MessageView* shownToast(ui::Window& window) {
    for (const auto& v : window.subviews())
        if (v->accessibilityIdentifier() == "toast" && !v->isHidden() && v->superview())
            return dynamic_cast<MessageView*>(v.get());
    return nullptr;
}

}  // namespace

void ToastClearance::reveal(ui::ScrollView& form, std::initializer_list<const ui::View*> views) {
    ui::Window* window = form.window();
    if (!window) return;
    MessageView* toastView = shownToast(*window);
    if (!toastView) return;
    const ui::Rect toast = toastView->frame();
    // How far the lowest covered view must rise to clear the toast's top.
    double rise = 0;
    for (const ui::View* v : views) {
        if (!v || v->isHidden() || !v->isDescendantOfView(&form)) continue;
        ui::Rect r = v->convertRectToView(v->bounds(), nullptr);
        bool under = r.maxX() > toast.x() && r.x() < toast.maxX() && r.maxY() > toast.y() && r.y() < toast.maxY();
        // With the toast's top at 500 and a view's bottom at 540, the rise is 540 - 500 + 6 = 46;
        // the largest rise wins, so one scroll serves the covered views together.
        if (under) rise = std::max(rise, r.maxY() - toast.y() + kGap);
    }
    if (rise <= 0) return;
    ui::Point offset = form.contentOffset();
    double wanted = offset.y + rise;
    double most = form.maximumContentOffset().y;
    if (wanted > most) {
        // Only the shortfall is added: wanted 346 against a most of 300 adds 46.
        const double added = wanted - most;
        ui::EdgeInsets inset = form.contentInset();
        inset.bottom += added;
        form.setContentInset(inset);
        // The room is the toast's: it goes when the toast goes.
        std::weak_ptr<ui::View> weak = form.weak_from_this();
        // The form may be gone before the toast, hence the weak pointer. Subtracting the amount,
        // instead of restoring the old inset, keeps other inset changes made meanwhile.
        toastView->whenRemoved([weak, added] {
            auto view = weak.lock();
            if (!view) return;
            auto& scroll = static_cast<ui::ScrollView&>(*view);
            ui::EdgeInsets e = scroll.contentInset();
            e.bottom = std::max(0.0, e.bottom - added);
            scroll.setContentInset(e);
            fit(scroll);
        });
    }
    form.setContentOffset({offset.x, wanted});
}

void ToastClearance::fit(ui::ScrollView& form) {
    ui::Point offset = form.contentOffset(), least = form.minimumContentOffset(), most = form.maximumContentOffset();
    form.setContentOffset({std::clamp(offset.x, least.x, most.x), std::clamp(offset.y, least.y, most.y)});
}
