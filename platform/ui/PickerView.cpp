/*
 * Shows columns of rows and keeps one selected row index per column in selected_. Counts, titles
 * and sizes are asked of the data source and delegate when needed, so selections are clamped to
 * the current row count. Touches record a start and turn a wheel silently while moving; the pick
 * is reported through pickRow on release, as it is for the mouse wheel.
 */
#include "ui/PickerView.h"

#include "ui/GraphicsContext.h"

#include <cmath>

namespace ui {

PickerView::PickerView(const Rect& frame) : View(frame) { setBackgroundColor(Color::whiteColor()); }

int PickerView::numberOfComponents() const {
    return dataSource_ ? std::max(0, dataSource_->numberOfComponentsInPickerView(const_cast<PickerView*>(this))) : 0;
}

int PickerView::numberOfRowsInComponent(int c) const {
    // A component out of range counts as having no rows, which is the check that pickRow and
    // turnByWheel rely on before they index or clamp.
    if (!dataSource_ || c < 0 || c >= numberOfComponents()) return 0;
    return std::max(0, dataSource_->numberOfRowsInComponent(const_cast<PickerView*>(this), c));
}

void PickerView::reloadAllComponents() {
    int n = numberOfComponents();
    // Resizing keeps the selections of wheels that remain and starts new ones at row 0.
    selected_.resize(static_cast<std::size_t>(n), 0);
    for (int c = 0; c < n; ++c) reloadComponent(c);
}

void PickerView::reloadComponent(int c) {
    if (c < 0) return;
    if (c >= static_cast<int>(selected_.size())) selected_.resize(static_cast<std::size_t>(c) + 1, 0);
    int rows = numberOfRowsInComponent(c);
    // If row 9 was selected and only 4 rows are left, the selection becomes 3. An empty wheel
    // stores 0, though selectedRowInComponent reports -1 for it.
    selected_[c] = rows == 0 ? 0 : std::clamp(selected_[c], 0, rows - 1);
}

void PickerView::selectRow(int row, int c, bool) {
    if (c < 0 || c >= numberOfComponents()) return;
    if (c >= static_cast<int>(selected_.size())) selected_.resize(static_cast<std::size_t>(c) + 1, 0);
    int rows = numberOfRowsInComponent(c);
    if (rows == 0) return;
    selected_[c] = std::clamp(row, 0, rows - 1);
}

int PickerView::selectedRowInComponent(int c) const {
    if (c < 0 || c >= static_cast<int>(selected_.size()) || numberOfRowsInComponent(c) == 0) return -1;
    return selected_[c];
}

void PickerView::pickRow(int row, int c) {
    if (numberOfRowsInComponent(c) == 0) return;
    selectRow(row, c);
    // Reports the stored row, not the argument: picking row 12 of 10 tells the delegate 9.
    if (delegate_) delegate_->didSelectRow(this, selected_[c], c);
}

void PickerView::turnByWheel(Point local, int notches) {
    // The mouse wheel is ignored while a touch holds a column, so the two do not fight over the
    // selection.
    if (notches == 0 || dragComponent_ >= 0) return;
    int c = componentAt(local.x);
    int rows = numberOfRowsInComponent(c);
    if (rows == 0) return;
    int row = std::clamp(selectedRowInComponent(c) + notches, 0, rows - 1);
    // At either end the clamped row equals the current one, and the delegate hears nothing.
    if (row != selectedRowInComponent(c)) pickRow(row, c);
}

std::string PickerView::title(int row, int c) { return delegate_ ? delegate_->titleForRow(this, row, c) : std::string(); }

double PickerView::rowHeight(int c) const {
    auto h = delegate_ ? delegate_->rowHeightForComponent(const_cast<PickerView*>(this), c) : std::nullopt;
    // A missing or non-positive height falls back to the default, so the drag code never divides
    // by zero.
    return h && *h > 0 ? *h : kRowHeight;
}

double PickerView::componentWidth(int c) const {
    int n = numberOfComponents();
    if (n == 0) return 0;
    auto w = delegate_ ? delegate_->widthForComponent(const_cast<PickerView*>(this), c) : std::nullopt;
    return w && *w > 0 ? *w : (bounds().width() - 20) / n;
}

// Columns start 10 in from the left. With two columns of 150, x 155 lies in the first and x 200 in
// the second; anything past the end counts as the last, and with no columns the result is -1.
int PickerView::componentAt(double x) const {
    double left = 10;
    for (int c = 0; c < numberOfComponents(); ++c) {
        left += componentWidth(c);
        if (x < left) return c;
    }
    return numberOfComponents() - 1;
}

void PickerView::touchesBegan(const TouchSet& ts, Event*) {
    if (ts.empty()) return;
    dragStart_ = ts[0]->locationInView(this);
    dragComponent_ = componentAt(dragStart_.x);
    dragStartRow_ = selectedRowInComponent(dragComponent_);
    dragged_ = false;
}

void PickerView::touchesMoved(const TouchSet& ts, Event*) {
    if (ts.empty() || dragComponent_ < 0 || dragStartRow_ < 0) return;
    double dy = ts[0]->locationInView(this).y - dragStart_.y;
    // Movement over 3 makes this a drag for good, so returning to the start is not taken for a
    // tap.
    if (std::fabs(dy) > 3) dragged_ = true;
    // The row is counted from where the touch began, so rounding does not build up. At a row
    // height of 36, dragging up 72 from row 5 selects row 7.
    selectRow(dragStartRow_ - static_cast<int>(std::lround(dy / rowHeight(dragComponent_))), dragComponent_);
}

void PickerView::touchesEnded(const TouchSet& ts, Event*) {
    if (ts.empty() || dragComponent_ < 0 || dragStartRow_ < 0) return;
    int c = dragComponent_;
    dragComponent_ = -1;
    if (!dragged_) {
        // A tap on a row away from the middle moves to that row.
        double dy = ts[0]->locationInView(this).y - bounds().midY();
        // A tap 42 below the middle rounds to one row of 36, so the next row is picked; a tap on
        // the middle row reports it again.
        int row = selectedRowInComponent(c) + static_cast<int>(std::lround(dy / rowHeight(c)));
        pickRow(row, c);
        return;
    }
    pickRow(selectedRowInComponent(c), c);
}

void PickerView::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    Font f = Font::systemFontOfSize(20);
    double x = 10;
    for (int c = 0; c < numberOfComponents(); ++c) {
        double w = componentWidth(c), h = rowHeight(c);
        int rows = numberOfRowsInComponent(c);
        int sel = selectedRowInComponent(c);
        // Draws up to three rows on each side of the selection, fading to 0.75, 0.5 and 0.25
        // opacity. In a height of 216 with rows of 36, the selected row's top is at 90.
        for (int k = -3; k <= 3; ++k) {
            int r = sel + k;
            if (r < 0 || r >= rows) continue;
            double y = b.midY() - h / 2 + k * h;
            ctx.setFillColor(k == 0 ? Color::blackColor() : Color(0.6, 0.6, 0.6, 1.0 - 0.25 * std::abs(k)));
            std::string t = title(r, c);
            Size s = TextLayout::measure(t, f, w - 4, 1, LineBreakMode::TruncateTail);
            ctx.drawText(t, Rect(x + 2, y + (h - s.height) / 2, w - 4, s.height), f, TextAlignment::Center,
                         LineBreakMode::TruncateTail, 1);
        }
        x += w;
    }
    if (indicator_) {
        // One pair of lines spans all the columns, so its height follows the first.
        double h = numberOfComponents() > 0 ? rowHeight(0) : kRowHeight;
        ctx.setStrokeColor(Color(0.8, 0.8, 0.8, 1));
        ctx.setLineWidth(0.5);
        ctx.strokeLine({0, b.midY() - h / 2}, {b.width(), b.midY() - h / 2});
        ctx.strokeLine({0, b.midY() + h / 2}, {b.width(), b.midY() + h / 2});
    }
}

}  // namespace ui
