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

    const nlohmann::json& allRows() const { return pages_.rows(); }
    const nlohmann::json& shownRows() const { return shown_; }
    const std::vector<ListColumn>& columns() const { return columns_; }
    ui::TableView* tableView() const { return table_.get(); }
    ui::RefreshHeaderView* header() const { return pages_.header(); }

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath) override {
        auto row = static_cast<std::size_t>(indexPath.row);
        return row < shown_.size() ? ListTable::rowHeight(columns_, shown_[row]) : ListTable::kRowHeight;
    }
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) override {
        if (rowShown) rowShown(tableView, cell, indexPath);
    }

private:
    std::vector<ListColumn> columns_;
    std::string path_;
    std::vector<std::string> pathArguments_;
    PageLoader pages_;
    std::shared_ptr<ui::TableView> table_;
    nlohmann::json shown_ = nlohmann::json::array();
    ui::ViewController* controller_ = nullptr;
};
