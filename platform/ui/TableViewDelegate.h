/*
 * Lets an app set heights, section views and the delete title, and hear about display and
 * selection, along with the scroll events it inherits. Each operation declared here has a default,
 * so override only what differs.
 */
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "ui/Geometry.h"
#include "ui/ScrollViewDelegate.h"

namespace ui {

class TableView;
class TableViewCell;
class View;

// Optional operations: heights answered with nothing use the table's own.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // Zero is an answer and nullopt is none: returning 0 asks for a row without height, not for
    // the table's rowHeight().
    virtual std::optional<double> heightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
        return std::nullopt;
    }
    virtual std::optional<double> heightForHeaderInSection(TableView* tableView, int section) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView* tableView, int section) { return std::nullopt; }
    // Shared ownership lets the table's Section keep the view after this call returns.
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView* tableView, int section) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView* tableView, int section) { return nullptr; }
    virtual void willDisplayCell(TableView* tableView, TableViewCell* cell, const IndexPath& indexPath) {}
    virtual void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {}
    virtual void didDeselectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {}
    virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView* tableView,
                                                                         const IndexPath& indexPath) {
        return "Delete";
    }
};

}  // namespace ui
