/*
 * Fetches one record by the id in the tapped row and lays it out in a scroll view. viewDidLoad
 * builds the scroll view and calls initData, which empties the page and sends the request; a
 * usable reply goes to loadViewWithDict, which builds the rows and the folding bar. _mDict feeds
 * the rows of both groups, and _mTopY keeps the folded content height that toggleAction starts
 * from. Subclasses supply the rows, the value texts and the link handling through the virtual
 * methods.
 */
#include "kit/RecordScreenController.h"

#include <cmath>
#include <cstdio>

#include "Common/BNetworkHelper.h"
#include "controls/CCLabel.h"
#include "controls/CaptionRows.h"
#include "controls/CCToggleView.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/RouteSearchViewController.h"
#include "kit/ServerReply.h"
#include "Model/ScreenSession.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

void RecordScreenController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle(recordConfig().title);
    const ui::Rect page = view()->bounds();
    // Starts 6 points down and is 6 shorter, so its foot still meets the foot of the page. It has
    // to exist before initData, which clears it.
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 6, page.width(), page.height() - 6));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    view()->addSubview(_scrollView);
    initData();
}

void RecordScreenController::initData() {
    // Loops over a copy, because removing a view changes the list being walked.
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>(_scrollView->subviews())) v->removeFromSuperview();
    // From here until a reply is laid out toggleView() returns nullptr, while record() and
    // topHeight() keep their former values.
    _toggleView.reset();
    ScreenSession::startBusy("正在获取数据...");
    RecordConfig config = recordConfig();
    std::string id = ServerReply::text(dictionary_, config.idKey);
    BNetworkHelper::Parameters parameters;
    std::string url;
    // The id travels in one of two ways. With id 7, a path "/r/%@" becomes "/r/7" when idParam is
    // empty; with idParam "rid" the path gets no argument and rid=7 is sent as a parameter.
    if (config.idParam.empty()) {
        url = ScreenSession::url(config.path, {id});
    } else {
        url = ScreenSession::url(config.path, {});
        parameters.emplace_back(config.idParam, id);
    }
    // initData may run again while a request is pending, so the former request is cancelled before
    // its helper is replaced.
    if (_networkHelper) _networkHelper->cancel();
    _networkHelper = BNetworkHelper::create();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    _networkHelper->getWithUrl(url, parameters, kTimeout,
                               [this, weak](const std::optional<std::string>& data, bool ok,
                                            const std::string& message) {
                                   // The lambda holds a bare this, so no member may be touched
                                   // before this check. The screen must be owned by a shared_ptr,
                                   // as forRow arranges; otherwise weak is empty and the reply is
                                   // dropped.
                                   if (!weak.lock()) return;
                                   ScreenSession::stopBusy();
                                   if (!ok) {
                                       ScreenSession::toast(message);
                                       return;
                                   }
                                   auto rows = ServerReply::rows(data);
                                   // A reply that was not understood and an empty list end the
                                   // same way; of several rows only the first is used.
                                   if (!rows || rows->empty()) {  // no record to show
                                       ScreenSession::toast("获取数据失败");
                                       return;
                                   }
                                   _mDict = (*rows)[0];
                                   if (recordConfig().logsRecord) std::printf("%s\n", _mDict.dump().c_str());
                                   loadViewWithDict(_mDict);
                               });
}

std::string RecordScreenController::valueText(const RecordRow& row, const nlohmann::json& record) const {
    return ServerReply::text(record, row.key);
}

// Returns the y that the layout reached, which the caller uses as the next position or as a
// height. Values come from _mDict, so it must be set beforehand.
double RecordScreenController::addRows(ui::View& into, const std::vector<RecordRow>& rows, double y, int narrowRows) {
    std::vector<CaptionRows::Row> shown;
    for (const auto& row : rows) shown.push_back({row.caption, valueText(row, _mDict), row.link});
    return CaptionRows::layout(into, shown, y, narrowRows, this);
}

void RecordScreenController::loadViewWithDict(const nlohmann::json& record) {
    // The reply handler passes _mDict itself; nlohmann::json assigns from a copy, so this
    // self-assignment keeps the record.
    _mDict = record;
    RecordConfig config = recordConfig();
    const double w = view()->bounds().width();
    double top = addRows(*_scrollView, config.top, 0, config.narrowRows);

    auto bottom = std::make_shared<ui::View>();
    // The rows start at 10, so the returned height already includes that gap, and the frame can
    // only be set once they are laid out.
    double bottomHeight = addRows(*bottom, config.bottom, 10, 0);
    bottom->setFrame(ui::Rect(0, 0, w, bottomHeight));

    _toggleView = std::make_shared<CCToggleView>(ui::Rect(0, top, w, 30), bottom, false);
    _toggleView->setDelegate(this);
    _toggleView->setToggleTitleColor(ui::Color::blackColor(), ui::ControlState::Normal);
    _toggleView->setToggleBackgroundImage(ui::Image::imageNamed("toggle_bg_other"), ui::ControlState::Normal);
    _toggleView->setToggleBackgroundImage(ui::Image::imageNamed("toggle_bg_other_selected"),
                                          ui::ControlState::Selected);
    _toggleView->setToggleTitle(config.closedTitle, ui::ControlState::Normal);
    _toggleView->setToggleTitle(config.openTitle, ui::ControlState::Selected);
    _scrollView->addSubview(_toggleView);

    // The height with the second group folded: the top rows plus the bar of 30, rounded down. Rows
    // ending at 120.6 give 150.
    _mTopY = static_cast<std::int64_t>(std::floor(top + 30));
    _scrollView->setContentSize(ui::Size{w, static_cast<double>(_mTopY)});
}

void RecordScreenController::toggleAction(CCToggleView* toggleView) {
    const double w = view()->bounds().width();
    double h = static_cast<double>(_mTopY);
    // The bar's 30 points are already in _mTopY, so only the rest of the toggle view is added: 150
    // and an unfolded view 110 high give 230.
    if (!_toggleView->isSubViewHidden()) h += _toggleView->frame().height() - 30;
    _scrollView->setContentSize(ui::Size{w, h});
}

void RecordScreenController::linkClickAction(CCLabel* label) {
    if (label) openLink(label->tag());
}

// Outside a navigation controller the new screen is simply released.
void RecordScreenController::push(std::shared_ptr<ui::ViewController> screen, bool animated) {
    if (auto* nav = navigationController()) nav->pushViewController(std::move(screen), animated);
}

void RecordScreenController::openFloorPlan(const std::string& url, const std::string& x, const std::string& y) {
    auto plan = std::make_shared<CommonLocalLocaionController>();
    plan->setUrl(url);
    plan->setFlatX(x);
    plan->setFlatY(y);
    push(plan, true);
}

void RecordScreenController::openRoute(double latitude, double longitude, bool animated) {
    auto route = std::make_shared<RouteSearchViewController>();
    route->setLatitude(latitude);
    route->setLongitude(longitude);
    push(route, animated);
}
