/*
 * Keeps a row of equally wide titled segments and at most one chosen index, selected_. Inserting
 * and removing segments shift selected_ so that it stays on the same title. A tap goes through
 * segmentAtPoint to touchTapped, which stores the new index before it sends ValueChanged. drawRect
 * reads the same state and divides the width by the same count, so drawing and hit testing agree.
 */
#include "ui/SegmentedControl.h"

#include "ui/GraphicsContext.h"

#include <cmath>

namespace ui {

SegmentedControl::SegmentedControl(std::vector<std::string> items)
    : SegmentedControl(Rect(0, 0, 60.0 * std::max<std::size_t>(1, items.size()), 29), std::move(items)) {}

SegmentedControl::SegmentedControl(const Rect& frame, std::vector<std::string> items)
    : Control(frame), items_(std::move(items)) {}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // An index out of range clears the selection instead of being clamped to the nearest segment.
    selected_ = (index >= 0 && index < numberOfSegments()) ? index : NoSegment;
}

std::string SegmentedControl::titleForSegmentAtIndex(int index) const {
    return index >= 0 && index < numberOfSegments() ? items_[index] : std::string();
}

void SegmentedControl::setTitle(const std::string& title, int index) {
    if (index >= 0 && index < numberOfSegments()) items_[index] = title;
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, int index, bool) {
    index = std::clamp(index, 0, numberOfSegments());
    items_.insert(items_.begin() + index, title);
    // The chosen title moves right when something lands at or before it: with 1 chosen, inserting
    // at 1 makes it 2. NoSegment is -1, below any clamped index, so it stays.
    if (selected_ >= index) ++selected_;
}

void SegmentedControl::removeSegmentAtIndex(int index, bool) {
    if (index < 0 || index >= numberOfSegments()) return;
    items_.erase(items_.begin() + index);
    if (selected_ == index) selected_ = NoSegment;
    else if (selected_ > index) --selected_;
}

void SegmentedControl::removeAllSegments() {
    items_.clear();
    selected_ = NoSegment;
}

void SegmentedControl::setTitleTextAttributes(const Font& font, const Color& color, unsigned state) {
    if (state & ControlState::Selected) {
        selectedFont_ = font;
        selectedColor_ = color;
    } else {
        font_ = font;
        normalColor_ = color;
        // The chosen segment follows the normal font until a call for the Selected state has set a
        // colour; from then on its font is its own.
        if (!selectedColor_) selectedFont_ = font;
    }
}

int SegmentedControl::segmentAtPoint(Point p) const {
    int n = numberOfSegments();
    if (n == 0 || bounds().width() <= 0) return NoSegment;
    // At a width of 180 with 3 segments, x = 130 gives floor(130 / 60) = 2. The right edge, x =
    // 180, gives 3, which the clamp brings back to 2.
    int i = static_cast<int>(std::floor(p.x / (bounds().width() / n)));
    return std::clamp(i, 0, n - 1);
}

void SegmentedControl::touchTapped(Point local) {
    int i = segmentAtPoint(local);
    if (i == NoSegment) return;
    if (i == selected_ && !momentary_) return;
    selected_ = momentary_ ? NoSegment : i;
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void SegmentedControl::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds().insetBy(0.5, 0.5);
    int n = numberOfSegments();
    ctx.setFillColor(normalFill_.value_or(Color::whiteColor()));
    ctx.fillRoundedRect(b, 4);
    double w = n > 0 ? b.width() / n : 0;
    for (int i = 0; i < n; ++i) {
        Rect seg(b.x() + i * w, b.y(), w, b.height());
        bool sel = i == selected_;
        if (sel) {
            ctx.save();
            // Filling the whole rounded shape through a clip gives the first and last segments
            // round outer corners while inner edges stay straight.
            ctx.clipToRect(seg);
            ctx.setFillColor(selectedFill_.value_or(tint_));
            ctx.fillRoundedRect(b, 4);
            ctx.restore();
        }
        if (i > 0) {
            ctx.setStrokeColor(tint_);
            ctx.setLineWidth(1);
            ctx.strokeLine({seg.x(), b.y()}, {seg.x(), b.maxY()});
        }
        const Font& f = sel ? selectedFont_ : font_;
        Color c = sel ? selectedColor_.value_or(Color::whiteColor()) : normalColor_.value_or(tint_);
        Size ts = TextLayout::measure(items_[i], f, 0, 1, LineBreakMode::Clip);
        ctx.setFillColor(c);
        ctx.drawText(items_[i], Rect(seg.x() + 2, seg.midY() - ts.height / 2, seg.width() - 4, ts.height), f,
                     TextAlignment::Center, LineBreakMode::TruncateTail, 1);
    }
    ctx.setStrokeColor(tint_);
    ctx.setLineWidth(1);
    ctx.strokeRoundedRect(bounds(), 4);
}

}  // namespace ui
