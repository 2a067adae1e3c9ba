#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/BNetworkHelper.h"
#include "kit/ListTable.h"
#include "kit/ScreenFrameController.h"
#include "ui/TableView.h"

namespace ui {
class RefreshHeaderView;
}
class BNetworkHelper;

// A list the server sends whole: a column-title bar over a table, loaded
// when the screen's view loads and again at each pull-down (no paging).
// The rows shown may be a filtered part of the rows received.
class WholeListController : public ScreenFrameController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
public:
    static constexpr double kTimeout = 40;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    // Asks for the whole list; the reply replaces the rows (refresh).
    void requestIsRefresh(bool refresh);

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override {
        return ListTable::kRowHeight;
    }
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    // Every row received, and the rows shown.
    const nlohmann::json& allRows() const { return _mAllArray; }
    const nlohmann::json& shownRows() const { return _mTempArray; }
    ui::TableView* tableView() const { return _tableView.get(); }
    ui::RefreshHeaderView* header() const { return _header.get(); }
    ui::View* listArea() const { return _allwaysShowView.get(); }

protected:
    WholeListController(TabBar tabBar, std::string title, std::vector<ListColumn> columns, std::string path);

    virtual BNetworkHelper::Parameters parameters() const = 0;
    // Builds what lies above the list and returns the list's top (0: nothing).
    virtual double buildPanel() { return 0; }
    // The received rows, before they are kept (each an object).
    virtual void rowsArrived(nlohmann::json& rows) {}
    // The screen a tapped row opens (nullptr: the tap only deselects).
    virtual std::shared_ptr<ui::ViewController> recordScreenFor(const nlohmann::json& row) { return nullptr; }
    void showRows(nlohmann::json rows);
    const std::vector<ListColumn>& columns() const { return columns_; }

private:
    std::string title_;
    std::vector<ListColumn> columns_;
    std::string path_;
    std::shared_ptr<ui::View> _allwaysShowView;
    std::shared_ptr<ui::TableView> _tableView;
    std::shared_ptr<ui::RefreshHeaderView> _header;
    std::shared_ptr<BNetworkHelper> _networkHelper;
    nlohmann::json _mAllArray = nlohmann::json::array();
    nlohmann::json _mTempArray = nlohmann::json::array();
};
