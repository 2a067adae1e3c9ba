/*
 * Puts a folding state filter above a list of applications that is loaded in one piece. WholeList
 * owns the rows, the table and the request; this view supplies the columns, the account parameter
 * and the detail screen, and forwards its accessors there. Picking a state filters the loaded rows
 * without a new request, while a reload or the notification first sets the filter back to its
 * first entry.
 */
#include "office/ApplyRecordView.h"

#include "controls/CCUITool.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "Model/ScreenSession.h"
#include "kit/WholeList.h"
#include "office/RecordDetailController.h"
#include "os/NotificationCenter.h"
#include "ui/RefreshHeaderView.h"
#include "ui/TableView.h"

namespace {
// Heights of the filter's bar, which stays visible, and of the panel it unfolds.
constexpr double kBar = 32, kPanel = 33;
}

ApplyRecordView::ApplyRecordView(const ui::Rect& frame) : ui::View(frame) {
    double w = frame.width();
    setBackgroundColor(ui::Color::whiteColor());
    auto panel = std::make_shared<ui::View>(ui::Rect(0, 0, w, kPanel));
    panel->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    auto caption = std::make_shared<CCLabel>(ui::Rect(5, 4, 80, 25), 1);
    caption->setText("申请状态：");
    panel->addSubview(caption);
    _comboBox = std::make_shared<CCComboBox>(ui::Rect(85, 4, w - 95, 25));
    _comboBox->setDataArray(kStates);
    _comboBox->setDelegate(this);
    panel->addSubview(_comboBox);
    _toggleView = std::make_shared<CCToggleView>(ui::Rect(0, 0, w, kBar), panel, false);
    _toggleView->setDelegate(this);

    // The list area starts right under the bar: in a frame 480 high it runs from 32 and is 448
    // high.
    _allwaysShowView = std::make_shared<ui::View>(ui::Rect(0, kBar, w, frame.height() - kBar));
    list_ = std::make_unique<WholeList>(
        std::vector<ListColumn>{{"申请编号", 80, "Num"}, {"申请标题", 100, "Title"}, {"申请时间", 77, "Applytime"},
                                {"状态", 60, "Applystatus"}},
        "port/myoffice/applyHis", kTimeout);
    // A function rather than a fixed value, so the account is read when the parameters are asked
    // for, not when the view is made.
    list_->parameters = [] { return BNetworkHelper::Parameters{{"name", ScreenSession::account()}}; };
    // A new list shows whole, under "--全部--".
    list_->rowsArrived = [this](nlohmann::json&) { _comboBox->setComboBoxSelected(0, false); };
    list_->recordScreenFor = [](const nlohmann::json& row) -> std::shared_ptr<ui::ViewController> {
        auto detail = std::make_shared<RecordDetailController>();
        detail->setDict(row);
        return detail;
    };
    list_->attach(*_allwaysShowView);
    addSubview(_allwaysShowView);
    // Added after the list area, so the unfolded panel lies above it and not behind it.
    addSubview(_toggleView);

    os::NotificationCenter::defaultCenter().addObserver(this, kReloadNotification,
                                                        [this](const os::Notification&) { requestIsRefresh(true); });
}

// The observer's callback holds this view's bare pointer, so it must be removed before the view
// goes.
ApplyRecordView::~ApplyRecordView() { os::NotificationCenter::defaultCenter().removeObserver(this); }

void ApplyRecordView::setController(ui::ViewController* controller) { list_->setController(controller); }

void ApplyRecordView::requestIsRefresh(bool) {
    // Entry 0 is "--全部--"; the filter is reset before loading so that it does not name a state the
    // new rows are not narrowed by.
    _comboBox->setComboBoxSelected(0, false);
    list_->load();
}

void ApplyRecordView::selected(CCComboBox* comboBox, unsigned) {
    if (!comboBox) return;
    _ddict.setValue(comboBox->getComboBoxSelectedItem(), "normal", "Applystatus");
    // The search runs over all loaded rows, not the shown ones, so going from 待调度 to 待评价 does not
    // filter an already narrowed list.
    list_->showRows(_localQuery.LocalQuery(list_->allRows(), _ddict));
}

void ApplyRecordView::toggleAction(CCToggleView*) {
    ListTable::followPanel(*_allwaysShowView, *list_->tableView(), *_toggleView, _toggleView->isSubViewHidden(), kPanel);
}

const nlohmann::json& ApplyRecordView::allRows() const { return list_->allRows(); }
const nlohmann::json& ApplyRecordView::shownRows() const { return list_->shownRows(); }
ui::TableView* ApplyRecordView::tableView() const { return list_->tableView(); }
ui::RefreshHeaderView* ApplyRecordView::header() const { return list_->header(); }
