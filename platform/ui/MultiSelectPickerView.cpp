/*
 * Shows a table of entries with a check state for each, kept in a list parallel to the entries.
 * The picker is its table's data source and delegate: a tap flips the state and reloads the table,
 * which asks for its cells again and so shows the new checkmarks. Confirming gathers the checked
 * entries, takes the picker off the screen and then tells the delegate. The checks are not cleared
 * on leaving, so showing the same picker again brings them back.
 */
#include "ui/MultiSelectPickerView.h"

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/Window.h"

namespace ui {

namespace {
const char* const kCellId = "MultiSelectCell";
}

// The check list takes its size from the member, not from the parameter, which has been moved from
// by then; this relies on entries_ being declared before checked_.
MultiSelectPickerView::MultiSelectPickerView(const Rect& frame, std::vector<std::string> entries)
    : View(frame), entries_(std::move(entries)), checked_(entries_.size(), false) {
    setBackgroundColor(Color::whiteColor());
    bar_ = std::make_shared<View>();
    bar_->setBackgroundColor(Color::fromRGB255(240, 240, 242));
    addSubview(bar_);
    // Takes the button's title and a pointer to the member function that a tap should run on this
    // picker.
    auto makeButton = [&](const std::string& title, auto action) {
        auto b = Button::buttonWithType(Button::Type::System);
        b->setTitle(title);
        b->setTitleColor(Color::fromRGB255(0, 122, 255));
        b->addTarget(this, [this, action](Control*) { (this->*action)(); }, ControlEvent::TouchUpInside);
        bar_->addSubview(b);
        return b;
    };
    cancel_ = makeButton("取消", &MultiSelectPickerView::cancel);
    confirm_ = makeButton("确定", &MultiSelectPickerView::confirm);
    table_ = std::make_shared<TableView>();
    table_->setRowHeight(kRowHeight);
    table_->setDataSource(this);
    table_->setDelegate(this);
    addSubview(table_);
}

void MultiSelectPickerView::layoutSubviews() {
    Rect b = bounds();
    bar_->setFrame(Rect(0, 0, b.width(), kBarHeight));
    cancel_->setFrame(Rect(5, 4, 60, kBarHeight - 8));
    confirm_->setFrame(Rect(b.width() - 65, 4, 60, kBarHeight - 8));
    // A picker lower than its bar gets a table of height zero, not a negative one.
    table_->setFrame(Rect(0, kBarHeight, b.width(), std::max(0.0, b.height() - kBarHeight)));
}

// The picker must be owned by a shared pointer, since it hands itself to the window. Where it
// already has a superview it stays there and is only unhidden and reloaded.
void MultiSelectPickerView::show() {
    if (!superview())
        if (auto* w = Window::keyWindow()) w->addSubview(sharedFromThis());
    setHidden(false);
    table_->reloadData();
}

// A position outside the list counts as unchecked, so callers need no range check of their own.
bool MultiSelectPickerView::isChecked(int position) const {
    return position >= 0 && position < static_cast<int>(checked_.size()) && checked_[position];
}

void MultiSelectPickerView::setChecked(int position, bool checked) {
    if (position < 0 || position >= static_cast<int>(checked_.size())) return;
    checked_[position] = checked;
    table_->reloadData();
}

std::vector<int> MultiSelectPickerView::checkedPositions() const {
    std::vector<int> out;
    for (std::size_t i = 0; i < checked_.size(); ++i)
        if (checked_[i]) out.push_back(static_cast<int>(i));
    return out;
}

void MultiSelectPickerView::confirm() {
    // Leaving the superview may drop the last other owner; this reference keeps the picker alive
    // until the delegate has returned.
    auto keep = sharedFromThis();
    std::vector<int> positions = checkedPositions();
    std::vector<std::string> chosen;
    // The positions come from the check list, which has the length of the entries, so each one is
    // a valid index.
    for (int p : positions) chosen.push_back(entries_[p]);
    dismiss();
    if (delegate_) delegate_->multiSelectPickerViewDidChoose(this, chosen, positions);
}

void MultiSelectPickerView::cancel() {
    auto keep = sharedFromThis();
    dismiss();
}

void MultiSelectPickerView::dismiss() { removeFromSuperview(); }

int MultiSelectPickerView::numberOfRowsInSection(TableView*, int) { return static_cast<int>(entries_.size()); }

std::shared_ptr<TableViewCell> MultiSelectPickerView::cellForRowAtIndexPath(TableView* tableView,
                                                                           const IndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier(kCellId);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, kCellId);
    int row = indexPath.row;
    bool inRange = row >= 0 && row < static_cast<int>(entries_.size());
    // A reused cell still carries another row's content, so both the text and the checkmark are
    // set every time, even when empty or off.
    cell->textLabel().setText(inRange ? entries_[row] : "");
    cell->setAccessoryType(isChecked(row) ? TableViewCell::AccessoryType::Checkmark : TableViewCell::AccessoryType::None);
    return cell;
}

void MultiSelectPickerView::didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
    // The row's selection is dropped at once, as the checkmark alone shows the choice.
    tableView->deselectRowAtIndexPath(indexPath, false);
    setChecked(indexPath.row, !isChecked(indexPath.row));
}

}  // namespace ui
