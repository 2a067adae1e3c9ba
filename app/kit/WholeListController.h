#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/BNetworkHelper.h"
#include "kit/ScreenFrameController.h"
#include "kit/WholeList.h"

namespace ui {
class RefreshHeaderView;
class TableView;
}  // namespace ui

// A whole list as a screen of its own: the screen's frame around a
// WholeList, loaded when the view loads and again at each pull-down; what
// lies above the list (a filter panel) is the subclass's.
class WholeListController : public ScreenFrameController {
public:
    static constexpr double kTimeout = WholeList::kTimeout;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    // Asks for the whole list; the reply replaces the rows (refresh).
    void requestIsRefresh(bool refresh) { list_.load(); }

    // Every row received, and the rows shown.
    const nlohmann::json& allRows() const { return list_.allRows(); }
    const nlohmann::json& shownRows() const { return list_.shownRows(); }
    ui::TableView* tableView() const { return list_.tableView(); }
    ui::RefreshHeaderView* header() const { return list_.header(); }
    ui::View* listArea() const { return _allwaysShowView.get(); }
    WholeList& list() { return list_; }

protected:
    WholeListController(TabBar tabBar, std::string title, std::vector<ListColumn> columns, std::string path);

    virtual BNetworkHelper::Parameters parameters() const = 0;
    // Builds what lies above the list and returns the list's top (0: nothing).
    virtual double buildPanel() { return 0; }
    // Every reply that is a JSON object, rows or not.
    virtual void replyArrived(const nlohmann::json& reply) {}
    // The received rows, before they are kept (each an object).
    virtual void rowsArrived(nlohmann::json& rows) {}
    // The screen a tapped row opens (nullptr: the tap only deselects).
    virtual std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) { return nullptr; }
    // A row's cell about to show.
    virtual void willDisplayCell(ui::TableView* tableView, ui::TableViewCell* cell, const ui::IndexPath& indexPath) {}
    void showRows(nlohmann::json rows) { list_.showRows(std::move(rows)); }
    const std::vector<ListColumn>& columns() const { return list_.columns(); }

private:
    std::string title_;
    WholeList list_;
    std::shared_ptr<ui::View> _allwaysShowView;
};
