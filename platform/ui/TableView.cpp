/*
 * Lays out rows from positions that computeGeometry works out with the data source and delegate
 * and stores in sections_. Setters that change heights just clear geometryValid_, and the next
 * layout or query computes again through ensureGeometry. layoutSubviews compares the rows inside
 * the bounds with visible_, sends cells that left to the reuse_ queues and asks the data source
 * for missing ones. A touch sets pressed_ in touchesBegan and then becomes a swipe that opens a
 * delete button, a scroll that clears pressed_, or a tap that may select the row.
 */
#include "ui/TableView.h"

#include "ui/Button.h"
#include "ui/Label.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace ui {

namespace {
// Limit for the queue of one reuse identifier; cells beyond it are let go.
constexpr std::size_t kMaxQueued = 64;
// Leftward finger travel, in points, that a touch must exceed to count as a swipe.
constexpr double kSwipeDistance = 20;

// Turns NaN, infinite and negative heights into 0. Row tops therefore never decrease, which the
// binary searches over them rely on.
double sane(double h) { return std::isfinite(h) && h > 0 ? h : 0; }

std::shared_ptr<View> titleView(const std::string& title, bool grouped) {
    auto l = std::make_shared<Label>();
    l->setText(title);
    l->setFont(grouped ? Font::systemFontOfSize(14) : Font::boldSystemFontOfSize(15));
    l->setTextColor(grouped ? Color(0.43, 0.43, 0.45, 1) : Color::blackColor());
    if (!grouped) l->setBackgroundColor(Color(0.93, 0.93, 0.94, 1));
    auto holder = std::make_shared<View>();
    holder->setUserInteractionEnabled(false);
    if (!grouped) holder->setBackgroundColor(Color(0.93, 0.93, 0.94, 1));
    // The tag lets layoutSubviews recognise this label inside a header and inset it.
    l->setTag(1);
    holder->addSubview(l);
    return holder;
}
}  // namespace

TableView::TableView(const Rect& frame, Style style) : ScrollView(frame), style_(style) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == Style::Grouped ? Color(0.94, 0.94, 0.96, 1) : Color::whiteColor());
    if (style == Style::Grouped) headerHeight_ = footerHeight_ = 10;
}

void TableView::setDataSource(TableViewDataSource* ds) {
    dataSource_ = ds;
    reloadData();
}

