#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/Geometry.h"

namespace ui {
class TableView;
class TableViewCell;
class TableViewDataSource;
class TableViewDelegate;
class View;
}  // namespace ui

// One column of a list: its title, width and the record key it shows.
struct ListColumn {
    std::string title;
    double width;
    std::string key;
};

// The table of every column list: a 22-point column-title bar over a
// plain table of 40-point rows, each row one column per record key.
class ListTable {
public:
    static constexpr double kRowHeight = 40;

    // Adds the title bar at the top of the area and the table under it, to
    // the area's bottom; the list answers the table's questions.
    static std::shared_ptr<ui::TableView> attach(ui::View& area, const std::vector<ListColumn>& columns,
                                                 ui::TableViewDataSource* dataSource, ui::TableViewDelegate* delegate);
    // Separator lines only while the list has rows.
    static void showSeparators(ui::TableView& table, bool hasRows);
    // A row's cell (reused by "cellIdentifier") filled from the record.
    static std::shared_ptr<ui::TableViewCell> cell(ui::TableView& table, const std::vector<ListColumn>& columns,
                                                   const nlohmann::json& record);
    // The table's area grows or shrinks with a folding panel above it.
    static void followPanel(ui::View& area, ui::TableView& table, const ui::View& bar, bool panelHidden,
                            double panelHeight);
};
