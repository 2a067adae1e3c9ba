/*
 * Loads a list in one request, measures its row heights in slices and serves the table from both.
 * The constructor ties the loader's hooks to the public callbacks, which are looked up at each
 * call and so may be set after construction. Changed rows pass through filter to showRows() or
 * showAllRows(); both end in rowsShown(), which restarts the measuring and reloads the table.
 * heights_ must always describe the rows that shownRows() gives.
 */
#include "kit/WholeList.h"

#include "Model/ScreenSession.h"
#include "os/RunLoop.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/ViewController.h"

WholeList::WholeList(std::vector<ListColumn> columns, std::string path, double timeout)
    : WholeList(std::move(columns), std::move(path), {}, timeout) {}

WholeList::WholeList(std::vector<ListColumn> columns, std::string path, std::vector<std::string> pathArguments,
                     double timeout)
    : columns_(std::move(columns)),
      path_(std::move(path)),
      pathArguments_(std::move(pathArguments)),
      pages_({"", false, timeout, ReplyEnvelope::kWholeList}) {
    pages_.pageFor = [this](std::int64_t) {
        return PageLoader::Page{ScreenSession::url(path_, pathArguments_),
                                parameters ? parameters() : BNetworkHelper::Parameters{}};
    };
    pages_.readable = [this](const nlohmann::json& reply) { return !readable || readable(reply); };
    pages_.speaks = [this] { return !speaks || speaks(); };
    pages_.answered = [this](const nlohmann::json& reply, bool) {
        if (replied) replied(reply);
    };
    pages_.arrived = [this](const nlohmann::json&, nlohmann::json& rows, bool) {
        if (rowsArrived) rowsArrived(rows);
    };
    pages_.rowsChanged = [this] { filter ? showRows(filter(pages_.rows())) : showAllRows(); };
}

WholeList::~WholeList() {
    // Dropping the token makes a measuring turn still queued in the run loop return before it
    // touches this object.
    measuring_.reset();
    // The table may outlive the list inside its area.
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void WholeList::attach(ui::View& area) {
    table_ = ListTable::attach(area, columns_, this, this);
    pages_.attach(*table_, false);
    pages_.begin();
}

void WholeList::showRows(nlohmann::json rows) {
    part_ = std::move(rows);
    rowsShown();
}

void WholeList::showAllRows() {
    part_.reset();
    rowsShown();
}

void WholeList::rowsShown() {
    heights_.clear();
    measuring_.reset();
    // The first slice is measured before the reload, so up to 100 rows need no later turn; 250
    // rows take this one and two more, of 100 and 50.
    if (!measureMore()) {
        // The rest in later turns, a slice each; then the table once more.
        measuring_ = std::make_shared<int>();
        measureLater(measuring_);
    }
    if (table_) table_->reloadData();
}

void WholeList::measureLater(std::weak_ptr<int> token) {
    os::RunLoop::main().post([this, token] {
        if (!token.lock()) return;  // the rows changed, or the list is gone
        if (!measureMore()) return measureLater(token);
        measuring_.reset();
        if (table_) table_->reloadData();
    });
}

bool WholeList::measureMore() {
    const nlohmann::json& shown = shownRows();
    // The size of heights_ is also the next row to measure: with 250 rows and 200 heights, end is
    // min(250, 300) = 250.
    const std::size_t end = std::min(shown.size(), heights_.size() + kMeasuredPerTurn);
    for (std::size_t row = heights_.size(); row < end; ++row)
        heights_.push_back(ListTable::rowHeight(columns_, shown[row]));
    return measured();
}

int WholeList::numberOfRowsInSection(ui::TableView* tableView, int) {
    // Asking for the count also switches the separators, to match whether there are rows.
    ListTable::showSeparators(*tableView, !shownRows().empty());
    return static_cast<int>(shownRows().size());
}

std::shared_ptr<ui::TableViewCell> WholeList::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                    const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    const nlohmann::json& shown = shownRows();
    if (row >= shown.size()) return ListTable::cell(*tableView, columns_, nlohmann::json());
    return ListTable::cell(*tableView, columns_, shown[row], heightOf(row));
}

void WholeList::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    // Deselecting comes first, so the highlight goes even when the checks below open no screen.
    tableView->deselectRowAtIndexPath(indexPath, true);
    auto row = static_cast<std::size_t>(indexPath.row);
    const nlohmann::json& shown = shownRows();
    if (row >= shown.size() || !recordScreenFor || !controller_) return;
    if (auto screen = recordScreenFor(shown[row]))
        if (auto* nav = controller_->navigationController()) nav->pushViewController(screen, true);
}
