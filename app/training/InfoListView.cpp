/*
 * Joins a PageLoader, which holds the rows, to a plain table that reads them back through the data
 * source methods. build() has to follow construction, because it calls the virtual buildTop();
 * make() does both. After that a change of rows reloads the table, while cells, heights and detail
 * screens come from cellFor(), rowHeightFor() and detailFor().
 */
#include "training/InfoListView.h"

#include "kit/ListTable.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"

InfoListView::InfoListView(const ui::Rect& frame, PageLoader::Settings settings, double rowHeight)
    : ui::View(frame), pages_(std::move(settings)), rowHeight_(rowHeight) {
    setBackgroundColor(ui::Color::whiteColor());
    pages_.rowsChanged = [this] {
        // There is no table until build() has run.
        if (_tableView) _tableView->reloadData();
    };
}

void InfoListView::build() {
    double top = buildTop();
    // The table gets what buildTop() left: 33 points used in a 400-point frame leave it 367.
    _tableView = std::make_shared<ui::TableView>(
        ui::Rect(0, top, bounds().width(), frame().height() - top), ui::TableView::Style::Plain);
    _tableView->setAutoresizingMask(ui::View::FlexibleHeight);
    _tableView->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
    _tableView->setBackgroundColor(ui::Color::clearColor());
    _tableView->setDataSource(this);
    _tableView->setDelegate(this);
    auto footer = std::make_shared<ui::View>();
    footer->setBackgroundColor(ui::Color::clearColor());
    _tableView->setTableFooterView(footer);
    addSubview(_tableView);
    pages_.attach(*_tableView);
    pages_.begin();
}

int InfoListView::numberOfRowsInSection(ui::TableView* tableView, int) {
    int n = static_cast<int>(rows().size());
    if (tableView) ListTable::showSeparators(*tableView, n > 0);
    return n;
}

std::shared_ptr<ui::TableViewCell> InfoListView::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                       const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    static const nlohmann::json kNone = nlohmann::json::object();
    // A row past the end gets an empty record instead of a read out of range.
    return cellFor(*tableView, row < rows().size() ? rows()[row] : kNone);
}

void InfoListView::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    // A negative row becomes a huge unsigned number, so the one comparison below covers both ends.
    auto row = static_cast<std::size_t>(indexPath.row);
    if (row >= rows().size() || !controller_) return;
    auto screen = detailFor(rows()[row]);
    if (auto* nav = controller_->navigationController(); screen && nav) nav->pushViewController(screen, true);
}

std::optional<double> InfoListView::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) {
    const auto& all = rows();
    auto row = static_cast<std::size_t>(indexPath.row);
    // The array test comes first because indexing another kind of JSON value by number throws.
    return all.is_array() && row < all.size() ? rowHeightFor(all[row]) : rowHeight_;
}
