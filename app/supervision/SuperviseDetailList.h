#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/ListTable.h"
#include "ui/TableView.h"
#include "ui/View.h"

// The rows of a work statistic as a list: date, inspector and the two
// counted fields, titled by their names. A tap only highlights a row.
class SuperviseDetailList : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    SuperviseDetailList(const ui::Rect& frame, nlohmann::json data, const std::string& filde1, const std::string& field2);
    ~SuperviseDetailList() override;

    const std::vector<ListColumn>& columns() const { return columns_; }
    ui::TableView* tableView() const { return _tableView.get(); }

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 40; }
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

private:
    nlohmann::json _allArray;
    std::vector<ListColumn> columns_;
    std::shared_ptr<ui::TableView> _tableView;
};
