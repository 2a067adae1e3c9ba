/*
 * Runs the lookup screen from input to result. A scanned code or a typed tag ends in the same
 * request, whose reply arrives through the network delegate and, if it holds a row, replaces the
 * record and rebuilds the result view below the input line. The loading flag pairs each start of
 * the busy overlay with one stop, on reply or on destruction. Taps on the folding bar and on the
 * floor link then work from the stored record and layout parts.
 */
#include "units/ScanCertificationController.h"

#include <cstdio>

#include "Common/NetworkHelper.h"
#include "Model/StaticModel.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/CommonZBarController.h"
#include "controls/TextField.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {
// The order matters twice: the first four rows are laid out beside the picture, and kFlatRow is an
// index into this table. Moving the "Flat" entry from index 7 means changing that constant too.
const std::vector<ProductLayout::Row>& productRows() {
    static const std::vector<ProductLayout::Row> rows{
        {"产品名称：", "DeviceName"}, {"生产厂家：", "Manufacturer"}, {"产品型号：", "Devicemodel"},
        {"所属系统：", "System"},     {"单位名称:", "Unite"},         {"单位地址:", "Where"},
        {"所属建筑：", "Building"},   {"所属平面：", "Flat"},         {"安装位置：", "Layoutposition"},
    };
    return rows;
}
}  // namespace

ScanCertificationController::ScanCertificationController() : ScreenFrameController(TabBar::Hide) {
    _networkHelper = NetworkHelper::create();
    _networkHelper->setDelegate(this);
}

// This object is the helper's delegate, so the request is cancelled before the members go. If a
// reply was still awaited, endLoading then takes down the overlay, which is not part of this view.
ScanCertificationController::~ScanCertificationController() {
    if (_networkHelper) _networkHelper->cancel();
    endLoading();
}

void ScanCertificationController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("产品认证");
    const double w = view()->bounds().width();
    view()->setBackgroundColor(ui::Color::whiteColor());
    auto caption = std::make_shared<CCLabel>(ui::Rect(5, 5, 74, 25), 1);
    caption->setText("产品标签：");
    view()->addSubview(caption);
    // The field fills what the caption and the button leave: with a width of 320 it runs from 79
    // to 250, where the button begins.
    _textField = std::make_shared<TextField>(ui::Rect(79, 5, w - 149, 25));
    _textField->setPlaceholder("请扫描标签");
    _textField->setDelegate(this);
    _textField->setReturnKeyType(ui::TextField::ReturnKeyType::Search);
    view()->addSubview(_textField);
    auto scan = std::make_shared<CCButton>(ui::Rect(w - 70, 5, 65, 25), CCButton::Orange, "扫描");
    scan->setTag(Scan);
    scan->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    view()->addSubview(scan);
}

void ScanCertificationController::clickAction(ui::View* sender) {
    // Only the scan button is handled here; a null sender or another tag, such as Back, goes to
    // the base class.
    if (!sender || sender->tag() != Scan) {
        ScreenFrameController::clickAction(sender);
        return;
    }
    _textField->resignFirstResponder();
    // Each scan gets a new scanner screen, and the member keeps it alive after this method
    // returns.
    _zbarController = std::make_shared<CommonZBarController>();
    _zbarController->setDelegate(this);
    if (auto* nav = navigationController()) nav->pushViewController(_zbarController, true);
}

void ScanCertificationController::zbarController(CommonZBarController*, const std::string& info) {
    // The scanner is popped first, so the result, the overlay or a toast appears on this screen.
    if (auto* nav = navigationController()) nav->popViewController(false);
    _textField->setText(info);
    obtainData(info);
}

// Typed text is trimmed of spaces and tabs before the lookup, so "\t A12 " asks for "A12". Both
// outcomes return false, as the key press has been dealt with here.
bool ScanCertificationController::textFieldShouldReturn(ui::TextField* field) {
    field->resignFirstResponder();
    std::string tag = field->text();
    // For a blank field the search gives npos, so this erases everything; on the next line npos +
    // 1 wraps to 0 and erasing from 0 in an empty string does nothing.
    tag.erase(0, tag.find_first_not_of(" \t"));
    tag.erase(tag.find_last_not_of(" \t") + 1);
    if (tag.empty()) {
        ScreenSession::toast("请扫描标签");
        return false;
    }
    obtainData(tag);
    return false;
}

// May be called at any time: without a pending load it does nothing, so the overlay is not stopped
// more often than it was started.
void ScanCertificationController::endLoading() {
    if (!loading_) return;
    loading_ = false;
    ScreenSession::stopLoginWait();
}

void ScanCertificationController::obtainData(const std::string& text) {
    auto format = StaticModel::returnPlistUrl(kUrlKey);
    // Leaving before the flag is set means that a missing template shows no overlay that would
    // wait for a reply.
    if (!format) {
        std::printf("certification: no url template %s\n", kUrlKey);
        ScreenSession::toast("获取数据失败");
        return;
    }
    // A second lookup during a pending one does not start the overlay again. The flag is set
    // before the request goes out, so a reply finds it set however early it comes.
    if (!loading_) {
        loading_ = true;
        ScreenSession::startLoginWait();
    }
    // The scanned text is one component of the path, whatever it holds ("/", "?", "#" ...).
    _networkHelper->obtainDataWithUrl(ScreenSession::url(*format, {text}));
}

void ScanCertificationController::receiveData(const nlohmann::json& data, bool isSuccess, bool,
                                              const std::string& message) {
    // Done before any check, so the failure and no-result exits also take down the overlay.
    endLoading();
    if (!isSuccess) {
        ScreenSession::toast(message);
        return;
    }
    auto rows = ServerReply::rowsOf(data);
    if (!rows || rows->empty()) {  // an unknown tag: said so; the last result stays
        ScreenSession::toast(message.empty() ? "暂无相关数据" : message);
        return;
    }
    // Only the first row is used. The record is replaced only here, after the checks, so it keeps
    // matching the rows on screen when a later lookup fails.
    _mDict = (*rows)[0];
    doLoadSuccess();
}

// Builds the result afresh from the record instead of updating the old views, so the old scroll
// view must leave the screen first or it would stay beneath the new one.
void ScanCertificationController::doLoadSuccess() {
    const ui::Rect page = view()->bounds();
    if (_scrollView) _scrollView->removeFromSuperview();
    // The result starts at 36, just below the input line that ends at 30; a page 600 high leaves
    // 564 for it.
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 36, page.width(), page.height() - 36));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    parts_ = ProductLayout::build(*_scrollView, _mDict, productRows(), kFlatRow, this, this);
    view()->addSubview(_scrollView);
}

void ScanCertificationController::toggleAction(CCToggleView*) {
    if (_scrollView) ProductLayout::follow(*_scrollView, parts_);
}

void ScanCertificationController::linkClickAction(CCLabel* label) {
    // The link label carries its row index as its tag, so the same constant that marked the row in
    // the build call identifies the tap.
    if (!label || label->tag() != kFlatRow) return;
    _localLocationController = std::make_shared<CommonLocalLocaionController>();
    _localLocationController->setUrl(ServerReply::text(_mDict, "Flaturl"));
    _localLocationController->setFlatX(ServerReply::text(_mDict, "FlatX"));
    _localLocationController->setFlatY(ServerReply::text(_mDict, "FlatY"));
    if (auto* nav = navigationController()) nav->pushViewController(_localLocationController, true);
}
