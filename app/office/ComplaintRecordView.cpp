/*
 * Loads the user's complaints once, keeps them all in _mAllArray and shows _mTempArray, which is
 * either a full copy or the outcome of the last query. The table's footer asks for data through
 * refresh(), the helper answers in receiveData(), and that refills the type choices and the table.
 * Filtering sends no request. Row counts, cells and taps all index _mTempArray, so each change to
 * it is followed by a reload of the table.
 */
#include "office/ComplaintRecordView.h"

#include <algorithm>

#include "controls/CCUITool.h"
#include "Common/NetworkHelper.h"
#include "Model/StaticModel.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCTableView.h"
#include "controls/CCToggleView.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "office/MyWorkDetailController.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"

namespace {
// Adds a caption and its box to the panel and returns the box, so that the list can read the
// choice later. At width 190 the box ends at x 270, 5 short of the query button.
std::shared_ptr<CCComboBox> filterRow(ui::View& panel, const std::string& text, double y, double width,
                                      ComplaintRecordView* list, int tag) {
    auto caption = std::make_shared<CCLabel>(ui::Rect(5, y, 75, 25), 1);
    caption->setVerticalAlignment(1);
    caption->setText(text);
    panel.addSubview(caption);
    auto box = std::make_shared<CCComboBox>(ui::Rect(80, y, width, 25));
    box->setTag(tag);
    box->setDelegate(list);
    panel.addSubview(box);
    return box;
}
}  // namespace

ComplaintRecordView::ComplaintRecordView(const ui::Rect& frame)
    : ui::View(frame),
      columns_{{"投诉编号", 70, "Num"}, {"投诉标题", 90, "Title"}, {"投诉类型", 90, "Type"}, {"状态", 70, "Complaintsstatus"}} {
    double w = frame.width();
    setBackgroundColor(ui::Color::whiteColor());
    auto panel = std::make_shared<ui::View>(ui::Rect(0, 0, w, kPanel));
    panel->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    _typeBox = filterRow(*panel, "投诉类型：", 3, 235, this, 1);
    _statusBox = filterRow(*panel, "投诉状态：", 30, 190, this, 2);
    auto query = std::make_shared<CCButton>(ui::Rect(275, 30, 40, 25), CCButton::Blue, "查询");
    query->setTag(kQueryTag);
    query->addTarget(this, [this](ui::Control* c) { clickAction(c); }, ui::ControlEvent::TouchUpInside);
    panel->addSubview(query);
    _toggleView = std::make_shared<CCToggleView>(ui::Rect(0, 0, w, kBar), panel, false);
    _toggleView->setDelegate(this);

    _allwaysShowView = std::make_shared<ui::View>(ui::Rect(0, kBar, w, frame.height() - kBar));
    // The top 22 of the area stay free above the table; toggleAction repeats the same figure when
    // it refits the table.
    _tableView = std::make_shared<CCTableView>(ui::Rect(0, 22, w, _allwaysShowView->frame().height() - 22),
                                               ui::TableView::Style::Plain);
    _tableView->setCcdelegate(this);
    ListTable::attach(*_allwaysShowView, columns_, this, this, 0, _tableView);
    addSubview(_allwaysShowView);
    addSubview(_toggleView);

    _typeBox->setDataArray({kAllTypes});
    _statusBox->setDataArray(kStates);
    _networkHelper = NetworkHelper::create();
    _networkHelper->setReplyLimits(ReplyEnvelope::kWholeList);  // the records come whole
    _networkHelper->setDelegate(this);
    // Must stay last: the load it starts needs the helper, its delegate and both boxes in place.
    _tableView->resetFooterView(true);  // loads now
}

// The helper and the table hold plain pointers to this view, so the request is cancelled and the
// pointers are cleared before the members go.
ComplaintRecordView::~ComplaintRecordView() {
    _networkHelper->cancel();
    // The table may outlive the list inside its area.
    _tableView->setCcdelegate(nullptr);
    _tableView->setDataSource(nullptr);
    _tableView->setDelegate(nullptr);
}

// The account is the only value put into the address; no page is asked for, since the reply holds
// the whole list.
void ComplaintRecordView::refresh() {
    std::string format = StaticModel::returnPlistUrl("url_mywork_complaint_record").value_or("");
    _networkHelper->obtainDataWithUrl(ScreenSession::url(format, {ScreenSession::account()}));
}

