/*
 * Builds a foldable filter form over a paged result table and turns the form into server queries.
 * build() creates the views and gives the PageLoader its hooks. The first load is held back while
 * getStatus(), then either getCenter() or getCountie() and getPeople(), fill the options; the last
 * step sets isObtainQuerySuccess_ and asks for page 1 again. From then on queryText() reads the
 * form for a request, the hooks check the reply and fill the counters, and the table draws from
 * pages_.rows(). The query button copies the dates and starts over through pages_.begin().
 */
#include "supervision/DuchaStatisticsView.h"

#include <algorithm>
#include <cstdio>

#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "kit/AreaBoxes.h"
#include "kit/ListTable.h"
#include "Common/RecordText.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/DateFormat.h"
#include "supervision/DuxunDetailController.h"
#include "supervision/SuperiseFilterPanel.h"
#include "supervision/SuperiseResultColor.h"
#include "supervision/StatisticsForm.h"
#include "ui/DatePicker.h"
#include "ui/Image.h"
#include "ui/MultiSelectPickerView.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/TableViewCell.h"
#include "ui/ViewController.h"

namespace {

// The last string is the record key behind a column. The same list goes to ListTable::attach and
// ListTable::cell, so that the table and its cells agree on order and widths.
const std::vector<ListColumn> kColumns = {{"联网单位", 99.25, "NetworkingUnits"},
                                          {"检查结果", 69.25, "InspectionResults"},
                                          {"检查人", 69.25, "CheckContact"},
                                          {"检查时间", 79.25, "CheckTime"}};
// Caption and reply key, in label order: counters_[i] shows entry i.
const char* const kCounters[][2] = {{"总数：", "zs"}, {"未查数：", "wjc"}, {"合格数：", "hg"}, {"过期数：", "gq"}};
constexpr double kOptionTimeout = 20, kCentreTimeout = 30, kPageTimeout = 25;
// 30 days of 86400 seconds, not a calendar month: counted back from 31 March it gives 1 March.
constexpr std::int64_t kMonth = 2592000;

// Puts the "all" entry ahead of the server's options, so a text of two pieces gives three entries
// and "all" stays at index 0.
std::vector<std::string> withAll(const std::string& text) {
    std::vector<std::string> items{DuchaStatisticsView::kAll};
    for (auto& piece : StatisticsForm::split(text)) items.push_back(std::move(piece));
    return items;
}

std::string day(std::int64_t secondsFromNow) {
    return os::DateFormat::format(os::DateFormat::now() + std::chrono::seconds(secondsFromNow), os::DateFormat::kDate);
}

}  // namespace

DuchaStatisticsView::DuchaStatisticsView(const ui::Rect& frame, Config config)
    : ui::View(frame), config_(std::move(config)), pages_({"info", false, kPageTimeout}) {
    // Runs in the constructor body, when the members declared after pages_ are initialised too;
    // build() hands out this and ends by starting the loader.
    build();
}

