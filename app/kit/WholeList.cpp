#include "kit/WholeList.h"

#include "Model/ScreenSession.h"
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
    pages_.rowsChanged = [this] { showRows(filter ? filter(pages_.rows()) : pages_.rows()); };
}

WholeList::~WholeList() {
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
    shown_ = std::move(rows);
    if (table_) table_->reloadData();
}

int WholeList::numberOfRowsInSection(ui::TableView* tableView, int) {
    ListTable::showSeparators(*tableView, !shown_.empty());
    return static_cast<int>(shown_.size());
}

std::shared_ptr<ui::TableViewCell> WholeList::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                    const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    if (row >= shown_.size()) return ListTable::cell(*tableView, columns_, nlohmann::json());
    return ListTable::cell(*tableView, columns_, shown_[row], ListTable::rowHeight(columns_, shown_[row]));
}

void WholeList::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    auto row = static_cast<std::size_t>(indexPath.row);
    if (row >= shown_.size() || !recordScreenFor || !controller_) return;
    if (auto screen = recordScreenFor(shown_[row]))
        if (auto* nav = controller_->navigationController()) nav->pushViewController(screen, true);
}
