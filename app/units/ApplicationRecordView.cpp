/*
 * Lists the user's unit applications under a fold-out filter panel of status, time and unit name.
 * The constructor builds the panel, then the list, and ties them together: WholeList gets
 * filtered() as its filter and a factory that opens a row as detail view 6. The filter's state
 * lives in status_ and rows_, and both a load and the query button read it through filtered(). A
 * reload notification fetches the list again and leaves that state alone.
 */
#include "units/ApplicationRecordView.h"

#include "controls/CCUITool.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "kit/PeriodKeywordRows.h"
#include "Model/ScreenSession.h"
#include "kit/WholeList.h"
#include "os/NotificationCenter.h"
#include "ui/RefreshHeaderView.h"
#include "ui/TableView.h"
#include "units/CommonDetailShowController.h"

namespace {
// kBar is the height of the toggle bar and kPanel that of the panel it opens; toggleAction()
// passes kPanel on, so the panel and the list's movement share one figure.
constexpr double kBar = 32, kPanel = 83;
// Four columns of 79.25 points take 317.
constexpr double kColumn = 79.25;
}  // namespace

ApplicationRecordView::ApplicationRecordView(const ui::Rect& frame, const nlohmann::json& dict)
    : ui::View(frame), _mDict(dict) {
    const double w = frame.width();
    setBackgroundColor(ui::Color::whiteColor());
    auto panel = std::make_shared<ui::View>(ui::Rect(0, 0, w, kPanel));
    panel->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    auto caption = [&](double y, const std::string& text) {
        auto label = std::make_shared<CCLabel>(ui::Rect(5, y, 75, 25), 1);
        label->setText(text);
        label->setVerticalAlignment(CCLabel::Middle);
        panel->addSubview(label);
    };
    caption(3, "申请状态：");
    // Starts at 80, where the caption ends (5 + 75), and leaves 10 points at the right.
    _statusComboBox = std::make_shared<CCComboBox>(ui::Rect(80, 3, w - 90, 25));
    _statusComboBox->setDataArray(kStatuses);
    _statusComboBox->setDelegate(this);
    panel->addSubview(_statusComboBox);
    caption(30, "申请时间：");
    // The rows are given the Query tag because clickAction() ignores a sender with any other tag.
    rows_ = std::make_unique<PeriodKeywordRows>(*panel, ui::Rect(80, 30, w - 90, 25), 56, Query);
    rows_->query = [this](ui::View* sender) { clickAction(sender); };
    _toggleView = std::make_shared<CCToggleView>(ui::Rect(0, 0, w, kBar), panel, false);
    _toggleView->setDelegate(this);

    _allwaysShowView = std::make_shared<ui::View>(ui::Rect(0, kBar, w, frame.height() - kBar));
    list_ = std::make_unique<WholeList>(std::vector<ListColumn>{{"单位名称", kColumn, "unitname"},
                                                                {"单位类型", kColumn, "unittype"},
                                                                {"申请时间", kColumn, "applytime"},
                                                                {"申请状态", kColumn, "applyfettle"}},
                                        "port/requestschanged/%@", std::vector<std::string>{ScreenSession::account()});
    // Lets the list apply the current filter itself, while query() applies the same one by hand to
    // rows already loaded.
    list_->filter = [this](const nlohmann::json& rows) { return filtered(rows); };
    list_->recordScreenFor = [](const nlohmann::json& row) -> std::shared_ptr<ui::ViewController> {
        auto host = std::make_shared<CommonDetailShowController>();
        // The host gets the row and the view number before it is shown, as it reads both when it
        // loads its view.
        host->setMDict(row);
        host->setDetailView(6);
        return host;
    };
    list_->attach(*_allwaysShowView);
    addSubview(_allwaysShowView);
    addSubview(_toggleView);

    // The pending applications of any time; a reload (after an approval, or
    // back on this page) keeps the filter the user chose, so an approval
    // hides no older pending application.
    _statusComboBox->setComboBoxSelected(2, true);
    os::NotificationCenter::defaultCenter().addObserver(this, kReloadNotification,
                                                        [this](const os::Notification&) { requestIsRefresh(true); });
}

// The observer's callback holds a bare this, so it must be removed before the view is gone.
ApplicationRecordView::~ApplicationRecordView() {
    os::NotificationCenter::defaultCenter().removeObserver(this);
    if (list_) list_->cancel();
}

void ApplicationRecordView::setController(ui::ViewController* controller) { list_->setController(controller); }

// The argument is ignored: each call loads the whole list.
void ApplicationRecordView::requestIsRefresh(bool) { list_->load(); }

std::array<std::string, 3> ApplicationRecordView::searchArray() const {
    return {status_, rows_->window(), rows_->keyword()};
}

// The three conditions are set anew under the same keys on each call, so the filter follows the
// controls as they stand. The status must match exactly, the time is tested against a window and
// the unit name against the keyword.
nlohmann::json ApplicationRecordView::filtered(const nlohmann::json& records) {
    _ddict.setValue(status_, "exact", "applyfettle");
    _ddict.setValue(rows_->window(), "between", "applytime");
    _ddict.setValue(rows_->keyword(), "normal", "unitname");
    return _localQuery.LocalQuery(records, _ddict);
}

// Filters allRows(), not shownRows(), so that a wider filter brings rows back: with 10 rows loaded
// and 3 pending shown, choosing every status shows 10 again without a request.
void ApplicationRecordView::query() { list_->showRows(filtered(list_->allRows())); }

void ApplicationRecordView::clickAction(ui::View* sender) {
    if (!sender || sender->tag() != Query) return;
    // Editing ends before the keyword is read for the filter.
    endEditing(true);
    query();
}

// Index 0, "--全部状态--", is kept as an empty string and the others as their own text. The choice
// alone does not filter: it counts from the next query() or load.
void ApplicationRecordView::selected(CCComboBox* comboBox, unsigned index) {
    if (comboBox != _statusComboBox.get()) return;
    status_ = index == 0 ? std::string() : comboBox->getComboBoxSelectedItem();
}

// Moves the list area and its table to suit the panel, by the toggle view's present hidden state.
void ApplicationRecordView::toggleAction(CCToggleView*) {
    ListTable::followPanel(*_allwaysShowView, *list_->tableView(), *_toggleView, _toggleView->isSubViewHidden(), kPanel);
}

// A touch on the view itself puts the keyboard away.
void ApplicationRecordView::touchesBegan(const ui::TouchSet&, ui::Event*) { endEditing(true); }

const nlohmann::json& ApplicationRecordView::allRows() const { return list_->allRows(); }
const nlohmann::json& ApplicationRecordView::shownRows() const { return list_->shownRows(); }
CCRadioGroup* ApplicationRecordView::timeGroup() const { return rows_->group(); }
TextField* ApplicationRecordView::keyWords() const { return rows_->keyWords(); }
ui::TableView* ApplicationRecordView::tableView() const { return list_->tableView(); }
ui::RefreshHeaderView* ApplicationRecordView::header() const { return list_->header(); }
