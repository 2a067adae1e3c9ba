/*
 * Shows a product's details, first as captions without a record, then with the values that arrive
 * for the product's tag. The constructor builds the layout and sends the request; receiveData
 * stores the record in _mDict and calls loadLayout again, which rebuilds the whole view from it.
 * The flag loading_ pairs each start of the wait overlay with one stop. The link label opens the
 * floor plan using the same record.
 */
#include "units/ProductDetailView.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "controls/CCUITool.h"
#include "Common/NetworkHelper.h"
#include "controls/CaptionRows.h"
#include "Model/StaticModel.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/CommonLocalLocaionController.h"
#include "kit/ServerReply.h"
#include "Model/ScreenSession.h"
#include "os/Json.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"
#include "units/CaptionRecordView.h"

const char* const ProductDetailView::kUrlKey = "url_MyArea_Unit_equipmentDetail";

ProductDetailView::ProductDetailView(const ui::Rect& frame, std::string tag, std::vector<Row> productRows,
                                     int linkRow)
    : ui::View(frame), _mTag(std::move(tag)), _topRows(std::move(productRows)), _linkRow(linkRow) {
    setBackgroundColor(ui::Color::whiteColor());
    // Runs before the request, so the captions are there while it is under way and stay if it
    // fails.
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
    // A replaced helper is cancelled so that its request doesn't report here any more; setting the
    // same helper again leaves its request running.
    if (_networkHelper && _networkHelper != helper) _networkHelper->cancel();
    _networkHelper = std::move(helper);
}

void ProductDetailView::endLoading() {
    // Without a running wait there is nothing to stop, so the reply and the destructor can both
    // call this.
    if (!loading_) return;
    loading_ = false;
    ScreenSession::stopLoginWait();
}

void ProductDetailView::obtainData() {
    auto format = StaticModel::returnPlistUrl(kUrlKey);
    if (!format || _mTag.empty() || !_networkHelper) {
        // Nothing to ask for: no template, or a row without a tag.
        std::printf("product detail: no %s\n", format ? "tag" : "url template");
        ScreenSession::toast("获取数据失败");
        return;
    }
    // A second call during a wait doesn't start the overlay again, since endLoading stops it only
    // once.
    if (!loading_) {
        loading_ = true;
        ScreenSession::startLoginWait();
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
    // A copy, because data is const and the record is added to below.
    nlohmann::json record = rows[0];
    // Set before completeRecord, which therefore sees the tag that was asked for, even if the
    // reply held another.
    record["Tag"] = _mTag;
    completeRecord(record);
    _mDict = std::move(record);
    loadLayout();
}

void ProductDetailView::loadLayout() {
    // Loops over a copy of the list, because removing a view changes subviews() itself.
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>(subviews())) v->removeFromSuperview();
    const double w = bounds().width();

    CaptionRecordView::addHeading(*this, "产品详细信息");

    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 36, w, bounds().height() - 36));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    // parts_ belongs to the scroll view made just above; both are replaced together, as
    // toggleAction passes them on as a pair.
    parts_ = ProductLayout::build(*_scrollView, _mDict, _topRows, _linkRow, this, this);
    addSubview(_scrollView);
}

void ProductDetailView::toggleAction(CCToggleView*) { ProductLayout::follow(*_scrollView, parts_); }

void ProductDetailView::linkClickAction(CCLabel* label) {
    if (!label || !opensFloorPlan(*label)) return;
    // Only as the detail host's own view: the host's navigation takes the plan.
    ui::ViewController* host = viewController();
    ui::NavigationController* nav = host ? host->navigationController() : nullptr;
    // Outside a navigation stack the tap has no effect.
    if (!nav) return;
    auto plan = std::make_shared<CommonLocalLocaionController>();
    plan->setUrl(ServerReply::text(_mDict, "Flaturl"));
    plan->setFlatX(ServerReply::text(_mDict, "FlatX"));
    plan->setFlatY(ServerReply::text(_mDict, "FlatY"));
    nav->pushViewController(plan, true);
}
