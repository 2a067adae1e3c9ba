#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/BNetworkHelper.h"
#include "kit/ListTable.h"
#include "kit/PageLoader.h"
#include "ui/TableView.h"

namespace ui {
class RefreshHeaderView;
class View;
class ViewController;
}  // namespace ui

// A list the server sends whole, loaded by a pull-down (no paging): a
// column-title bar over a table in the area it is attached to. Every
// reply replaces the rows; the rows shown may be a part of them. Serves a
// whole screen (WholeListController) and a page of a tab or segment alike.
class WholeList : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr double kTimeout = 40;

    WholeList(std::vector<ListColumn> columns, std::string path, double timeout = kTimeout);
    // The path as a template whose "%@" places take the arguments, each
    // escaped as one component.
    WholeList(std::vector<ListColumn> columns, std::string path, std::vector<std::string> pathArguments,
              double timeout = kTimeout);
    ~WholeList() override;
    WholeList(const WholeList&) = delete;
    WholeList& operator=(const WholeList&) = delete;

    // The query parameters of each load.
    std::function<BNetworkHelper::Parameters()> parameters;
    // Whether a reply with rows may be kept (unset: every one); one that may
    // not is a failed load ("获取数据失败") and changes nothing.
    std::function<bool(const nlohmann::json& reply)> readable;
    // Whether a failed or empty load is told (unset: always).
    std::function<bool()> speaks;
    // Every reply that is a JSON object, rows or not.
    std::function<void(const nlohmann::json& reply)> replied;
    // The received rows, before they are kept (each an object).
    std::function<void(nlohmann::json& rows)> rowsArrived;
    // The rows shown of the rows received (all of them when unset).
    std::function<nlohmann::json(const nlohmann::json& rows)> filter;
    // The screen a tapped row opens (none: the tap only deselects).
    std::function<std::shared_ptr<ui::ViewController>(const nlohmann::json& row)> recordScreenFor;
    // A row's cell about to show (to tint it, say).
    std::function<void(ui::TableView* table, ui::TableViewCell* cell, const ui::IndexPath& indexPath)> rowShown;
    // The screen whose navigation controller receives those screens.
    void setController(ui::ViewController* controller) { controller_ = controller; }

    // Puts the title bar and the table into the area and starts the first
    // load (it runs when the list first shows).
    void attach(ui::View& area);
    // Loads the whole list again.
    void load() { pages_.load(true); }
    // Cancels the load in flight; the header comes to rest.
    void cancel() { pages_.cancel(); }
    // Shows these rows (a part of allRows, or all of them).
    void showRows(nlohmann::json rows);
    // Shows every row received.
    void showAllRows();

    const nlohmann::json& allRows() const { return pages_.rows(); }
    const nlohmann::json& shownRows() const { return part_ ? *part_ : allRows(); }
    const std::vector<ListColumn>& columns() const { return columns_; }
    ui::TableView* tableView() const { return table_.get(); }
    ui::RefreshHeaderView* header() const { return pages_.header(); }

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override {
        return heightOf(static_cast<std::size_t>(indexPath.row));
    }
    // Rows whose height is measured in one turn of the loop; the rest of a
    // long list is measured in the turns after it (until then such a row
    // stands at the plain row height), and the table is laid out again once.
    static constexpr std::size_t kMeasuredPerTurn = 100;
    // Whether every shown row's height is measured.
    bool measured() const { return heights_.size() == shownRows().size(); }
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override {
        if (rowShown) rowShown(tableView, cell, indexPath);
    }

private:
    double heightOf(std::size_t row) const {
        return row < heights_.size() ? heights_[row] : ListTable::kRowHeight;
    }
    // Measures the next rows; true when all are.
    bool measureMore();
    void rowsShown();
    void measureLater(std::weak_ptr<int> token);

    std::vector<ListColumn> columns_;
    std::string path_;
    std::vector<std::string> pathArguments_;
    PageLoader pages_;
    std::shared_ptr<ui::TableView> table_;
    // The part of the rows shown (nothing: all of them, not copied).
    std::optional<nlohmann::json> part_;
    std::vector<double> heights_;  // of the first shown rows
    std::shared_ptr<int> measuring_;  // the measuring under way (dropped: it stops)
    ui::ViewController* controller_ = nullptr;
};
