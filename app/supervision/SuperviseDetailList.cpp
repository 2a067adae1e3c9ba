/*
 * Shows statistic rows in a table for which this view is both data source and delegate. The
 * constructor fixes the rows and columns, and the table callbacks then answer from those members.
 */
#include "supervision/SuperviseDetailList.h"

#include "ui/TableViewCell.h"

// Data that is not an array becomes an empty one, so the callbacks can rely on size() and
// indexing.
SuperviseDetailList::SuperviseDetailList(const ui::Rect& frame, nlohmann::json data, const std::string& filde1,
                                         const std::string& field2)
    : ui::View(frame), _allArray(data.is_array() ? std::move(data) : nlohmann::json::array()),
      columns_{{"日期", 79.25, "time"},
               {"作业员", 79.25, "name"},
               {filde1, 79.25, "Statisticsfield1"},
               {field2, 79.25, "Statisticsfield2"}} {
    setBackgroundColor(ui::Color::whiteColor());
    _tableView = ListTable::attach(*this, columns_, this, this);
}

// The table is held by shared pointer and may outlive this view, so its pointers back here are
// cleared first.
SuperviseDetailList::~SuperviseDetailList() {
    _tableView->setDataSource(nullptr);
    _tableView->setDelegate(nullptr);
}

int SuperviseDetailList::numberOfRowsInSection(ui::TableView* tableView, int) {
    ListTable::showSeparators(*tableView, !_allArray.empty());
    return static_cast<int>(_allArray.size());
}

std::shared_ptr<ui::TableViewCell> SuperviseDetailList::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                              const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    // An index past the end gives a null row instead of reading outside the array.
    return ListTable::cell(*tableView, columns_, row < _allArray.size() ? _allArray[row] : nlohmann::json());
}

void SuperviseDetailList::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
}
