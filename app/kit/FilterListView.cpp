/*
 * Builds a folding filter panel over a paged table and turns the panel's state into the query text
 * of each page request. The constructor only hooks the view into its page loader; build() makes
 * the subviews and then starts the first load. That load is held back until the option reply has
 * filled the drop-downs, after which it is started again. Queries and scans end in the same
 * pages_.begin(), and the loader calls back for the URL, the query text and the table reload.
 */
#include "kit/FilterListView.h"

#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/CommonZBarController.h"
#include "controls/TextField.h"
#include "ui/Image.h"
#include "kit/ServerReply.h"
#include "Model/ScreenSession.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"

// pages_ is set up from the member config_, not from the moved-from parameter, so config_ has to
// stay declared before pages_ in the class.
FilterListView::FilterListView(const ui::Rect& frame, int type, FilterListConfig config)
    : ui::View(frame),
      _type(type),
      config_(std::move(config)),
      pages_({config_.queryName, config_.emptyPageStepsBack, config_.pageTimeout}) {
    setBackgroundColor(ui::Color::whiteColor());
    // Returning false holds page 1 back while the options are requested; their success handler
    // asks for page 1 again, and this then returns true.
    pages_.readyForFirstPage = [this] {
        if (isCoditionSuccess_) return true;
        requestOptions();
        return false;
    };
    pages_.pageFor = [this](std::int64_t pageNo) {
        PageLoader::Page page;
        if (!config_.accountParam.empty()) page.parameters.emplace_back(config_.accountParam, ScreenSession::account());
        std::string number = std::to_string(pageNo);
        // The path decides the arguments: with "%@" page 2 is filled from the account and "2",
        // without it from "2" alone.
        page.url = config_.pagePath.find("%@") != std::string::npos
                       ? ScreenSession::url(config_.pagePath, {ScreenSession::account(), number})
                       : ScreenSession::url(config_.pagePath, {number});
        return page;
    };
    pages_.queryText = [this] { return searchText(); };
    pages_.answered = [this](const nlohmann::json& reply, bool refresh) {
        // The labels exist only after build() and only when the counters are configured; their
        // order there fixes which total goes into which index here.
        if (config_.counters && counters_.size() == 3) {
            counters_[0]->setText("总数：" + ServerReply::text(reply, "TotalCount"));
            counters_[1]->setText("即将过期数：" + ServerReply::text(reply, "Matureness"));
            counters_[2]->setText("已过期数：" + ServerReply::text(reply, "ExpriedCount"));
        }
        pageReplied(reply, refresh);
    };
    pages_.rowsChanged = [this] {
        if (_tableView) _tableView->reloadData();
    };
}