void TableView::setDelegate(TableViewDelegate* d) {
    tableDelegate_ = d;
    // The base class keeps its own pointer for the scrolling calls, so both must be set together.
    ScrollView::setDelegate(d);
    // Heights and header views come from the delegate, so the stored positions no longer hold.
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setRowHeight(double h) {
    // Applies to rows for which the delegate gives no height of its own.
    rowHeight_ = sane(h);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h) {
    headerHeight_ = sane(h);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h) {
    footerHeight_ = sane(h);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(SeparatorStyle s) {
    separatorStyle_ = s;
    // Updates the cells on screen now; others get the style in layoutSubviews when they come into
    // view.
    for (auto& [ip, c] : visible_) c->setSeparator(s != SeparatorStyle::None, separatorColor_);
}

void TableView::setSeparatorColor(const Color& c) {
    separatorColor_ = c;
    for (auto& [ip, cell] : visible_) cell->setSeparator(separatorStyle_ != SeparatorStyle::None, c);
}

// The rows start below the view's frame height as it is when the geometry is computed, so size the
// view before passing it. A later change of its height moves the rows only after the geometry is
// computed again.
void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (tableHeader_) tableHeader_->removeFromSuperview();
    tableHeader_ = std::move(v);
    if (tableHeader_) addSubview(tableHeader_);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (tableFooter_) tableFooter_->removeFromSuperview();
    tableFooter_ = std::move(v);
    if (tableFooter_) addSubview(tableFooter_);
    geometryValid_ = false;
    setNeedsLayout();
}

// Asks for the counts, heights and views of all sections and adds the heights up into absolute
// content positions. Old header and footer views leave the table first, since their sections are
// dropped.
void TableView::computeGeometry() {
    for (auto& s : sections_) {
        if (s.header) s.header->removeFromSuperview();
        if (s.footer) s.footer->removeFromSuperview();
    }
    sections_.clear();
    // Set before the callbacks run: a delegate that asks the table for a row count from inside one
    // would otherwise start this computation again without end.
    geometryValid_ = true;
    double y = tableHeader_ ? tableHeader_->frame().height() : 0;
    int ns = dataSource_ ? std::max(0, dataSource_->numberOfSectionsInTableView(this)) : 0;
    bool grouped = style_ == Style::Grouped;
    for (int s = 0; s < ns; ++s) {
        Section sec;
        sec.top = y;
        std::string title = dataSource_->titleForHeaderInSection(this, s);
        auto view = tableDelegate_ ? tableDelegate_->viewForHeaderInSection(this, s) : nullptr;
        std::optional<double> h = tableDelegate_ ? tableDelegate_->heightForHeaderInSection(this, s) : std::nullopt;
        // A height from the delegate wins, even 0. Otherwise a grouped section gets 34 with a
        // title and headerHeight_ without one, while a plain section gets headerHeight_ if it has
        // a view or title and 0 if it has neither.
        double hh = h ? sane(*h) : (grouped ? (title.empty() ? headerHeight_ : 34) : ((view || !title.empty()) ? headerHeight_ : 0));
        if (!view && !title.empty() && hh > 0) view = titleView(title, grouped);
        sec.headerHeight = hh;
        // A header without height is dropped, even one supplied by the delegate.
        sec.header = hh > 0 ? view : nullptr;
        y += hh;
        int nr = std::max(0, dataSource_->numberOfRowsInSection(this, s));
        sec.rowTops.reserve(static_cast<std::size_t>(nr) + 1);
        // Holds one entry more than there are rows, the last being the end of the last row. Three
        // 44-point rows after a 20-point header give 20, 64, 108, 152; a section without rows
        // holds a single entry.
        sec.rowTops.push_back(y);
        for (int r = 0; r < nr; ++r) {
            std::optional<double> rh =
                tableDelegate_ ? tableDelegate_->heightForRowAtIndexPath(this, IndexPath{s, r}) : std::nullopt;
            y += rh ? sane(*rh) : rowHeight_;
            sec.rowTops.push_back(y);
        }
        std::string ftitle = dataSource_->titleForFooterInSection(this, s);
        auto fview = tableDelegate_ ? tableDelegate_->viewForFooterInSection(this, s) : nullptr;
        std::optional<double> fh = tableDelegate_ ? tableDelegate_->heightForFooterInSection(this, s) : std::nullopt;
        // Same choice as for the header, except that a title in a grouped table brings no special
        // height.
        double ff = fh ? sane(*fh) : (grouped ? footerHeight_ : ((fview || !ftitle.empty()) ? footerHeight_ : 0));
        if (!fview && !ftitle.empty() && ff > 0) fview = titleView(ftitle, grouped);
        sec.footerHeight = ff;
        sec.footer = ff > 0 ? fview : nullptr;
        y += ff;
        sections_.push_back(std::move(sec));
    }
    double footer = tableFooter_ ? tableFooter_->frame().height() : 0;
    for (auto& s : sections_) {
        if (s.header) addSubview(s.header);
        if (s.footer) addSubview(s.footer);
    }
    setContentSize({bounds().width(), y + footer});
}

void TableView::ensureGeometry() {
    if (!geometryValid_) computeGeometry();
}

// Strips the cell of its delete button, highlight and selection so that none of them shows up on
// another row. A cell without a reuse identifier is not queued.
void TableView::enqueue(std::shared_ptr<TableViewCell> cell) {
    cell->removeFromSuperview();
    cell->hideDeleteButton();
    cell->setHighlighted(false);
    cell->setSelected(false);
    if (cell->reuseIdentifier().empty()) return;
    auto& q = reuse_[cell->reuseIdentifier()];
    if (q.size() < kMaxQueued) q.push_back(std::move(cell));
}

// Hands out the cell queued last and gives up the table's hold on it. Null means none is waiting,
// and the data source has to make a new one.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = reuse_.find(identifier);
    if (it == reuse_.end() || it->second.empty()) return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::size_t TableView::reusableCellCount() const {
    std::size_t n = 0;
    for (const auto& [id, q] : reuse_) n += q.size();
    return n;
}

void TableView::reloadData() {
    // Has to run while visible_ still holds the cell with the open button.
    hideDeleteConfirmation();
    for (auto& [ip, cell] : visible_) enqueue(cell);
    visible_.clear();
    selected_.reset();
    pressed_.reset();
    computeGeometry();
    // During a drag the finger sets the offset, so it is left alone. Otherwise a table that became
    // shorter is brought back within its resting range.
    if (!isDragging()) {
        Point o = contentOffset(), min = minimumContentOffset(), max = maximumContentOffset();
        Point c{std::clamp(o.x, min.x, max.x), std::clamp(o.y, min.y, max.y)};
        if (c != o) setContentOffset(c);
    }
    setNeedsLayout();
}

// The paths and the animation are ignored: these three reload everything, which also clears the
// selection. The data source must already give the new counts.
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>&, RowAnimation) { reloadData(); }
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>&, RowAnimation) { reloadData(); }
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>&, RowAnimation) { reloadData(); }