void ComplaintRecordView::receiveData(const nlohmann::json& data, bool isSuccess, bool, const std::string& message) {
    if (!isSuccess) {
        // A failure leaves the rows and the choices untouched.
        _tableView->resetFooterView(false);
        ScreenSession::toast(message);
        return;
    }
    // A "returnStatus" that is no list holds no records.
    auto rows = ServerReply::rowsOf(data);
    // Has to come before the loop below, which moves the rows out and would leave no types to
    // read.
    updateComboBox(rows ? *rows : nlohmann::json::array());
    if (rows)
        for (auto& row : *rows) _mAllArray.push_back(std::move(row));
    // New data is shown unfiltered, whatever the boxes say, until "查询" is tapped again.
    _mTempArray = _mAllArray;
    _tableView->reloadData(false);
    if (_mAllArray.empty()) ScreenSession::toast(rows ? message : "暂无相关数据");
}

// Rows of types A, B, A give the choices "--全部类型--", A, B. The search skips the first entry, so a
// record's type is compared with other record types only.
void ComplaintRecordView::updateComboBox(const nlohmann::json& rows) {
    std::vector<std::string> types{kAllTypes};
    for (const auto& row : rows) {
        std::string type = ServerReply::text(row, "Type");
        if (std::find(types.begin() + 1, types.end(), type) == types.end()) types.push_back(type);
    }
    _typeBox->setDataArray(types);
}

void ComplaintRecordView::clickAction(ui::View* sender) {
    if (!sender || sender->tag() != kQueryTag) return;
    _ddict.setValue(_typeBox->getComboBoxSelectedItem(), "normal", "Type");
    _ddict.setValue(_statusBox->getComboBoxSelectedItem(), "normal", "Complaintsstatus");
    // Filters the full list, not the shown one, so a second query does not narrow the result of
    // the first.
    _mTempArray = _localQuery.LocalQuery(_mAllArray, _ddict);
    _tableView->reloadData(false);
}

// A choice alone changes nothing; clickAction reads both boxes when the button is tapped.
void ComplaintRecordView::selected(CCComboBox*, unsigned) {}

void ComplaintRecordView::toggleAction(CCToggleView*) {
    ListTable::followPanel(*_allwaysShowView, *_tableView, *_toggleView, _toggleView->isSubViewHidden(), kPanel);
    // Read after followPanel has fitted the area to the panel, so the table gets the new height.
    ui::Rect area = _allwaysShowView->frame();
    _tableView->resetFrame(ui::Rect(0, 22, area.width(), area.height() - 22));
}

int ComplaintRecordView::numberOfRowsInSection(ui::TableView* tableView, int) {
    ListTable::showSeparators(*tableView, !_mTempArray.empty());
    return static_cast<int>(_mTempArray.size());
}

std::shared_ptr<ui::TableViewCell> ComplaintRecordView::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                              const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    // The bounds check matters: [] on a non-const json array grows it with nulls when the index is
    // past the end. Such a row gets a null record instead.
    return ListTable::cell(*tableView, columns_, row < _mTempArray.size() ? _mTempArray[row] : nlohmann::json());
}

void ComplaintRecordView::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    auto row = static_cast<std::size_t>(indexPath.row);
    // The tap is ignored when no controller, or one outside a navigation stack, has been set.
    if (row >= _mTempArray.size() || !_controller || !_controller->navigationController()) return;
    auto detail = std::make_shared<MyWorkDetailController>();
    // The record and kind go in before the push, because the detail screen reads them while it
    // loads.
    detail->setMDict(_mTempArray[row]);
    detail->setDetailView(0);
    _controller->navigationController()->pushViewController(detail, true);
}

// The three scroll calls arrive here because this view is the table's delegate, and are handed
// back to the table unchanged.
void ComplaintRecordView::scrollViewWillBeginDragging(ui::ScrollView* scrollView) {
    _tableView->scrollViewWillBeginDragging(scrollView);
}

void ComplaintRecordView::scrollViewDidScroll(ui::ScrollView* scrollView) { _tableView->scrollViewDidScroll(scrollView); }

void ComplaintRecordView::scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate) {
    _tableView->scrollViewDidEndDragging(scrollView, willDecelerate);
}