// Has to run once, after construction, because it calls the virtual didBuild and registers this
// view as delegate and data source.
void FilterListView::build() {
    const double w = bounds().width();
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
        // Without a keyword row the query button shares the last drop-down's row, so that box is
        // shorter. With the default sizes and a width of 320 it spans 85 to 245 and the button 255
        // to 315, while the other boxes reach 315.
        bool queryHere = last && !c.keyword;
        double right = queryHere ? c.lastBoxInset : 5;
        auto box = std::make_shared<CCComboBox>(ui::Rect(c.boxX, y, w - c.boxX - right, 25));
        box->setTag(static_cast<int>(i));
        box->setDataArray({c.filters[i].allEntry});
        panel->addSubview(box);
        boxes_.push_back(box);
        if (queryHere) {
            auto query = std::make_shared<CCButton>(ui::Rect(w - c.buttonInset, y, c.buttonWidth, 25), CCButton::Blue,
                                                    "查询");
            query->setTag(c.queryTag);
            query->addTarget(this, [this](ui::Control* sender) { clickAction(sender); },
                             ui::ControlEvent::TouchUpInside);
            panel->addSubview(query);
        }
    }

    if (c.keyword) {
        // The row after the last filter: with two filters and the default sizes, y is 31 + 28 * 2
        // = 87.
        const double y = c.firstRowY + c.rowPitch * static_cast<double>(c.filters.size());
        _keyWords = std::make_shared<TextField>(ui::Rect(5, y, w - 100, 25));
        _keyWords->setPlaceholder(c.keyword->placeholder);
        _keyWords->setBackground(ui::Image::imageNamed("textfield_bg"));
        _keyWords->setClearButtonMode(ui::TextField::ViewMode::WhileEditing);
        _keyWords->setDelegate(this);
        panel->addSubview(_keyWords);
        const std::pair<const char*, int> buttons[] = {{"扫描", c.keyword->scanTag}, {"查询", c.queryTag}};
        for (int i = 0; i < 2; ++i) {
            auto b = std::make_shared<CCButton>(ui::Rect(w - 90 + 45 * i, y, 40, 25), CCButton::Blue, buttons[i].first);
            b->setTag(buttons[i].second);
            b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
            panel->addSubview(b);
        }
    }

    _toggleView = std::make_shared<CCToggleView>(ui::Rect(0, 0, w, c.barHeight), panel, false);
    _toggleView->setDelegate(this);
    _allwaysShowView = std::make_shared<ui::View>(ui::Rect(0, c.barHeight, w, frame().height() - c.barHeight));
    _allwaysShowView->setAutoresizingMask(ui::View::FlexibleHeight);
    double top = 0;
    if (c.counters) {
        auto bar = std::make_shared<ui::View>(ui::Rect(0, 0, w, 22));
        bar->setBackgroundColor(CCUITool::getTableViewTitleTopColor());
        for (const char* text : {"总数：0", "即将过期数：0", "已过期数：0"}) {
            // The number of labels made so far serves as the column, giving x = 0, 107 and 214.
            auto label = std::make_shared<CCLabel>(ui::Rect(107 * static_cast<double>(counters_.size()), 1, 106, 20));
            label->setBackgroundColor(ui::Color(255 / 255.0, 255 / 255.0, 241 / 255.0, 1));
            label->setText(text);
            bar->addSubview(label);
            counters_.push_back(label);
        }
        _allwaysShowView->addSubview(bar);
        top = 22;
    }
    _tableView = ListTable::attach(*_allwaysShowView, c.columns, this, this, top);
    addSubview(_allwaysShowView);
    addSubview(_toggleView);  // over the list: the open panel covers nothing but grows the bar

    pages_.attach(*_tableView);
    // didBuild comes after the loader has its table and before the first load, so what a subclass
    // sets up here is in place for the first request.
    didBuild();
    pages_.begin();
}

void FilterListView::requestIsRefresh(bool refresh) { pages_.load(refresh); }

// A failed request, a reply that is no JSON object and a refusal by readOptions all end in
// optionsFailed. The options then stay unread, so the next load of page 1 asks for them again.
void FilterListView::requestOptions() {
    send(ScreenSession::url(config_.optionPath, {ScreenSession::account()}), {}, kOptionTimeout,
         [this](const std::optional<std::string>& data, bool ok, const std::string&) {
             auto reply = ok ? ServerReply::object(data) : std::nullopt;
             if (!reply || !readOptions(*reply)) {
                 optionsFailed();
                 return;
             }
             // Must precede the reload; otherwise the first-page check would request the options
             // again instead of the page.
             markOptionsRead();
             requestIsRefresh(true);
         });
}

void FilterListView::optionsFailed() {
    pages_.endRefreshing(true);
    ScreenSession::toast("获取数据失败");
}

bool FilterListView::readOptions(const nlohmann::json& reply) {
    // Options count only under the envelope's success: a refusal or an object without a code offers nothing.
    if (!ReplyEnvelope::succeeded(reply)) return false;
    std::vector<std::vector<std::string>> values;
    // One entry per filter, in filter order, because updateComboBox matches values to boxes by
    // index.
    for (const auto& f : config_.filters) values.push_back(ServerReply::split(reply, f.optionKey));
    updateComboBox(values);
    return true;
}

// The all-entry is put back at index 0, which the reset after a scan relies on. Boxes without a
// matching value list keep their items.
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

