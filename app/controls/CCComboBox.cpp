/*
 * Shows a button whose title is the chosen item and, on a tap, a list of the items in the key
 * window. clickAction builds the list and its backdrop on the first tap, places them on every tap
 * and calls fadeIn; a tap on a row or on the backdrop ends in fadeOut. The list asks this box for
 * its rows, so _dataArray is the one source for both. _currentRow remembers the choice, and the
 * delegate hears of changes.
 */
#include "controls/CCComboBox.h"

#include "controls/CCUITool.h"
#include "controls/UIButtonCCButton.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "ui/TableViewCell.h"
#include "ui/Window.h"

#include <algorithm>

namespace {

constexpr ui::Color kComboBackdrop{0.16, 0.17, 0.21, 0.1};

}  // namespace

CCComboBox::CCComboBox(const ui::Rect& frame) : ui::View(frame) {
    _button = UIButtonCCButton::createWithNormalImageAndHighLighted(nullptr, nullptr,
                                                                    ui::Rect(0, 0, frame.width(), frame.height()));
    _button->titleLabel().setFont(CCUITool::getDefaultFont(14));
    // The corners and the arrow of the face keep their shape at any width.
    if (auto bg = ui::Image::imageNamed("combobox_bg"))
        _button->setBackgroundImage(bg->resizableImageWithCapInsets({0, 10, 0, 30}), ui::ControlState::Normal);
    _button->setTitleColor(ui::Color::blackColor(), ui::ControlState::Normal);
    _button->setTitleColor(ui::Color::blackColor(), ui::ControlState::Highlighted);
    // The right inset follows the width given at creation: 180 points leave 10. setComboBoxFrame
    // does not work it out again.
    _button->setContentEdgeInsets({0, 10, 0, frame.width() / 18});
    _button->setContentHorizontalAlignment(ui::Button::HorizontalAlignment::Left);
    _button->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    addSubview(_button);
}

CCComboBox::~CCComboBox() {
    // The list lives in the window and asks this box for its rows.
    if (_tableView) {
        _tableView->setDataSource(nullptr);
        _tableView->setDelegate(nullptr);
        _tableView->removeFromSuperview();
    }
    if (_overlayView) _overlayView->removeFromSuperview();
}

void CCComboBox::setDataArray(const std::vector<std::string>& items) {
    _dataArray.assign(items.begin(), items.end());
    // An empty list leaves the title and _currentRow as they were. Otherwise the first item
    // becomes the choice, and the delegate is told even if row 0 was chosen before.
    if (!_dataArray.empty()) {
        _button->setTitle(_dataArray[0], ui::ControlState::Normal);
        _currentRow = 0;
        if (_delegate) _delegate->selected(this, 0);
    }
    if (_tableView) {
        _tableView->reloadData();
        // The list may already be on screen, so its height has to follow the new number of items.
        fitPopupHeight(_rowMaxLines);
    }
}

std::string CCComboBox::getComboBoxSelectedItem() const { return _button->titleForState(ui::ControlState::Normal); }

void CCComboBox::setComboBoxSelected(unsigned index, bool tell) {
    // An index past the end is ignored: title, choice and delegate are left alone. This also
    // covers an empty list.
    if (index >= _dataArray.size()) return;
    _currentRow = index;
    _button->setTitle(_dataArray[index], ui::ControlState::Normal);
    // Unlike a tap on a row, this tells the delegate even when the index is already the current
    // one; tell = false keeps it silent.
    if (tell && _delegate) _delegate->selected(this, index);
}

void CCComboBox::setComboBoxShowMaxLine(unsigned count) {
    _rowMaxLines = count;
    if (_tableView) fitPopupHeight(count);
}

void CCComboBox::setComboBoxBackgroundImage(std::shared_ptr<ui::Image> image, unsigned state) {
    _button->setBackgroundImage(std::move(image), state);
}

void CCComboBox::setComboBoxFrame(const ui::Rect& frame) {
    setFrame(frame);
    // The button fills the box in its own coordinates, hence the origin 0, 0. A list already open
    // is not moved; the next tap places it.
    _button->setFrame(ui::Rect(0, 0, frame.width(), frame.height()));
}

// Needs _tableView, so callers check it first. Only the height changes; position and width stay.
void CCComboBox::fitPopupHeight(unsigned lines) {
    ui::Rect f = _tableView->frame();
    double rows = static_cast<double>(std::min<std::size_t>(lines, _dataArray.size()));
    _tableView->setFrame(ui::Rect(f.x(), f.y(), f.width(), rows * kRowHeight));
}

