#include "units/ApplicationRecordView.h"

#include "Common/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCRadioGroup.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "kit/ScreenSession.h"
#include "kit/TimeWindow.h"
#include "kit/WholeList.h"
#include "os/NotificationCenter.h"
#include "ui/Image.h"
#include "ui/RefreshHeaderView.h"
#include "ui/TableView.h"
#include "units/CommonDetailShowController.h"

namespace {
constexpr double kBar = 32, kPanel = 83;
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
    _statusComboBox = std::make_shared<CCComboBox>(ui::Rect(80, 3, w - 90, 25));
    _statusComboBox->setDataArray(kStatuses);
    _statusComboBox->setDelegate(this);
    panel->addSubview(_statusComboBox);
    caption(30, "申请时间：");
    radio_ = std::make_shared<CCRadioGroup>(ui::Rect(80, 30, w - 90, 25), std::vector<std::string>{"一月", "半年", "一年"}, 0);
    radio_->setDelegate(this);
    panel->addSubview(radio_);
    _keyWords = std::make_shared<TextField>(ui::Rect(5, 56, w - 75, 25));
    _keyWords->setPlaceholder("单位名称关键字");
    _keyWords->setClearButtonMode(ui::TextField::ViewMode::WhileEditing);
    _keyWords->setBackground(ui::Image::imageNamed("textfield_bg"));
    _keyWords->setDelegate(this);
    panel->addSubview(_keyWords);
    auto query = std::make_shared<CCButton>(ui::Rect(w - 65, 56, 60, 25), CCButton::Blue, "查询");
    query->setTag(Query);
    query->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    panel->addSubview(query);
    _toggleView = std::make_shared<CCToggleView>(ui::Rect(0, 0, w, kBar), panel, false);
    _toggleView->setDelegate(this);

    _allwaysShowView = std::make_shared<ui::View>(ui::Rect(0, kBar, w, frame.height() - kBar));
    list_ = std::make_unique<WholeList>(std::vector<ListColumn>{{"单位名称", kColumn, "unitname"},
                                                                {"单位类型", kColumn, "unittype"},
                                                                {"申请时间", kColumn, "applytime"},
                                                                {"申请状态", kColumn, "applyfettle"}},
                                        "port/requestschanged/" + ScreenSession::account());
    list_->filter = [this](const nlohmann::json& rows) { return filtered(rows); };
    list_->recordScreenFor = [](const nlohmann::json& row) -> std::shared_ptr<ui::ViewController> {
        auto host = std::make_shared<CommonDetailShowController>();
        host->setMDict(row);
        host->setDetailView(6);
        return host;
    };
    list_->attach(*_allwaysShowView);
    addSubview(_allwaysShowView);
    addSubview(_toggleView);

    // The pending applications of any time, until a notification sets a window.
    _statusComboBox->setComboBoxSelected(2, true);
    os::NotificationCenter::defaultCenter().addObserver(this, kReloadNotification, [this](const os::Notification&) {
        setQueryTime();
        requestIsRefresh(true);
    });
}

ApplicationRecordView::~ApplicationRecordView() {
    os::NotificationCenter::defaultCenter().removeObserver(this);
    if (list_) list_->cancel();
}

void ApplicationRecordView::setController(ui::ViewController* controller) { list_->setController(controller); }

void ApplicationRecordView::requestIsRefresh(bool) { list_->load(); }

void ApplicationRecordView::setQueryTime() { _searchArray[1] = TimeWindow::last(2592000, 300); }

nlohmann::json ApplicationRecordView::filtered(const nlohmann::json& records) {
    _ddict.setValue(_searchArray[0], "exact", "applyfettle");
    _ddict.setValue(_searchArray[1], "between", "applytime");
    _ddict.setValue(_searchArray[2], "normal", "unitname");
    return _localQuery.LocalQuery(records, _ddict);
}

void ApplicationRecordView::query() { list_->showRows(filtered(list_->allRows())); }

void ApplicationRecordView::clickAction(ui::View* sender) {
    if (!sender || sender->tag() != Query) return;
    endEditing(true);
    query();
}

void ApplicationRecordView::selected(CCComboBox* comboBox, unsigned index) {
    if (comboBox != _statusComboBox.get()) return;
    _searchArray[0] = index == 0 ? std::string() : comboBox->getComboBoxSelectedItem();
}

void ApplicationRecordView::onCheckedChanged(CCRadioGroup* group, unsigned) {
    auto title = group ? group->checkIndexItem() : std::nullopt;
    if (!title) return;
    if (std::string window = TimeWindow::ofPeriod(*title); !window.empty()) _searchArray[1] = window;
}

void ApplicationRecordView::toggleAction(CCToggleView*) {
    ListTable::followPanel(*_allwaysShowView, *list_->tableView(), *_toggleView, _toggleView->isSubViewHidden(), kPanel);
}

void ApplicationRecordView::textFieldDidBeginEditing(ui::TextField* textField) { _keyWordStr = textField->text(); }

void ApplicationRecordView::textFieldDidEndEditing(ui::TextField* textField) {
    if (textField->text() != _keyWordStr) _searchArray[2] = textField->text();
}

bool ApplicationRecordView::textFieldShouldReturn(ui::TextField* textField) {
    textField->resignFirstResponder();
    return true;
}

void ApplicationRecordView::touchesBegan(const ui::TouchSet&, ui::Event*) { endEditing(true); }

const nlohmann::json& ApplicationRecordView::allRows() const { return list_->allRows(); }
const nlohmann::json& ApplicationRecordView::shownRows() const { return list_->shownRows(); }
ui::TableView* ApplicationRecordView::tableView() const { return list_->tableView(); }
ui::RefreshHeaderView* ApplicationRecordView::header() const { return list_->header(); }
