#include "kit/FilterListView.h"

#include "Common/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "kit/ServerReply.h"
#include "kit/ScreenSession.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"

FilterListView::FilterListView(const ui::Rect& frame, int type, FilterListConfig config)
    : ui::View(frame),
      _type(type),
      config_(std::move(config)),
      pages_({config_.queryName, config_.emptyPageStepsBack, kPageTimeout}) {
    setBackgroundColor(ui::Color::whiteColor());
    pages_.readyForFirstPage = [this] {
        if (isCoditionSuccess_) return true;
        requestOptions();
        return false;
    };
    pages_.pageFor = [this](std::int64_t pageNo) {
        PageLoader::Page page;
        if (!config_.accountParam.empty()) page.parameters.emplace_back(config_.accountParam, ScreenSession::account());
        std::string number = std::to_string(pageNo);
        page.url = config_.pagePath.find("%@") != std::string::npos
                       ? ScreenSession::url(config_.pagePath, {ScreenSession::account(), number})
                       : ScreenSession::url(config_.pagePath, {number});
        return page;
    };
    pages_.queryText = [this] { return searchText(); };
    pages_.rowsChanged = [this] {
        if (_tableView) _tableView->reloadData();
    };
}

void FilterListView::build() {
    const double w = ui::Screen::mainBounds().width();
    const auto& c = config_;

    auto panel = std::make_shared<ui::View>(ui::Rect(0, 0, w, c.panelHeight));
    panel->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    if (!c.panelTitle.empty()) {
        auto title = std::make_shared<CCLabel>(c.titleFrame);
        title->setText(c.panelTitle);
        panel->addSubview(title);
    }
    for (std::size_t i = 0; i < c.filters.size(); ++i) {
        double y = c.firstRowY + c.rowPitch * static_cast<double>(i);
        bool last = i + 1 == c.filters.size();
        auto caption = std::make_shared<CCLabel>(ui::Rect(5, y, c.captionWidth, 25));
        caption->setText(c.filters[i].caption);
        panel->addSubview(caption);
        double right = last ? c.lastBoxInset : 5;
        auto box = std::make_shared<CCComboBox>(ui::Rect(c.boxX, y, w - c.boxX - right, 25));
        box->setTag(static_cast<int>(i));
        box->setDataArray({c.filters[i].allEntry});
        panel->addSubview(box);
        boxes_.push_back(box);
        if (last) {
            auto query = std::make_shared<CCButton>(ui::Rect(w - c.buttonInset, y, c.buttonWidth, 25), CCButton::Blue,
                                                    "查询");
            query->setTag(c.queryTag);
            query->addTarget(this, [this](ui::Control* sender) { clickAction(sender); },
                             ui::ControlEvent::TouchUpInside);
            panel->addSubview(query);
        }
    }

    _toggleView = std::make_shared<CCToggleView>(ui::Rect(0, 0, w, c.barHeight), panel, false);
    _toggleView->setDelegate(this);
    _allwaysShowView = std::make_shared<ui::View>(ui::Rect(0, c.barHeight, w, frame().height() - c.barHeight));
    _tableView = ListTable::attach(*_allwaysShowView, c.columns, this, this);
    addSubview(_allwaysShowView);
    addSubview(_toggleView);  // over the list: the open panel covers nothing but grows the bar

    pages_.attach(*_tableView);
    pages_.begin();
}

void FilterListView::requestIsRefresh(bool refresh) { pages_.load(refresh); }

void FilterListView::requestOptions() {
    send(ScreenSession::url(config_.optionPath, {ScreenSession::account()}), {}, kOptionTimeout,
         [this](const std::optional<std::string>& data, bool ok, const std::string&) {
             auto reply = ok ? ServerReply::object(data) : std::nullopt;
             if (!reply || !readOptions(*reply)) {
                 optionsFailed();
                 return;
             }
             markOptionsRead();
             requestIsRefresh(true);
         });
}

void FilterListView::optionsFailed() {
    pages_.endRefreshing(true);
    ScreenSession::toast("获取数据失败");
}

bool FilterListView::readOptions(const nlohmann::json& reply) {
    std::vector<std::vector<std::string>> values;
    for (const auto& f : config_.filters) values.push_back(ServerReply::split(reply, f.optionKey));
    updateComboBox(values);
    return true;
}

void FilterListView::updateComboBox(const std::vector<std::vector<std::string>>& values) {
    for (std::size_t i = 0; i < boxes_.size() && i < values.size(); ++i) {
        std::vector<std::string> items{config_.filters[i].allEntry};
        items.insert(items.end(), values[i].begin(), values[i].end());
        boxes_[i]->setDataArray(items);
    }
}

bool FilterListView::isAllEntry(std::size_t box, const std::string& text) const {
    return box < config_.filters.size() && text == config_.filters[box].allEntry;
}

std::string FilterListView::searchText() const {
    std::string search;
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        if (i) search += ',';
        std::string shown = boxes_[i]->getComboBoxSelectedItem();
        if (!isAllEntry(i, shown)) search += shown;
    }
    return search;
}

void FilterListView::clickAction(ui::View* sender) {
    if (!sender || sender->tag() != config_.queryTag) return;
    if (!config_.queryWhileRefreshing && header()->isRefreshing()) return;
    if (config_.queryClearsList) pages_.clear();
    pages_.begin();
}

void FilterListView::toggleAction(CCToggleView* toggleView) {
    ListTable::followPanel(*_allwaysShowView, *_tableView, *_toggleView, _toggleView->isSubViewHidden(),
                           config_.panelHeight);
}

int FilterListView::numberOfRowsInSection(ui::TableView* tableView, int) {
    ListTable::showSeparators(*tableView, !rows().empty());
    return static_cast<int>(rows().size());
}

std::shared_ptr<ui::TableViewCell> FilterListView::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                         const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    return ListTable::cell(*tableView, config_.columns, row < rows().size() ? rows()[row] : nlohmann::json());
}

void FilterListView::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    auto row = static_cast<std::size_t>(indexPath.row);
    if (row >= rows().size() || !controller_) return;
    auto screen = recordScreenFor(rows()[row]);
    if (auto* nav = controller_->navigationController(); screen && nav) nav->pushViewController(screen, true);
}
