/*
 * Supplies a table's content. Only the row count and the cells must be provided; the defaults give
 * one section, no titles and no editing.
 */
#pragma once
#include <memory>
#include <string>

#include "ui/Geometry.h"

namespace ui {

class TableView;
class TableViewCell;

enum class TableViewCellEditingStyle { None, Delete, Insert };

// Feeds a table its rows. Rows can be deleted by a swipe only where
// canEditRowAtIndexPath answers true.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView* tableView) { return 1; }
    virtual int numberOfRowsInSection(TableView* tableView, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) = 0;
    virtual std::string titleForHeaderInSection(TableView* tableView, int section) { return {}; }
    virtual std::string titleForFooterInSection(TableView* tableView, int section) { return {}; }
    virtual bool canEditRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) { return false; }
    // Does nothing by default. A source that allows editing should override this as well and
    // change its own data here, since the table holds no copy of the rows' content.
    virtual void commitEditingStyle(TableView* tableView, TableViewCellEditingStyle style, const IndexPath& indexPath) {}
};

}  // namespace ui