std::string FilterListView::boxChoice(std::size_t box) const {
    if (box >= boxes_.size()) return "";
    std::string shown = boxes_[box]->getComboBoxSelectedItem();
    return isAllEntry(box, shown) ? std::string() : shown;
}

// An unchosen box still keeps its comma, so each choice stays at its position: three boxes with
// only the second set to "B" give ",B,". The keyword, the tag and the input kind are not part of
// this text; an override has to add them.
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
    if (!sender) return;
    // The scan tag is tested first, so it must differ from queryTag or the query button would open
    // the scanner.
    if (config_.keyword && sender->tag() == config_.keyword->scanTag) {
        ui::NavigationController* nav = controller_ ? controller_->navigationController() : nullptr;
        if (!nav) return;
        auto scanner = std::make_shared<CommonZBarController>();
        scanner->setDelegate(this);
        nav->pushViewController(scanner, true);
        return;
    }
    if (sender->tag() != config_.queryTag) return;
    endEditing(true);  // a keyword still being typed counts
    // Tested after editing has ended, so the keyword is stored even when the tap itself is
    // ignored.
    if (!config_.queryWhileRefreshing && header()->isRefreshing()) return;
    if (config_.queryClearsList) pages_.clear();
    pages_.begin();
}

// Remembers the text at the start of editing, for the comparison when editing ends.
void FilterListView::textFieldDidBeginEditing(ui::TextField* textField) { _keyWordStr = textField->text(); }

void FilterListView::textFieldDidEndEditing(ui::TextField* textField) {
    // An unchanged text (a scanned tag still shown, say) leaves the search as it is.
    if (textField->text() == _keyWordStr) return;
    // Typed and scanned text replace each other, so at most one of them is non-empty. Emptying the
    // field counts as typing too: the keyword becomes "" with kind "0".
    keyword_ = textField->text();
    scanned_.clear();
    inputKind_ = "0";
}

bool FilterListView::textFieldShouldReturn(ui::TextField* textField) {
    textField->resignFirstResponder();
    return true;
}

void FilterListView::touchesBegan(const ui::TouchSet&, ui::Event*) { endEditing(true); }

// The boxes, the tag and the input kind are all set before the load begins, since the loader
// fetches its query text through searchText. Unlike the query button, a scan does not check
// whether a refresh is running.
void FilterListView::zbarController(CommonZBarController*, const std::string& info) {
    if (auto* nav = controller_ ? controller_->navigationController() : nullptr)
        nav->popViewController(config_.keyword && config_.keyword->popAnimated);
    // Every drop-down back on its first item, reported as a choice.
    for (auto& box : boxes_) box->setComboBoxSelected(0);
    if (_keyWords) _keyWords->setText(info);
    scanned_ = info;
    keyword_.clear();
    inputKind_ = "1";
    if (config_.queryClearsList) pages_.clear();
    pages_.begin();
}

void FilterListView::toggleAction(CCToggleView* toggleView) {
    ListTable::followPanel(*_allwaysShowView, *_tableView, *_toggleView, _toggleView->isSubViewHidden(),
                           config_.panelHeight);
}

int FilterListView::numberOfRowsInSection(ui::TableView* tableView, int) {
    // The separators are set whenever the table asks for its row count, so each reload matches
    // them to an empty or filled list.
    ListTable::showSeparators(*tableView, !rows().empty());
    return static_cast<int>(rows().size());
}

std::shared_ptr<ui::TableViewCell> FilterListView::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                         const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    // An index past the rows gets a null record instead of reading outside the JSON array.
    return ListTable::cell(*tableView, config_.columns, row < rows().size() ? rows()[row] : nlohmann::json());
}

void FilterListView::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    // Deselected before the checks, so the highlight also goes when the row opens nothing.
    tableView->deselectRowAtIndexPath(indexPath, true);
    auto row = static_cast<std::size_t>(indexPath.row);
    if (row >= rows().size() || !controller_) return;
    auto screen = recordScreenFor(rows()[row]);
    // A null screen from recordScreenFor means the row opens nothing.
    if (auto* nav = controller_->navigationController(); screen && nav) nav->pushViewController(screen, true);
}
