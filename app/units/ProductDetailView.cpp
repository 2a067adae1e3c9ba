#include "units/ProductDetailView.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "Common/CCUITool.h"
#include "Common/NetworkHelper.h"
#include "controls/CaptionRows.h"
#include "Model/StaticModel.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/CommonLocalLocaionController.h"
#include "kit/ServerReply.h"
#include "kit/ScreenSession.h"
#include "os/Json.h"
#include "shell/AppDelegate.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"

const char* const ProductDetailView::kUrlKey = "url_MyArea_Unit_equipmentDetail";

const std::vector<ProductDetailView::Row>& ProductDetailView::runRows() {
    static const std::vector<Row> rows{
        {"运行状态：", "RunningState"},     {"最近事件：", "RecentEvents"},   {"检测类型：", "CheckType"},
        {"单       位：", "Unit"},          {"监测数据：", "MonitoringData"}, {"检测标准：", "TestingStandards"},
        {"管理状态：", "ManagementStatus"}, {"生命周期(天)：", "LifeCycle"},  {"完好程度：", "Soundness"},
    };
    return rows;
}

ProductDetailView::ProductDetailView(const ui::Rect& frame, std::string tag, std::vector<Row> productRows,
                                     int linkRow)
    : ui::View(frame), _mTag(std::move(tag)), _topRows(std::move(productRows)), _linkRow(linkRow) {
    setBackgroundColor(ui::Color::whiteColor());
    loadLayout();
    auto helper = NetworkHelper::create();
    helper->setDelegate(this);
    setNetworkHelper(std::move(helper));
    obtainData();
}

ProductDetailView::~ProductDetailView() {
    // Gone before the reply: no report may reach this view, and the overlay ends.
    if (_networkHelper) _networkHelper->cancel();
    endLoading();
}

void ProductDetailView::setNetworkHelper(std::shared_ptr<NetworkHelper> helper) {
    if (_networkHelper && _networkHelper != helper) _networkHelper->cancel();
    _networkHelper = std::move(helper);
}

void ProductDetailView::endLoading() {
    if (!loading_) return;
    loading_ = false;
    if (auto* app = AppDelegate::getDelegate()) app->stopLoad();
}

void ProductDetailView::obtainData() {
    auto format = StaticModel::returnPlistUrl(kUrlKey);
    if (!format || _mTag.empty() || !_networkHelper) {
        // Nothing to ask for: no template, or a row without a tag.
        std::printf("product detail: no %s\n", format ? "tag" : "url template");
        ScreenSession::toast("获取数据失败");
        return;
    }
    if (!loading_) {
        loading_ = true;
        if (auto* app = AppDelegate::getDelegate()) app->startLoad();
    }
    _networkHelper->obtainDataWithUrl(ScreenSession::url(*format, {_mTag}));
}

void ProductDetailView::receiveData(const nlohmann::json& data, bool isSuccess, bool, const std::string& message) {
    endLoading();
    if (!isSuccess) {
        ScreenSession::toast(message);
        return;
    }
    const auto& rows = os::Json::value(data, "returnStatus");
    if (!rows.is_array() || rows.empty() || !rows[0].is_object()) return;  // no record: the captions stay
    nlohmann::json record = rows[0];
    record["Tag"] = _mTag;
    completeRecord(record);
    _mDict = std::move(record);
    loadLayout();
}

double ProductDetailView::addRows(ui::View& into, const std::vector<Row>& rows, double y, int narrowRows,
                                  int linkRow) {
    std::vector<CaptionRows::Row> shown;
    for (std::size_t i = 0; i < rows.size(); ++i)
        shown.push_back({rows[i].caption, ServerReply::text(_mDict, rows[i].key), static_cast<int>(i) == linkRow});
    return CaptionRows::layout(into, shown, y, narrowRows, this);
}

void ProductDetailView::loadLayout() {
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>(subviews())) v->removeFromSuperview();
    const ui::Rect screen = ui::Screen::mainBounds();
    const double w = screen.width();

    auto title = std::make_shared<CCLabel>(ui::Rect(0, 0, w, 30), 1);
    title->setFont(CCUITool::getDefaultFont(16));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setText("产品详细信息");
    title->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    addSubview(title);
    auto line = std::make_shared<ui::View>(ui::Rect(0, 30, w, 2));
    line->setBackgroundColor(CCUITool::getTableViewTitleTopColor());
    addSubview(line);

    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 36, w, screen.height() - 80));
    _imageView = std::make_shared<CCImageView>(ui::Rect(w - 105, 10, 100, 100), 2);
    _scrollView->addSubview(_imageView);
    _imageView->startLoadNet(os::Json::value(_mDict, "Picurl"));
    const double top = addRows(*_scrollView, _topRows, 0, kNarrowRows, _linkRow);

    auto run = std::make_shared<ui::View>();
    const double runHeight = addRows(*run, runRows(), 10, 0, -1);
    run->setFrame(ui::Rect(0, 0, w, runHeight));

    _toggleView = std::make_shared<CCToggleView>(ui::Rect(0, top, w, kBarHeight), run, false);
    _toggleView->setDelegate(this);
    for (auto state : {ui::ControlState::Normal, ui::ControlState::Selected})
        _toggleView->setToggleTitleColor(ui::Color::blackColor(), state);
    _toggleView->setToggleBackgroundImage(ui::Image::imageNamed("toggle_bg_other"), ui::ControlState::Normal);
    _toggleView->setToggleBackgroundImage(ui::Image::imageNamed("toggle_bg_other_selected"),
                                          ui::ControlState::Selected);
    _toggleView->setToggleTitle("点击查看产品运行信息", ui::ControlState::Normal);
    _toggleView->setToggleTitle("产品运行信息", ui::ControlState::Selected);
    _scrollView->addSubview(_toggleView);

    _mTopY = top + kBarHeight;
    _scrollView->setContentSize(ui::Size{w, _mTopY});
    addSubview(_scrollView);
}

void ProductDetailView::toggleAction(CCToggleView*) {
    double h = _mTopY;
    if (!_toggleView->isSubViewHidden()) h += _toggleView->frame().height() - kBarHeight;
    _scrollView->setContentSize(ui::Size{ui::Screen::mainBounds().width(), h});
}

void ProductDetailView::linkClickAction(CCLabel* label) {
    if (!label || !opensFloorPlan(*label)) return;
    // Only as the detail host's own view: the host's navigation takes the plan.
    ui::ViewController* host = viewController();
    ui::NavigationController* nav = host ? host->navigationController() : nullptr;
    if (!nav) return;
    auto plan = std::make_shared<CommonLocalLocaionController>();
    plan->setUrl(ServerReply::text(_mDict, "Flaturl"));
    plan->setFlatX(ServerReply::text(_mDict, "FlatX"));
    plan->setFlatY(ServerReply::text(_mDict, "FlatY"));
    nav->pushViewController(plan, true);
}