int TableView::numberOfSections() {
    ensureGeometry();
    return static_cast<int>(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return static_cast<int>(sections_[section].rowTops.size()) - 1;
}

// Also brings the geometry up to date, and a bad section counts as having 0 rows, so callers may
// index sections_ directly after a true result.
bool TableView::validIndexPath(const IndexPath& ip) {
    return ip.row >= 0 && ip.row < numberOfRowsInSection(ip.section);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
    if (!validIndexPath(ip)) return {};
    const auto& t = sections_[ip.section].rowTops;
    return {0, t[ip.row], bounds().width(), t[ip.row + 1] - t[ip.row]};
}

Rect TableView::rectForSection(int s) {
    ensureGeometry();
    if (s < 0 || s >= static_cast<int>(sections_.size())) return {};
    const auto& sec = sections_[s];
    // Runs from the top of the header to the end of the footer.
    return {0, sec.top, bounds().width(), sec.rowTops.back() + sec.footerHeight - sec.top};
}

Rect TableView::rectForHeaderInSection(int s) {
    ensureGeometry();
    if (s < 0 || s >= static_cast<int>(sections_.size())) return {};
    return {0, sections_[s].top, bounds().width(), sections_[s].headerHeight};
}

// Looks at y alone. Points over headers, footers or past the ends give nullopt.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    ensureGeometry();
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const auto& t = sections_[s].rowTops;
        if (t.size() < 2 || p.y < t.front() || p.y >= t.back()) continue;
        // Finds the first top beyond y; the row before it holds the point. With tops 0, 44, 44, 88
        // and y = 44 that is index 3, so row 2, and the empty row 1 is passed over. A shared edge
        // belongs to the lower row.
        auto it = std::upper_bound(t.begin(), t.end(), p.y);
        int r = static_cast<int>(it - t.begin()) - 1;
        while (r > 0 && t[r + 1] - t[r] <= 0) --r;
        if (r >= 0 && r < static_cast<int>(t.size()) - 1 && t[r + 1] > t[r]) return IndexPath{s, r};
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (const auto& [ip, c] : visible_)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& ip) {
    // Brings visible_ in line with the current offset first. A row off screen gives null, since
    // only rows in view have cells.
    layoutIfNeeded();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<TableViewCell*> out;
    for (auto& [ip, c] : visible_) out.push_back(c.get());
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

void TableView::layoutSubviews() {
    ensureGeometry();
    double w = bounds().width();
    // Keeps the content as wide as the table when its bounds change, so no sideways scrolling
    // arises from an old width.
    if (contentSize().width != w) setContentSize({w, contentSize().height});
    if (tableHeader_) tableHeader_->setFrame(Rect(0, 0, w, tableHeader_->frame().height()));
    // The end of the last section, or of the table header when there are no sections; the table
    // footer starts here.
    double end = sections_.empty() ? (tableHeader_ ? tableHeader_->frame().height() : 0)
                                   : sections_.back().rowTops.back() + sections_.back().footerHeight;
    if (tableFooter_) tableFooter_->setFrame(Rect(0, end, w, tableFooter_->frame().height()));
    for (auto& sec : sections_) {
        if (sec.header) {
            sec.header->setFrame(Rect(0, sec.top, w, sec.headerHeight));
            if (!sec.header->subviews().empty() && sec.header->subviews()[0]->tag() == 1)
                sec.header->subviews()[0]->setFrame(Rect(15, 0, w - 30, sec.headerHeight));
        }
        if (sec.footer) sec.footer->setFrame(Rect(0, sec.rowTops.back(), w, sec.footerHeight));
    }
    double top = bounds().y(), bottom = bounds().maxY();
    std::set<IndexPath> want;
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const auto& t = sections_[s].rowTops;
        if (t.size() < 2 || t.back() <= top || t.front() >= bottom) continue;
        // Starts at the row that contains the top edge. With tops 0, 44, 88, 132 and a view from
        // 50 to 120, the search gives index 2, so row 1, and the loop collects rows 1 and 2. The
        // max covers a section whose first row starts below the top edge.
        auto it = std::upper_bound(t.begin(), t.end(), top);
        int r = std::max(0, static_cast<int>(it - t.begin()) - 1);
        for (; r < static_cast<int>(t.size()) - 1 && t[r] < bottom; ++r)
            if (t[r + 1] > t[r] && t[r + 1] > top) want.insert(IndexPath{s, r});
    }
    // Cells that left are queued before new ones are requested, so the data source can reuse them
    // in this same pass.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (want.count(it->first)) {
            ++it;
            continue;
        }
        // Queuing removes the cell's delete button, so the record of the open row has to go too.
        if (deleteRow_ == it->first) deleteRow_.reset();
        auto cell = it->second;
        it = visible_.erase(it);
        enqueue(cell);
    }
    bool separators = separatorStyle_ != SeparatorStyle::None;
    for (const auto& ip : want) {
        Rect r = rectForRowAtIndexPath(ip);
        auto found = visible_.find(ip);
        if (found != visible_.end()) {
            // A row that stays in view keeps its cell and just gets its frame; the data source is
            // not asked again until a reload.
            found->second->setFrame(r);
            continue;
        }
        std::shared_ptr<TableViewCell> cell = dataSource_ ? dataSource_->cellForRowAtIndexPath(this, ip) : nullptr;
        if (!cell) {
            std::fprintf(stderr, "TableView: no cell for row %d of section %d\n", ip.row, ip.section);
            // A blank cell stands in, so the row still has an entry in visible_ and is not
            // requested again at the next layout.
            cell = std::make_shared<TableViewCell>();
        }
        if (cell->superview() && cell->superview() != this) cell->removeFromSuperview();
        cell->setFrame(r);
        cell->setSeparator(separators, separatorColor_);
        // Queued cells lose their selection, so it is restored here from selected_.
        cell->setSelected(selected_ == ip);
        // Index 0 puts cells behind the headers and footers.
        if (cell->superview() != this) insertSubview(cell, 0);
        visible_[ip] = cell;
        // Called last, so the delegate's changes to the cell are not overwritten by the setup
        // above.
        if (tableDelegate_) tableDelegate_->willDisplayCell(this, cell.get(), ip);
    }
}