void CCComboBox::clickAction(ui::View*) {
    if (!_tableView) {
        _tableView = std::make_shared<ui::TableView>(ui::Rect(), ui::TableView::Style::Plain);
        _tableView->setDataSource(this);
        _tableView->setDelegate(this);
        _tableView->setBackgroundColor(ui::Color::whiteColor());
        _tableView->layer().setBorderWidth(1);
        _tableView->layer().setBorderColor(ui::Color::grayColor());
        _tableView->layer().setCornerRadius(5);
        _tableView->setClipsToBounds(true);
        _overlayView = std::make_shared<ui::Control>(ui::Screen::mainBounds());
        _overlayView->setBackgroundColor(kComboBackdrop);
        _overlayView->addTarget(this, [this](ui::Control*) { fadeOut(); }, ui::ControlEvent::TouchUpInside);
    }
    // The list is a child of the window, not of this box, so the button's place is converted to
    // window coordinates.
    ui::Rect r = _button->convertRectToView(_button->bounds(), nullptr);
    // A count of 0 would give a list of no height, so the default takes its place and is kept for
    // later height changes.
    if (_rowMaxLines == 0) _rowMaxLines = kDefaultMaxLines;
    // With a limit of 5, three items make the list three rows high and eight items make it five.
    double rows = static_cast<double>(std::min<std::size_t>(_rowMaxLines, _dataArray.size()));
    _tableView->setFrame(ui::Rect(r.x(), r.y() + r.height() + 1, r.width(), rows * kRowHeight));
    _tableView->reloadData();
    // With no items nothing opens, though the list and the backdrop have been created.
    if (!_dataArray.empty()) fadeIn();
}

void CCComboBox::fadeIn() {
    ui::Window* window = ui::Window::keyWindow();
    if (!window || !_tableView) return;
    _overlayView->setFrame(window->bounds());  // covers the window it shows in
    // Backdrop first, list second: the later subview lies on top, so rows take their own taps and
    // taps elsewhere reach the backdrop.
    window->addSubview(_overlayView);
    window->addSubview(_tableView);
    // Starts enlarged and invisible; the animation brings it to normal size and full opacity. The
    // frame was set before this, while no scale was applied.
    _tableView->setTransform(ui::AffineTransform::scale(1.3, 1.3));
    _tableView->setAlpha(0);
    auto table = _tableView;
    ui::View::animate(0.35, [table] {
        table->setAlpha(1);
        table->setTransform(ui::AffineTransform::identity());
    });
}

void CCComboBox::fadeOut() {
    if (!_tableView) return;
    auto table = _tableView;
    // The blocks capture the views and not this box, so they stay valid if the box is destroyed
    // during the fade. The completion holds weak pointers and skips a view that no longer exists.
    std::weak_ptr<ui::View> overlay = _overlayView;
    std::weak_ptr<ui::View> weakTable = _tableView;
    ui::View::animate(
        0.15,
        [table] {
            table->setTransform(ui::AffineTransform::scale(1.3, 1.3));
            table->setAlpha(0);
        },
        [weakTable, overlay](bool) {
            if (auto t = weakTable.lock()) {
                // The fade leaves the list scaled by 1.3; without this the next clickAction would
                // set a frame on a scaled view.
                t->setTransform(ui::AffineTransform::identity());
                t->removeFromSuperview();
            }
            if (auto o = overlay.lock()) o->removeFromSuperview();
        });
}

int CCComboBox::numberOfRowsInSection(ui::TableView*, int) { return static_cast<int>(_dataArray.size()); }

std::shared_ptr<ui::TableViewCell> CCComboBox::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                     const ui::IndexPath& indexPath) {
    auto cell = tableView->dequeueReusableCellWithIdentifier("CellIdentifier");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "CellIdentifier");
    cell->textLabel().setFont(ui::Font("Arial", 14));
    std::size_t row = static_cast<std::size_t>(indexPath.row);
    // A row outside the items gives an empty text; a negative row turns into a huge size_t and
    // fails the same test.
    cell->textLabel().setText(row < _dataArray.size() ? _dataArray[row] : std::string());
    return cell;
}

std::optional<double> CCComboBox::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) { return kRowHeight; }

void CCComboBox::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= _dataArray.size()) return;
    unsigned row = static_cast<unsigned>(indexPath.row);
    _button->setTitle(_dataArray[row], ui::ControlState::Normal);
    // Tapping the row already chosen closes the list without telling the delegate. The title is
    // set before the call, so the delegate can read the new item through getComboBoxSelectedItem.
    if (_delegate && row != _currentRow) _delegate->selected(this, row);
    _currentRow = row;
    tableView->deselectRowAtIndexPath(indexPath, true);
    fadeOut();
}
