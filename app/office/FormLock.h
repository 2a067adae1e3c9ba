#pragma once
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls/CCComboBox.h"
#include "controls/CCImagePickerView.h"
#include "controls/CCLabel.h"
#include "controls/CCUITool.h"
#include "kit/PhotoArea.h"
#include "kit/ScreenFrameController.h"
#include "ui/NavigationController.h"
#include "office/OfficeSubmission.h"
#include "ui/Color.h"
#include "ui/ScrollView.h"

// How an office form shows the state of its submission (OfficeSubmission):
// while it is locked the form's inputs take no touch and show dimmed, its
// photos stay as they are (neither deleted nor retyped), and a note under
// its buttons says what the state is and what "提交" does next.
class FormLock {
public:
    // The note: red, 12 pt, as many lines as its text needs, hidden while empty.
    static std::shared_ptr<CCLabel> makeNote(double x, double y, double width);
    // Shows the text (hides the note for ""); returns the height it takes.
    static double showNote(CCLabel& note, const std::string& text);
    static void apply(const std::vector<ui::View*>& inputs, PhotoArea* photos, bool locked);
    // The screen's back button (tag 0) on a form whose record is unsettled:
    // asks first, and leaves on 离开 (true: the caller leaves it at that).
    static bool askBeforeLeaving(ScreenFrameController& screen, OfficeSubmission* submission, ui::View* sender);
    // A locked form shows what went: the box shows `item` (as its one item
    // where it offers no such item; nothing for "").
    static void select(CCComboBox& box, const std::string& item, bool tell = true);
    // The form's scroll view once the note's height changed from `was` to
    // `now`: back at the top when the note went, else within its content,
    // so nothing stays scrolled half under the bar.
    static void scrollBack(ui::ScrollView& scroll, double was, double now);
};

inline void FormLock::select(CCComboBox& box, const std::string& item, bool tell) {
    if (item.empty()) return;
    const auto& items = box.getDataArray();
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        box.setDataArray({item});
    else
        box.setComboBoxSelected(unsigned(it - items.begin()), tell);
}

inline void FormLock::scrollBack(ui::ScrollView& scroll, double was, double now) {
    ui::Point min = scroll.minimumContentOffset(), max = scroll.maximumContentOffset(), at = scroll.contentOffset();
    if (was > 0 && now <= 0)
        at = min;
    else
        at = ui::Point{std::clamp(at.x, min.x, std::max(min.x, max.x)), std::clamp(at.y, min.y, std::max(min.y, max.y))};
    scroll.setContentOffset(at, false);
}


inline std::shared_ptr<CCLabel> FormLock::makeNote(double x, double y, double width) {
    // Sized here, to the width given (style 1 keeps the frame as set).
    auto note = std::make_shared<CCLabel>(ui::Rect(x, y, width, 0), 1);
    note->setVerticalAlignment(CCLabel::Top);
    note->setNumberOfLines(0);
    note->setFont(CCUITool::getDefaultFont(12));
    note->setTextColor(ui::Color::fromRGB255(200, 60, 40));
    note->setUserInteractionEnabled(false);
    note->setHidden(true);
    return note;
}

inline double FormLock::showNote(CCLabel& note, const std::string& text) {
    note.setText(text);
    note.setHidden(text.empty());
    ui::Rect f = note.frame();
    double h = text.empty() ? 0 : std::ceil(note.sizeThatFits(ui::Size(f.width(), 1000)).height) + 4;
    note.setFrame(ui::Rect(f.x(), f.y(), f.width(), h));
    return h;
}

inline void FormLock::apply(const std::vector<ui::View*>& inputs, PhotoArea* photos, bool locked) {
    for (ui::View* v : inputs) {
        if (!v) continue;
        v->setUserInteractionEnabled(!locked);
        v->setAlpha(locked ? 0.55 : 1.0);
    }
    if (photos)
        for (const auto& slot : photos->slots()) slot->setLocked(locked);
}

inline bool FormLock::askBeforeLeaving(ScreenFrameController& screen, OfficeSubmission* submission, ui::View* sender) {
    if (!sender || sender->tag() != 0 || !submission) return false;
    std::weak_ptr<ui::ViewController> weak = screen.weak_from_this();
    return submission->askBeforeLeaving([weak] {
        if (auto self = weak.lock())
            if (auto* nav = self->navigationController()) nav->popViewController(true);
    });
}