// Selects from code without telling the delegate, unlike selectFromUser. A row off screen is just
// remembered and shown as selected when its cell appears.
void TableView::selectRowAtIndexPath(const IndexPath& ip, bool animated, ScrollPosition position) {
    if (!validIndexPath(ip)) return;
    if (selected_ && *selected_ != ip)
        if (auto it = visible_.find(*selected_); it != visible_.end()) it->second->setSelected(false);
    selected_ = ip;
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(true, animated);
    if (position != ScrollPosition::None) scrollToRowAtIndexPath(ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    if (selected_ == ip) selected_.reset();
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false, animated);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, ScrollPosition position, bool animated) {
    if (!validIndexPath(ip)) return;
    Rect r = rectForRowAtIndexPath(ip);
    double h = bounds().height();
    double y = contentOffset().y;
    // For a row from 600 to 644 in a 400-point-high view, Top gives 600, Middle 422 and Bottom
    // 244. None moves just far enough to show the row and leaves the offset alone if it is already
    // in full view.
    switch (position) {
        case ScrollPosition::Top: y = r.y(); break;
        case ScrollPosition::Middle: y = r.midY() - h / 2; break;
        case ScrollPosition::Bottom: y = r.maxY() - h; break;
        case ScrollPosition::None:
            if (r.y() < y) y = r.y();
            else if (r.maxY() > y + h) y = r.maxY() - h;
            break;
    }
    // Rows near the ends cannot reach the requested place, so the offset stops at the resting
    // limits.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({contentOffset().x, y}, animated);
    layoutIfNeeded();
}

void TableView::hideDeleteConfirmation() {
    if (!deleteRow_) return;
    if (auto it = visible_.find(*deleteRow_); it != visible_.end()) it->second->hideDeleteButton();
    deleteRow_.reset();
}

void TableView::selectFromUser(const IndexPath& ip) {
    // Holds the table during the delegate calls, which may drop the last other reference to it.
    auto keep = weak_from_this().lock();
    if (selected_ && *selected_ != ip) {
        IndexPath old = *selected_;
        if (auto it = visible_.find(old); it != visible_.end()) it->second->setSelected(false);
        // Cleared before the call, so the delegate sees no selection while it is told of the
        // deselection.
        selected_.reset();
        if (tableDelegate_) tableDelegate_->didDeselectRowAtIndexPath(this, old);
    }
    selected_ = ip;
    // Looked up afresh, because the delegate call above may have reloaded the table.
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(true);
    // Also called when the tapped row was already selected.
    if (tableDelegate_) tableDelegate_->didSelectRowAtIndexPath(this, ip);
}

