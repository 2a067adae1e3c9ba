#include "kit/WholeListController.h"

#include "kit/ServerReply.h"
#include "kit/ScreenSession.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Screen.h"

WholeListController::WholeListController(TabBar tabBar, std::string title, std::vector<ListColumn> columns,
                                         std::string path)
    : ScreenFrameController(tabBar), title_(std::move(title)), columns_(std::move(columns)), path_(std::move(path)) {}

void WholeListController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle(title_);
    double top = buildPanel();
    _allwaysShowView = std::make_shared<ui::View>(ui::Rect(0, top, ui::Screen::mainBounds().width(), pageHeight() - top));
    _tableView = ListTable::attach(*_allwaysShowView, columns_, this, this);
    view()->insertSubview(_allwaysShowView, 0);

    _header = ui::RefreshHeaderView::create();
    _header->setScrollView(_tableView.get());
    _header->beginRefreshingCallback = [this](ui::RefreshView*) { requestIsRefresh(true); };
    _header->refreshStateChangeCallback = [](ui::RefreshView*, ui::RefreshView::State) {};
    _header->endStateChangeCallback = [](ui::RefreshView*) {};
    _header->beginRefreshing();
}

void WholeListController::viewDidDisappear(bool animated) {
    // A cancelled request reports nothing: the header comes to rest here.
    if (_networkHelper) _networkHelper->cancel();
    if (_header && _header->isRefreshing()) _header->endRefreshing();
}

void WholeListController::requestIsRefresh(bool refresh) {
    if (_networkHelper) _networkHelper->cancel();
    _networkHelper = BNetworkHelper::create();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    _networkHelper->getWithUrl(
        ScreenSession::url(path_, {}), parameters(), kTimeout,
        [this, weak, refresh](const std::optional<std::string>& data, bool ok, const std::string& message) {
            if (!weak.lock()) return;
            _header->endRefreshing();
            if (!ok) {
                ScreenSession::toast(message);
                return;
            }
            auto rows = ServerReply::rows(data);
            if (!rows) {
                ScreenSession::toast("获取数据失败");
                return;
            }
            if (rows->empty()) ScreenSession::toast("暂无相关数据");
            rowsArrived(*rows);
            if (refresh) _mAllArray = nlohmann::json::array();
            for (const auto& r : *rows) _mAllArray.push_back(r);
            showRows(_mAllArray);
        });
}

void WholeListController::showRows(nlohmann::json rows) {
    _mTempArray = std::move(rows);
    _tableView->reloadData();
}

int WholeListController::numberOfRowsInSection(ui::TableView* tableView, int) {
    ListTable::showSeparators(*tableView, !_mTempArray.empty());
    return static_cast<int>(_mTempArray.size());
}

std::shared_ptr<ui::TableViewCell> WholeListController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                              const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    return ListTable::cell(*tableView, columns_, row < _mTempArray.size() ? _mTempArray[row] : nlohmann::json());
}

void WholeListController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    auto row = static_cast<std::size_t>(indexPath.row);
    if (row >= _mTempArray.size()) return;
    if (auto screen = recordScreenFor(_mTempArray[row]))
        if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}
