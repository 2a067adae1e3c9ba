/*
 * Lays out column lists and makes their rows. attach places the title bar and the table; rowHeight
 * and cell then build the same kind of row content from the columns, so a height measured by one
 * fits the row filled by the other. Cells are reused under a single identifier, so whatever
 * depends on the record is set again at each use. The functions keep no state of their own between
 * calls.
 */
#include "kit/ListTable.h"

#include "controls/CCUITool.h"
#include <cmath>
#include <cstdlib>

#include "controls/CCSimpleTableViewCellContent.h"
#include "kit/ServerReply.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

std::shared_ptr<ui::TableView> ListTable::attach(ui::View& area, const std::vector<ListColumn>& columns,
                                                 ui::TableViewDataSource* dataSource, ui::TableViewDelegate* delegate,
                                                 double top, std::shared_ptr<ui::TableView> table) {
    double w = area.bounds().width();
    std::vector<std::string> titles;
    std::vector<int> widths;
    for (const auto& c : columns) {
        titles.push_back(c.title);
        widths.push_back(static_cast<int>(c.width));
    }
    auto titleBar = CCUITool::getTableViewTitleView(titles, widths);
    titleBar->setFrame(ui::Rect(0, top, w, 22));
    area.addSubview(titleBar);
    // The table takes what the 22-point bar leaves: in an area 400 high with top 0 it starts at 22
    // and is 378 high.
    ui::Rect frame(0, top + 22, w, area.frame().height() - top - 22);
    // A table given keeps its own footer; a plain one gets an empty footer.
    bool given = table != nullptr;
    if (given)
        table->setFrame(frame);
    else
        table = std::make_shared<ui::TableView>(frame, ui::TableView::Style::Plain);
    table->setAutoresizingMask(ui::View::FlexibleHeight);
    table->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
    table->setDataSource(dataSource);
    table->setDelegate(delegate);
    table->setBackgroundColor(ui::Color::clearColor());
    if (!given) {
        auto footer = std::make_shared<ui::View>();
        footer->setBackgroundColor(ui::Color::clearColor());
        table->setTableFooterView(footer);
    }
    area.addSubview(table);
    return table;
}

void ListTable::showSeparators(ui::TableView& table, bool hasRows) {
    table.setSeparatorStyle(hasRows ? ui::TableView::SeparatorStyle::SingleLine : ui::TableView::SeparatorStyle::None);
}

namespace {
constexpr double kRowPadding = 6;  // above and below a value that fills its row

std::shared_ptr<CCSimpleTableViewCellContent> rowContent(const std::vector<ListColumn>& columns) {
    std::vector<std::string> keys;
    std::vector<double> widths;
    for (const auto& c : columns) {
        keys.push_back(c.key);
        widths.push_back(c.width);
    }
    return std::make_shared<CCSimpleTableViewCellContent>(
        ui::Rect(0, 0, ui::Screen::mainBounds().width(), ListTable::kRowHeight), keys, widths);
}

// Texts that fit keep the row's own height; taller ones get it with a margin.
double heightFor(double textHeight) {
    // The text is rounded up before the margins are added: 40 stays 40, while 40.2 becomes 41 + 12
    // = 53.
    return textHeight <= ListTable::kRowHeight ? ListTable::kRowHeight : std::ceil(textHeight) + 2 * kRowPadding;
}
}  // namespace

// Fills a row content that is never shown, just to measure its texts. It has the screen's width,
// as the content in cell does, so both wrap alike.
double ListTable::rowHeight(const std::vector<ListColumn>& columns, const nlohmann::json& record) {
    auto measure = rowContent(columns);
    measure->reset(record);
    return heightFor(measure->textHeight());
}

// A reused content keeps the columns it was built with; `columns` counts only when a new one is
// made. One table should therefore stay with one set of columns.
std::shared_ptr<ui::TableViewCell> ListTable::cell(ui::TableView& table, const std::vector<ListColumn>& columns,
                                                   const nlohmann::json& record, double height) {
    auto cell = table.dequeueReusableCellWithIdentifier("cellIdentifier");
    CCSimpleTableViewCellContent* content = nullptr;
    if (cell && !cell->contentView().subviews().empty())
        content = dynamic_cast<CCSimpleTableViewCellContent*>(cell->contentView().subviews().front().get());
    // Also reached when the reused cell holds a view of another class, as rowCell can put under
    // the same identifier: that cell is dropped for a new one.
    if (!content) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "cellIdentifier");
        auto made = rowContent(columns);
        content = made.get();
        cell->contentView().addSubview(made);
        cell->setBackgroundView(std::make_shared<ui::View>());
        cell->setSelectedBackgroundView(CCUITool::getTableViewCellSelectedBackground());
    }
    content->reset(record);
    // Set for reused cells too, since the last record may have left the content taller or lower
    // than this one needs.
    ui::Rect f = content->frame();
    f.size.height = height;
    content->setFrame(f);
    return cell;
}

// Spaces are dropped first, so "- 5" reads as -5 and gives red. strtol stops at the first
// character that is no digit, so "45x" counts as 45 and gives yellow, and a text without a leading
// number counts as 0 and gets no tint.
std::optional<ui::Color> ListTable::lifeCycleTint(const std::string& lifeCycle) {
    std::string text;
    for (char c : lifeCycle)
        if (c != ' ') text += c;
    if (text.empty() || text == "-") return std::nullopt;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 0) return ui::Color::redColor();
    if (value >= 1 && value <= 89) return ui::Color::yellowColor();
    return std::nullopt;
}

void ListTable::tintLifeCycle(ui::TableViewCell& cell, const nlohmann::json& record) {
    cell.setBackgroundColor(lifeCycleTint(ServerReply::text(record, "LifeCycle")).value_or(ui::Color::whiteColor()));
}

// The height changes relative to the present one, so call this once per fold or unfold; a second
// call with the same state would add or take the panel's height again. With a panel of 80, an area
// of 300 becomes 380 on hiding and 300 again on showing. The table under a 22-point bar goes to
// 358 and back to 278.
void ListTable::followPanel(ui::View& area, ui::TableView& table, const ui::View& bar, bool panelHidden,
                            double panelHeight) {
    ui::Rect f = area.frame();
    f.origin.y = bar.frame().y() + bar.frame().height();
    f.size.height += panelHidden ? panelHeight : -panelHeight;
    area.setFrame(f);
    ui::Rect t = table.frame();
    t.size.height = f.height() - t.y();
    table.setFrame(t);
}

std::shared_ptr<ui::TableViewCell> ListTable::reusedCell(ui::TableView& table) {
    return table.dequeueReusableCellWithIdentifier("cellIdentifier");
}

// The pointer is borrowed from the cell's content view and is valid only while the view stays
// there.
ui::View* ListTable::firstContent(ui::TableViewCell& cell) {
    const auto& views = cell.contentView().subviews();
    return views.empty() ? nullptr : views.front().get();
}

std::shared_ptr<ui::TableViewCell> ListTable::cellHolding(std::shared_ptr<ui::View> row) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "cellIdentifier");
    cell->contentView().addSubview(std::move(row));
    cell->setSelectedBackgroundView(CCUITool::getTableViewCellSelectedBackground());
    return cell;
}

double ListTable::screenWidth() { return ui::Screen::mainBounds().width(); }