void TableView::touchesBegan(const TouchSet& touches, Event* event) {
    if (touches.empty()) return;
    layoutIfNeeded();
    swiping_ = false;
    // Not taken in the table's own coordinates, which shift as the content scrolls.
    touchStart_ = touches[0]->locationInView(nullptr);
    pressed_ = indexPathForRowAtPoint(touches[0]->locationInView(this));
    // The highlight depends on these conditions, but pressed_ does not: a swipe can still open the
    // delete button when selection is off.
    if (pressed_ && allowsSelection_ && !deleteRow_)
        if (auto it = visible_.find(*pressed_); it != visible_.end() &&
                                                 it->second->selectionStyle() != TableViewCell::SelectionStyle::None)
            it->second->setHighlighted(true);
    ScrollView::touchesBegan(touches, event);
}

void TableView::touchesMoved(const TouchSet& touches, Event* event) {
    if (touches.empty()) return;
    if (swiping_) return;
    Point p = touches[0]->locationInView(nullptr);
    double dx = p.x - touchStart_.x, dy = p.y - touchStart_.y;
    // The move must be mostly sideways: dx = -30 with dy = 10 passes, since 30 > 15, but with dy =
    // 25 it fails, since 30 < 37.5. The data source is asked last, after the cheaper tests.
    if (!isDragging() && pressed_ && dx < -kSwipeDistance && std::fabs(dx) > 1.5 * std::fabs(dy) && dataSource_ &&
        !deleteRow_ && dataSource_->canEditRowAtIndexPath(this, *pressed_)) {
        // From here on the moves of this touch are swallowed, so the scroll view cannot begin a
        // drag.
        swiping_ = true;
        IndexPath ip = *pressed_;
        if (auto it = visible_.find(ip); it != visible_.end()) {
            auto cell = it->second;
            cell->setHighlighted(false);
            std::string title = tableDelegate_ ? tableDelegate_->titleForDeleteConfirmationButtonForRowAtIndexPath(this, ip)
                                               : std::string("Delete");
            std::weak_ptr<View> weak = weak_from_this();
            // The table holds the cell and the cell gets this callback, so a strong reference to
            // the table could keep both alive for good. The button is closed before the data
            // source is told, as that call may reload the rows.
            cell->showDeleteButton(title, [weak, ip] {
                auto self = std::static_pointer_cast<TableView>(weak.lock());
                if (!self) return;
                self->hideDeleteConfirmation();
                if (self->dataSource_) self->dataSource_->commitEditingStyle(self.get(), TableViewCellEditingStyle::Delete, ip);
            });
            deleteRow_ = ip;
        }
        pressed_.reset();
        return;
    }
    ScrollView::touchesMoved(touches, event);
}

void TableView::touchesEnded(const TouchSet& touches, Event* event) {
    if (swiping_) {
        swiping_ = false;
        // Ended as a cancel, because a release taken for a tap would reach tapped, which closes
        // the delete button just opened.
        ScrollView::touchesCancelled(touches, event);
        return;
    }
    ScrollView::touchesEnded(touches, event);
}

void TableView::touchesCancelled(const TouchSet& touches, Event* event) {
    if (pressed_)
        if (auto it = visible_.find(*pressed_); it != visible_.end()) it->second->setHighlighted(false);
    pressed_.reset();
    swiping_ = false;
    ScrollView::touchesCancelled(touches, event);
}

// Once the content scrolls, the touch can no longer select its row, and an open delete button
// closes.
void TableView::dragStarted() {
    if (pressed_)
        if (auto it = visible_.find(*pressed_); it != visible_.end()) it->second->setHighlighted(false);
    pressed_.reset();
    hideDeleteConfirmation();
}

void TableView::tapped(Point) {
    auto ip = pressed_;
    // Cleared before any delegate call, so a reload or new touch starts without a leftover row.
    pressed_.reset();
    // With a delete button open, a tap just closes it and selects nothing.
    if (deleteRow_) {
        hideDeleteConfirmation();
        return;
    }
    if (!ip) return;
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setHighlighted(false);
    if (allowsSelection_) selectFromUser(*ip);
}

}  // namespace ui