DuchaStatisticsView::~DuchaStatisticsView() {
    // The loader's hooks and reply handlers capture this, so it is cancelled before the members
    // they use go away.
    pages_.cancel();
    // The table is shared and may outlive this view, so its pointers back to here are cleared.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

// Returns the height used, which becomes y0 for the rows below. The box is not added to the panel
// here; build() passes it on with the other drop-downs.
double DuchaStatisticsView::buildCentreRows(ui::View& panel, double w) {
    StatisticsForm::caption(panel, "中心选择：", 2);
    _centerBox = std::make_shared<CCComboBox>(ui::Rect(85, 2, w - 90, 25));
    _centerBox->setTag(0);
    _centerBox->setDataArray({kAll});
    return 31;
}

double DuchaStatisticsView::buildGridRows(ui::View& panel, double w) {
    const char* captions[] = {"大 网 格：", "中 网 格：", "小 网 格：", "人员选择："};
    // Rows are 27 apart and boxes 25 high: box 2 covers 56 to 81. The people link in the fourth
    // row covers 88 to 108, hence the 112 returned.
    for (int i = 0; i < 4; ++i) StatisticsForm::caption(panel, captions[i], 2 + 27.0 * i);
    auto box = [&](int i) {
        auto b = std::make_shared<CCComboBox>(ui::Rect(85, 2 + 27.0 * i, w - 90, 25));
        b->setTag(i);
        b->setDataArray({kAll});
        return b;
    };
    _countieBox = box(0);
    _streetBox = box(1);
    _communityBox = box(2);
    // Works on references to the three boxes, so they must exist first. As area_ is declared after
    // them in the class, it is also destroyed before them.
    area_ = std::make_unique<AreaBoxes>(*_countieBox, *_streetBox, *_communityBox, AreaBoxes::AllEntries{kAll, kAll, kAll});
    _linkPeople = StatisticsForm::link(panel, ui::Rect(85, 88, w - 90, 20), kChoosePeople, People, this);
    return 112;
}

void DuchaStatisticsView::build() {
    const double w = frame().width();
    setBackgroundColor(ui::Color::whiteColor());
    auto user = StaticModel::getUserModel();
    // Decided once, here. Without a user the grid form is built; later code tells the variants
    // apart by whether _centerBox exists.
    const bool centre = user && user->UserTypeNum() == kCentreRole;

    SuperiseFilterPanel filters(w, 0, {}, kAll);
    ui::View& panel = *filters.panel;
    const double y0 = centre ? buildCentreRows(panel, w) : buildGridRows(panel, w);

    StatisticsForm::caption(panel, "起止时间:", y0 + 3);
    _startDate = StatisticsForm::link(panel, ui::Rect(85, y0 + 6, 80, 25), day(-kMonth), StartDate, this);
    auto dash = std::make_shared<CCLabel>(ui::Rect(170, y0 + 6, 10, 25), 0);
    dash->setLinkText("-");
    panel.addSubview(dash);
    _endDate = StatisticsForm::link(panel, ui::Rect(190, y0 + 6, 80, 25), day(0), EndDate, this);

    StatisticsForm::caption(panel, "检查状态：", y0 + 35);
    _statusBox = std::make_shared<CCComboBox>(ui::Rect(85, y0 + 35, w - 90, 25));
    _statusBox->setTag(2);
    _statusBox->setDataArray({kAll});

    _keyWords = std::make_shared<TextField>(ui::Rect(5, y0 + 64, w - 70, 25));
    _keyWords->setPlaceholder("单位名称关键字");
    _keyWords->setBackground(ui::Image::imageNamed("textfield_bg"));
    panel.addSubview(_keyWords);
    filters.addButton(ui::Rect(w - 60, y0 + 64, 55, 25), "查询", Query, this,
                      [this](ui::Control* sender) { clickAction(sender); });
    // 31 + 91 = 122 for the centre form, 112 + 91 = 203 for the grid form. toggleAction() needs
    // this height again, so it is kept.
    panelHeight_ = y0 + 91;
    panel.setFrame(ui::Rect(0, 0, w, panelHeight_));

    // The drop-downs open over the rows under them: the panel adds them last,
    // the lower ones first.
    filters.boxes = {_statusBox};
    // Boxes the variant did not create are null and skipped. After the reverse the grid form has
    // counties, street, community, status, and the centre form has centre, status.
    for (auto& b : {_communityBox, _streetBox, _countieBox, _centerBox})
        if (b) filters.boxes.push_back(b);
    std::reverse(filters.boxes.begin(), filters.boxes.end());
    filters.fold(*this, this, 4, 80, 78.7);
    _toggleView = filters.toggle;
    counters_ = filters.labels;
    // Indexes 0 to 3 without a check, so the panel must supply at least four labels.
    for (int i = 0; i < 4; ++i) counters_[i]->setText(std::string(kCounters[i][0]) + "0");
    allwaysShowView_ = filters.allwaysShowView;
    tableArea_ = filters.tableArea;
    tableView_ = ListTable::attach(*tableArea_, kColumns, this, this);

    _datePicker = std::make_shared<CCDatePickerView>(1);
    _datePicker->setDelegate(this);

    // Gate in front of a page load. Until the options are in, it starts the chain and refuses the
    // page; the chain's last step sets the flag and loads again, which then passes. A failed chain
    // leaves the flag false, so the next load starts again from getStatus().
    pages_.readyForPage = [this](bool refresh) {
        if (isObtainQuerySuccess_) return true;
        // A pull-up's spinner rests while the options load; page 1 follows them.
        if (!refresh) pages_.endRefreshing(false);
        getStatus();
        return false;
    };
    // The page number is ignored here because queryText() sends it as "pno".
    pages_.pageFor = [this](std::int64_t) { return PageLoader::Page{ScreenSession::url(config_.queryPath, {}), {}}; };
    pages_.queryText = [this] { return queryText(); };
    pages_.received = [](const std::string& text) { std::printf("%s\n", text.c_str()); };
    // The arrived hook calls front() on "returnStatus1" unchecked, so a reply without a first
    // counter object has to be turned down here.
    pages_.readable = [](const nlohmann::json& reply) {
        auto counters = reply.find("returnStatus1");
        return counters != reply.end() && counters->is_array() && !counters->empty() && counters->front().is_object();
    };
    pages_.arrived = [this](const nlohmann::json& reply, nlohmann::json& rows, bool) {
        roles_.nameApart(rows, "CheckContact");  // namesakes with their ids, as the picker shows them
        // The counters describe the whole result, so page 1 sets them and later pages leave them
        // alone.
        if (pages_.pageNo() != 1) return;
        const auto& counts = reply["returnStatus1"].front();
        // With "zs" at 37 the first label reads "总数：37".
        for (int i = 0; i < 4; ++i) counters_[i]->setText(kCounters[i][0] + ServerReply::text(counts, kCounters[i][1]));
    };
    pages_.rowsChanged = [this] { tableView_->reloadData(); };
    pages_.attach(*tableView_, true);
    // Last, because loading uses the hooks, labels and table set up above.
    pages_.begin();
}

// Boxes and keyword are read at the time of the call, but the dates come from the copy made when
// the query button was pressed, and both are empty before the first press. Boxes the variant lacks
// give empty strings: the centre form sends no area, the grid form no NetworkUnit.
std::string DuchaStatisticsView::queryText() const {
    const bool centre = isCentreVariant();
    auto shown = [](const std::shared_ptr<CCComboBox>& box) { return box ? box->getComboBoxSelectedItem() : std::string(); };
    std::string censor;
    // The link's text is the state that counts: while it still shows the prompt, "全部" is sent,
    // even if _people_id_str holds ids from an earlier choice. The centre form has no link and
    // sends an empty value.
    if (!centre) censor = _linkPeople->getLinkText() == kChoosePeople ? std::string(kAll) : _people_id_str;
    return RecordText::json({{"Counties", shown(_countieBox)},
                             {"Street", shown(_streetBox)},
                             {"Community", shown(_communityBox)},
                             {"NetworkUnit", shown(_centerBox)},
                             {"Censor", censor},
                             {"days", "30"},
                             {"name", ScreenSession::account()},
                             {"pno", std::to_string(pages_.pageNo())},
                             {"InspectionResults", shown(_statusBox)},
                             {"WorkdtB", _dateSearchArr[0]},
                             {"WorkdtE", _dateSearchArr[1]},
                             {"Keyword", _keyWords->text()}});
}

std::optional<nlohmann::json> DuchaStatisticsView::optionReply(const std::optional<std::string>& data, bool ok) {
    return StatisticsForm::optionStatus(data, ok, [this](const char* toast) { chainStopped(toast); });
}

// Rests both spinners, since the chain does not record which pull began it. A null toast skips the
// message but still ends the chain.
void DuchaStatisticsView::chainStopped(const char* toast) {
    if (toast) ScreenSession::toast(toast);
    pages_.endRefreshing(true);
    pages_.endRefreshing(false);
}

// First step of the chain. Its requests go through pages_, the same object the destructor cancels.
void DuchaStatisticsView::getStatus() {
    pages_.send(ScreenSession::url("jd/common/TaskResultList", {}), {}, kOptionTimeout,
                [this](const std::optional<std::string>& data, bool ok, const std::string&) {
                    auto status = optionReply(data, ok);
                    // An empty result means optionReply() has already ended the chain, so the
                    // steps just return.
                    if (!status) return;
                    if (!status->is_string()) return chainStopped(kFailed);
                    _statusBox->setDataArray(withAll(status->get<std::string>()));
                    // The chain forks on the box that was built: centre, or area followed by
                    // inspectors.
                    if (_centerBox) getCenter();
                    else getCountie();
                });
}

void DuchaStatisticsView::getCenter() {
    pages_.send(ScreenSession::url("port/SupervisionStatistics/Center", {}), {{"name", ScreenSession::account()}},
                kCentreTimeout, [this](const std::optional<std::string>& data, bool ok, const std::string&) {
                    auto status = optionReply(data, ok);
                    if (!status) return;
                    if (!status->is_string()) return chainStopped(kFailed);
                    _centerBox->setDataArray(withAll(status->get<std::string>()));
                    // Must be set before the reload; otherwise readyForPage would start the chain
                    // once more instead of letting page 1 through.
                    isObtainQuerySuccess_ = true;
                    requestIsRefresh(true);
                });
}

void DuchaStatisticsView::getCountie() {
    pages_.send(ScreenSession::url("port/SupervisionStatistics/list//%@", {ScreenSession::account()}), {},
                kOptionTimeout, [this](const std::optional<std::string>& data, bool ok, const std::string&) {
                    auto status = optionReply(data, ok);
                    if (!status) return;
                    if (!status->is_array()) return chainStopped(kFailed);
                    _all_countie = *status;
                    // An empty tree is not a failure: the boxes keep their "全部" entry and the
                    // chain goes on.
                    if (!_all_countie.empty()) area_->setArea(AreaCascade::fromTree(_all_countie));
                    getPeople();
                });
}

// Last step for the grid form. Community is fixed to "全部", so the inspectors do not depend on the
// area picked in the boxes.
void DuchaStatisticsView::getPeople() {
    pages_.send(ScreenSession::url("port/SupervisionStatistics/Censor", {}),
                {{"Community", kAll}, {"name", ScreenSession::account()}, {"type", "0"}, {"checktype", config_.checktype}},
                kOptionTimeout, [this](const std::optional<std::string>& data, bool ok, const std::string&) {
                    auto status = optionReply(data, ok);
                    if (!status) return;
                    if (!status->is_string()) return chainStopped(kFailed);
                    // Text that cannot be read as inspectors stops the chain like a failed
                    // request, with the flag still false.
                    if (!roles_.read(status->get<std::string>(), config_.keepsEmptyNames)) return chainStopped(kFailed);
                    isObtainQuerySuccess_ = true;
                    requestIsRefresh(true);
                });
}

void DuchaStatisticsView::clickAction(ui::View* sender) {
    if (!sender || sender->tag() != Query) return;
    endEditing(true);
    // The dates of this query go with each of its pages and pull-downs.
    _dateSearchArr = {_startDate->getLinkText(), _endDate->getLinkText()};
    // Boxes and keyword need no copy, as queryText() reads them itself.
    pages_.begin();
}

void DuchaStatisticsView::linkClickAction(CCLabel* label) {
    if (!label) return;
    endEditing(true);
    // _linkPeople is null in the centre form, which has no inspectors to pick.
    if (label->tag() == People && _linkPeople) {
        roles_.showPicker(this);
    } else if (label->tag() == StartDate || label->tag() == EndDate) {
        // One sheet serves both dates, so the tag is set on each opening; datePicker() chooses the
        // link to update by it.
        _datePicker->setTag(label->tag());
        addSubview(_datePicker);
    }
}

void DuchaStatisticsView::multiSelectPickerViewDidChoose(ui::MultiSelectPickerView*,
                                                         const std::vector<std::string>& entries,
                                                         const std::vector<int>& positions) {
    // Names and ids come from the same choice, so the text shown and the ids sent belong together.
    auto [names, ids] = roles_.choice(entries, positions);
    // No one chosen: the link asks again and the ids are not sent.
    _linkPeople->setLinkText(names.empty() ? kChoosePeople : names);
    if (!names.empty()) _people_id_str = ids;
}

void DuchaStatisticsView::datePicker(ui::DatePicker* picker) {
    if (!picker) return;
    std::string text = os::DateFormat::format(picker->date(), os::DateFormat::kDate);
    if (picker->tag() == EndDate) _endDate->setLinkText(text);
    else if (picker->tag() == StartDate) _startDate->setLinkText(text);
}

// followPanel() comes first because the frames below are derived from allwaysShowView_. With that
// at height 400, the area gets 378 and the table 356, leaving a strip of 22 above both.
void DuchaStatisticsView::toggleAction(CCToggleView*) {
    ListTable::followPanel(*allwaysShowView_, *tableView_, *_toggleView, _toggleView->isSubViewHidden(), panelHeight_);
    tableArea_->setFrame(ui::Rect(0, 22, frame().width(), allwaysShowView_->frame().height() - 22));
    tableView_->setFrame(ui::Rect(0, 22, frame().width(), tableArea_->frame().height() - 22));
}

int DuchaStatisticsView::numberOfRowsInSection(ui::TableView* tableView, int) {
    ListTable::showSeparators(*tableView, !rows().empty());
    return static_cast<int>(rows().size());
}

std::shared_ptr<ui::TableViewCell> DuchaStatisticsView::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                              const ui::IndexPath& indexPath) {
    auto row = static_cast<std::size_t>(indexPath.row);
    // A row past the end gets a null record instead of an out-of-range read.
    return ListTable::cell(*tableView, kColumns, row < rows().size() ? rows()[row] : nlohmann::json());
}

void DuchaStatisticsView::willDisplayCell(ui::TableView*, ui::TableViewCell* cell, const ui::IndexPath& indexPath) {
    // A negative row turns into a huge number in the cast, so the single comparison below covers
    // both ends.
    auto row = static_cast<std::size_t>(indexPath.row);
    if (!cell || row >= rows().size()) return;
    cell->setBackgroundColor(SuperiseResultColor::colorFor(ServerReply::text(rows()[row], "InspectionResults")));
}

void DuchaStatisticsView::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) {
    tableView->deselectRowAtIndexPath(indexPath, true);
    auto row = static_cast<std::size_t>(indexPath.row);
    // controller_ is null until setController() is called, and then a tap merely clears the
    // selection.
    if (!controller_ || !controller_->navigationController() || row >= rows().size()) return;
    auto detail = std::make_shared<DuxunDetailController>();
    detail->setTaskId(ServerReply::text(rows()[row], "TaskId"));
    detail->setType(config_.detailType);
    // Rows went through nameApart(), so this may be a name with an id added; the details screen
    // compares it with its own record.
    detail->setListedInspector(ServerReply::text(rows()[row], "CheckContact"));
    controller_->navigationController()->pushViewController(detail, true);
}
