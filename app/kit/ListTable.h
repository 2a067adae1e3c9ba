#pragma once
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/View.h"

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

    // Adds the title bar at `top` in the area and the table under it, to
    // the area's bottom; the list answers the table's questions. `table`:
    // the table to place there (a plain table when none).
    static std::shared_ptr<ui::TableView> attach(ui::View& area, const std::vector<ListColumn>& columns,
                                                 ui::TableViewDataSource* dataSource, ui::TableViewDelegate* delegate,
                                                 double top = 0, std::shared_ptr<ui::TableView> table = nullptr);
    // Separator lines only while the list has rows.
    static void showSeparators(ui::TableView& table, bool hasRows);
    // A cell reused by "cellIdentifier" holding one row view of class Row in
    // its content view; a new one gets a Row of the screen's width by
    // `height` and the lists' selected background. Row takes a frame.
    template <class Row>
    static std::pair<std::shared_ptr<ui::TableViewCell>, Row*> rowCell(ui::TableView& table, double height) {
        auto cell = reusedCell(table);
        Row* row = cell ? dynamic_cast<Row*>(firstContent(*cell)) : nullptr;
        if (!row) {
            auto made = std::make_shared<Row>(ui::Rect(0, 0, screenWidth(), height));
            row = made.get();
            cell = cellHolding(made);
        }
        return {cell, row};
    }
    // A row's height: kRowHeight, or more where a value wraps to more lines
    // than that holds (the row grows to show it whole).
    static double rowHeight(const std::vector<ListColumn>& columns, const nlohmann::json& record);
    // A row's cell (reused by "cellIdentifier") filled from the record, its
    // texts centred in the row's height (a list whose rows grow passes rowHeight).
    static std::shared_ptr<ui::TableViewCell> cell(ui::TableView& table, const std::vector<ListColumn>& columns,
                                                   const nlohmann::json& record, double height = kRowHeight);
    // The tint of a row for the days of life cycle it has left ("LifeCycle"):
    // red when they are over, yellow from 1 to 89, none for "-", 0 or 90 on.
    static std::optional<ui::Color> lifeCycleTint(const std::string& lifeCycle);
    // Gives a cell its record's tint, or the white of no tint (a reused cell
    // keeps nothing of its last record).
    static void tintLifeCycle(ui::TableViewCell& cell, const nlohmann::json& record);
    // The table's area grows or shrinks with a folding panel above it.
    static void followPanel(ui::View& area, ui::TableView& table, const ui::View& bar, bool panelHidden,
                            double panelHeight);

private:
    static std::shared_ptr<ui::TableViewCell> reusedCell(ui::TableView& table);
    static ui::View* firstContent(ui::TableViewCell& cell);
    static std::shared_ptr<ui::TableViewCell> cellHolding(std::shared_ptr<ui::View> row);
    static double screenWidth();
};
