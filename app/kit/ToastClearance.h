#pragma once
#include <initializer_list>

namespace ui {
class ScrollView;
class View;
}  // namespace ui

// A form's toast is told where the person acts next (its "提交" and the line
// that says how the submission stands): the toast box the window shows
// grows up from the bottom of the screen, and a form scrolled to its end
// has those rows there. reveal() scrolls the form, with room added below
// its content when it needs it, so that the views lie above the toast
// while it shows; nothing moves when no toast covers them. The room added
// goes when the toast goes, and the form comes back within its content.
class ToastClearance {
public:
    static constexpr double kGap = 6;
    static void reveal(ui::ScrollView& form, std::initializer_list<const ui::View*> views);
    // Brings the form's offset back within its content (after the content
    // shrank, or the room below it went).
    static void fit(ui::ScrollView& form);
};
