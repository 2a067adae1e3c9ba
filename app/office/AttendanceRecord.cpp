/*
 * Shows the user's check-ins under a keyword row and narrows them on the device. WholeList loads
 * and holds the records and draws the table, while this view supplies the request parameters, the
 * detail screen and the keyword. A query filters what was loaded and sends nothing, so new
 * check-ins appear only after requestIsRefresh or another load of the list.
 */
#include "office/AttendanceRecord.h"

#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "Model/ScreenSession.h"
#include "kit/WholeList.h"
#include "office/AttendanceDetailController.h"

AttendanceRecord::AttendanceRecord(const ui::Rect& frame) : ui::View(frame) {
    double w = frame.width();
    setBackgroundColor(ui::Color::whiteColor());
    auto caption = std::make_shared<CCLabel>(ui::Rect(5, 3, 40, 26), 1);
    caption->setVerticalAlignment(1);
    caption->setText("日期");
    addSubview(caption);
    _textField = std::make_shared<TextField>(ui::Rect(45, 3, w - 100, 26));
    _textField->setPlaceholder("请输入日期关键字");
    addSubview(_textField);
    auto query = std::make_shared<CCButton>(ui::Rect(w - 48, 3.5, 40, 25), CCButton::Orange, "查询");
    query->addTarget(this, [this](ui::Control* c) { clickAction(c); }, ui::ControlEvent::TouchUpInside);
    addSubview(query);

    // The list takes what the keyword row leaves: a frame 480 high gives it 448, starting at 32.
    auto area = std::make_shared<ui::View>(ui::Rect(0, kKeywordRow, w, frame.height() - kKeywordRow));
    list_ = std::make_unique<WholeList>(
        std::vector<ListColumn>{{"日期", 96, "Date"}, {"时间", 86, "Time"}, {"描述", 136, "Description"}},
        "port/AttendanceGet", kTimeout);
    // Evaluated when the list asks for its parameters, so it names the account of that moment.
    list_->parameters = [] { return BNetworkHelper::Parameters{{"name", ScreenSession::account()}}; };
    list_->recordScreenFor = [](const nlohmann::json& row) -> std::shared_ptr<ui::ViewController> {
        auto detail = std::make_shared<AttendanceDetailController>();
        // The record goes in before the screen is returned, because the detail reads it while
        // loading.
        detail->setDict(row);
        return detail;
    };
    list_->attach(*area);
    addSubview(area);
}

// A load still under way is cancelled before the view's members go.
AttendanceRecord::~AttendanceRecord() { list_->cancel(); }

void AttendanceRecord::setController(ui::ViewController* controller) { list_->setController(controller); }

void AttendanceRecord::requestIsRefresh(bool) { list_->load(); }

void AttendanceRecord::clickAction(ui::View*) {
    // The dictionary key is the record's field to search; it must stay the same as the "Date" key
    // of the column above.
    _ddict.setValue(_textField->text(), "normal", "Date");
    // Filtering starts from all loaded records, so a second keyword is not limited to the matches
    // of the first.
    list_->showRows(_localQuery.LocalQuery(list_->allRows(), _ddict));
}

const nlohmann::json& AttendanceRecord::allRows() const { return list_->allRows(); }
const nlohmann::json& AttendanceRecord::shownRows() const { return list_->shownRows(); }
ui::TableView* AttendanceRecord::tableView() const { return list_->tableView(); }
ui::RefreshHeaderView* AttendanceRecord::header() const { return list_->header(); }
