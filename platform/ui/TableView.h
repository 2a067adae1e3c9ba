/*
 * Shows sectioned rows in a scroll view and keeps live cells for the visible part alone. Questions
 * about rows go to the data source and questions about heights to the delegate. The measured
 * positions are kept in sections_, the cells in view in visible_, and cells waiting for another
 * row in reuse_. Selected, pressed and delete-button rows are remembered as index paths rather
 * than as cells, because a cell may stand for a different row after a scroll.
 */
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ScrollView.h"
#include "ui/TableViewCell.h"
#include "ui/TableViewDataSource.h"
#include "ui/TableViewDelegate.h"

namespace ui {

// Rows in sections. Only the rows in view have cells: the data source builds
// them, taking cells that left the view from the reuse queue by identifier.
class TableView : public ScrollView {
public:
    enum class Style { Plain, Grouped };
    enum class SeparatorStyle { None, SingleLine, SingleLineEtched };
    enum class ScrollPosition { None, Top, Middle, Bottom };
    enum class RowAnimation { None, Fade, Right, Left, Top, Bottom, Middle, Automatic };

    explicit TableView(const Rect& frame = {}, Style style = Style::Plain);

    Style style() const { return style_; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    // The pointer is borrowed: the table keeps it plain and declares no destructor to free it.
    // Whoever sets it must keep the source alive for as long as the table may ask it for rows. The
    // same holds for the delegate.
    void setDataSource(TableViewDataSource* ds);
    TableViewDelegate* tableDelegate() const { return tableDelegate_; }
    // Also the scroll delegate.
    void setDelegate(TableViewDelegate* d);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double h);
    SeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(SeparatorStyle s);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& c);
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeader_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooter_; }
    void setTableFooterView(std::shared_ptr<View> v);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool isEditing() const { return editing_; }
    void setEditing(bool e, bool animated = false) { editing_ = e; }

    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation animation);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation animation);
    void beginUpdates() {}
    // There is no nesting count, so each call reloads, even inside an outer pair. The data source
    // should already report the new row counts by then.
    void endUpdates() { reloadData(); }

    int numberOfSections();
    int numberOfRowsInSection(int section);
    // Visible cells only (the table lays out first).
    TableViewCell* cellForRowAtIndexPath(const IndexPath& indexPath);
    // The pointers are borrowed. A cell that leaves the view can be handed out again for another
    // row, so look it up afresh instead of storing it.
    std::vector<TableViewCell*> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    // Being const, it cannot call ensureGeometry() or lay out first, unlike the lookups around it;
    // it answers from the state as it stands.
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point p);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);
    Rect rectForSection(int section);
    Rect rectForHeaderInSection(int section);

    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated, ScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    void scrollToRowAtIndexPath(const IndexPath& indexPath, ScrollPosition position, bool animated);

    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // Cells waiting in the reuse queues.
    std::size_t reusableCellCount() const;
    // The row whose delete button shows, if any.
    std::optional<IndexPath> deleteConfirmationIndexPath() const { return deleteRow_; }

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

protected:
    void tapped(Point local) override;
    void dragStarted() override;

private:
    struct Section {
        double top = 0;
        double headerHeight = 0, footerHeight = 0;
        // For n rows there are n + 1 entries, so row i is rowTops[i + 1] - rowTops[i] high. Two
        // rows of 44 that start at 22 give 22, 66, 110.
        std::vector<double> rowTops;  // row tops, plus the end of the last row
        std::shared_ptr<View> header, footer;
    };
    void ensureGeometry();
    void computeGeometry();
    bool validIndexPath(const IndexPath& ip);
    void enqueue(std::shared_ptr<TableViewCell> cell);
    void hideDeleteConfirmation();
    void selectFromUser(const IndexPath& ip);

    Style style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* tableDelegate_ = nullptr;
    // Fallbacks for rows, headers and footers whose height the delegate leaves open.
    double rowHeight_ = 44, headerHeight_ = 22, footerHeight_ = 22;
    SeparatorStyle separatorStyle_ = SeparatorStyle::SingleLine;
    Color separatorColor_{0.8, 0.8, 0.8, 1};
    std::shared_ptr<View> tableHeader_, tableFooter_;
    bool allowsSelection_ = true, editing_ = false;
    bool geometryValid_ = false;
    std::vector<Section> sections_;
    // Ordered by index path, so a walk through it follows the row order. The shared pointers keep
    // the cells alive while they are in view.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuse_;
    // One optional path, not a set: at most one row is selected at a time.
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> pressed_;
    std::optional<IndexPath> deleteRow_;
    Point touchStart_;
    bool swiping_ = false;
};

}  // namespace ui
