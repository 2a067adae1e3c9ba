/*
 * Builds a form that asks the server for counts of inspection work and pushes the rows it gets
 * onto a result screen. The chosen type decides which of two pairs of groups shows, what must be
 * picked first and how the single query text is filled. A refresh loads the form's choices in
 * three requests, each sent once the one before it succeeded. These and the count query share one
 * request helper, so a new request cancels the one still running. The link texts and box items
 * hold much of the form's state: the query reads them back, and an untouched prompt means that
 * nothing was chosen.
 */
#include "supervision/ZuoyeStatisticsView.h"

#include <cstdio>

#include "Common/BNetworkHelper.h"
#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCLabel.h"
#include "controls/CountieChooseView.h"
#include "Common/RecordText.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/DateFormat.h"
#include "supervision/StatisticsForm.h"
#include "supervision/SuperviseDetailController.h"
#include "ui/DatePicker.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/MultiSelectPickerView.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"

namespace {

constexpr const char* kAllChoice = "全部";
// The type box shows these texts and the code compares the shown text with the constants, so an
// item worded differently would be taken for a per-inspector type.
const std::vector<std::string> kTypes = {ZuoyeStatisticsView::kDaily, ZuoyeStatisticsView::kMonthly,
                                         ZuoyeStatisticsView::kResults};
// The first entry is also the first field sent for the per-inspector types, so its place matters.
const std::vector<std::string> kFields = {"作业总数", "合格数", "处罚数", "整改数"};
constexpr double kZuoyeOptionTimeout = 20, kQueryTimeout = 30, kRow = 32;
// Thirty days in seconds (30 * 86400), not a calendar month: from 15 March in a common year it
// leads back to 13 February.
constexpr std::int64_t kZuoyeMonth = 2592000;

std::string formatted(std::int64_t secondsFromNow, const char* pattern) {
    return os::DateFormat::format(os::DateFormat::now() + std::chrono::seconds(secondsFromNow), pattern);
}

// The tag matters only for a box that also gets a delegate, since selected() tells the boxes apart
// by it.
std::shared_ptr<CCComboBox> box(ui::View& into, double y, double w, int tag) {
    auto b = std::make_shared<CCComboBox>(ui::Rect(85, y, w, 25));
    b->setTag(tag);
    into.addSubview(b);
    return b;
}

// The label goes in after the image so that the title is drawn on top of it.
std::shared_ptr<ui::View> strip(double y, double w, const std::string& title) {
    auto view = std::make_shared<ui::View>(ui::Rect(5, y, w - 10, 25));
    auto image = std::make_shared<ui::ImageView>(ui::Rect(0, 0, w - 10, 25));
    image->setImage(ui::Image::imageNamed("cxtj_top"));
    view->addSubview(image);
    auto label = std::make_shared<CCLabel>(ui::Rect(10, 0, w - 30, 25), 1);
    label->setFont(CCUITool::getDefaultFont(16));
    label->setTextColor(ui::Color::redColor());
    label->setText(title);
    view->addSubview(label);
    return view;
}

}  // namespace

ZuoyeStatisticsView::ZuoyeStatisticsView(const ui::Rect& frame) : ui::View(frame) { build(); }

// The request's completion, the header's callback and the chooser's delegate each hold a plain
// pointer to this view, so they are cut here in case their objects outlive it. The chooser exists
// only once the community link was clicked, hence the check.
ZuoyeStatisticsView::~ZuoyeStatisticsView() {
    if (_netwrokHelper) _netwrokHelper->cancel();
    if (header_) header_->beginRefreshingCallback = nullptr;
    if (chooser_) chooser_->setDelegate(nullptr);
}

// Both variants of each group are built once and stay in the tree; changing the type only hides,
// shows and moves them, so what was entered in a hidden group is kept unless resetDates()
// overwrites it.
void ZuoyeStatisticsView::build() {
    const double w = frame().width(), pw = w - 10;
    setBackgroundColor(ui::Color::whiteColor());
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, frame().height()));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    _scrollView->setShowsVerticalScrollIndicator(false);
    addSubview(_scrollView);
    ui::View& content = *_scrollView;

    auto banner = std::make_shared<ui::ImageView>(ui::Rect(0, 0, w, 44));
    banner->setImage(ui::Image::imageNamed("menubg.jpg"));
    content.addSubview(banner);
    auto bannerText = std::make_shared<CCLabel>(ui::Rect(0, 0, w, 44), 1);
    bannerText->setTextAlignment(ui::TextAlignment::Center);
    bannerText->setVerticalAlignment(CCLabel::Middle);
    bannerText->setTextColor(CCUITool::getDefaultTextColor());
    bannerText->setText("统计设置：请设置您的统计范围和内容");
    content.addSubview(bannerText);
    content.addSubview(strip(49, w, "统计范围设置"));

    // The scope: the type, then the inspectors or the community, unit and check type.
    _scopePanel = std::make_shared<ui::View>(ui::Rect(5, 74, pw, 0));
    _scopePanel->setBackgroundColor(ui::Color::fromRGB255(240, 237, 230));
    content.addSubview(_scopePanel);
    // Both scope groups start at 40, below the type box, and differ in height: one row gives 35,
    // three rows give 99. layoutGroups() reads these heights.
    _topOther = std::make_shared<ui::View>(ui::Rect(0, 40, pw, kRow + 3));
    StatisticsForm::caption(*_topOther, "人员选择：", 3);
    _linkPeople = StatisticsForm::link(*_topOther, ui::Rect(85, 5, pw - 90, 20), kChoosePeople, People, this);
    _topZuoye = std::make_shared<ui::View>(ui::Rect(0, 40, pw, 3 * kRow + 3));
    _topZuoye->setHidden(true);
    StatisticsForm::caption(*_topZuoye, "社区选择：", 3);
    _linkCommunity = StatisticsForm::link(*_topZuoye, ui::Rect(85, 5, pw - 90, 20), kChooseCommunity, Community, this);
    StatisticsForm::caption(*_topZuoye, "联网单位：", 3 + kRow);
    StatisticsForm::caption(*_topZuoye, "检查类型：", 3 + 2 * kRow);
    _jianchaCombox = box(*_topZuoye, 3 + 2 * kRow, pw - 90, 3);
    _jianchaCombox->setDataArray({kAllChoice, "巡查", "督查"});
    _unitCombox = box(*_topZuoye, 3 + kRow, pw - 90, 2);  // above the check types: its list opens over them
    _scopePanel->addSubview(_topOther);
    _scopePanel->addSubview(_topZuoye);
    StatisticsForm::caption(*_scopePanel, "统计类型：", 8);
    // Added after both groups, so that the list it opens lies over them.
    _tongjiCombox = box(*_scopePanel, 8, pw - 90, TypeBox);
    _tongjiCombox->setDataArray(kTypes);
    _tongjiCombox->setDelegate(this);  // after its items: building reports no choice

    // The content: the dates, or the year and the two counted fields.
    _contentSection = std::make_shared<ui::View>(ui::Rect(0, 0, w, 0));
    content.addSubview(_contentSection);
    _contentSection->addSubview(strip(0, w, "统计内容设置"));
    _contentPanel = std::make_shared<ui::View>(ui::Rect(5, 25, pw, 0));
    _contentPanel->setBackgroundColor(ui::Color::fromRGB255(240, 237, 230));
    _contentSection->addSubview(_contentPanel);
    // The two buttons differ only in their tag and parent; both end in statistics(), which looks
    // at the type shown.
    auto button = [this, pw](ui::View& into, int tag) {
        auto b = std::make_shared<CCButton>(ui::Rect(pw - 85, 2, 55, 30), CCButton::Orange, "统计");
        b->setTag(tag);
        b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
        into.addSubview(b);
    };
    _bottomOther = std::make_shared<ui::View>(ui::Rect(0, 0, pw, 2 * kRow + 3));
    StatisticsForm::caption(*_bottomOther, "开始时间：", 5);
    _linkStartTime = StatisticsForm::link(*_bottomOther, ui::Rect(85, 9, 100, 20), formatted(-kZuoyeMonth, os::DateFormat::kDate),
                          StartTime, this);
    StatisticsForm::caption(*_bottomOther, "结束时间：", 5 + kRow);
    _linkEndTime = StatisticsForm::link(*_bottomOther, ui::Rect(85, 9 + kRow, 100, 20), formatted(0, os::DateFormat::kDate), EndTime, this);
    button(*_bottomOther, 0);
    _bottomZuoye = std::make_shared<ui::View>(ui::Rect(0, 0, pw, 3 * kRow + 3));
    _bottomZuoye->setHidden(true);
    StatisticsForm::caption(*_bottomZuoye, "选择年份：", 5);
    _linkYear = StatisticsForm::link(*_bottomZuoye, ui::Rect(85, 9, 60, 20), formatted(0, "yyyy"), Year, this);
    StatisticsForm::caption(*_bottomZuoye, "统计字段1：", 5 + kRow);
    StatisticsForm::caption(*_bottomZuoye, "统计字段2：", 5 + 2 * kRow);
    // Field two is added before field one, though it stands below it, so that the list of field
    // one opens over it. It shares tag 2 with the unit box, which does no harm as neither has a
    // delegate.
    _ziduan2Combox = box(*_bottomZuoye, 5 + 2 * kRow, pw - 90, 2);
    // The same list selected() builds when the first entry of kFields is chosen as field one.
    _ziduan2Combox->setDataArray({"合格数", "处罚数", "整改数"});
    _ziduan1Combox = box(*_bottomZuoye, 5 + kRow, pw - 90, FieldOneBox);
    _ziduan1Combox->setDataArray(kFields);
    _ziduan1Combox->setDelegate(this);
    button(*_bottomZuoye, 1);
    _contentPanel->addSubview(_bottomOther);
    _contentPanel->addSubview(_bottomZuoye);
    // Must run before the content size is set, because it places the content section. With an
    // inspector type the scope is 75 high and ends at 149, the section starts at 159 and ends at
    // 256, so the form needs 266.
    layoutGroups();
    // At least one point higher than the view, so that there is something to scroll, and with it
    // to pull, even when the form fits.
    _scrollView->setContentSize({w, std::max(frame().height() + 1, _contentSection->frame().maxY() + 10)});

    // One date sheet serves the start, end and year links; linkClickAction() tags it with the link
    // it is opened for.
    _datePicker = std::make_shared<CCDatePickerView>(1);
    _datePicker->setDelegate(this);

    header_ = ui::RefreshHeaderView::create();
    header_->setScrollView(_scrollView.get());
    // Set before beginRefreshing(), so that the first refresh already finds the chain to start.
    header_->beginRefreshingCallback = [this](ui::RefreshView*) { getCountie(); };
    header_->beginRefreshing();
}

std::string ZuoyeStatisticsView::typeShown() const { return _tongjiCombox->getComboBoxSelectedItem(); }

// Looks only in the group that is shown, so the answer changes with the type. Captions, links and
// boxes fail the cast and are passed over.
CCButton* ZuoyeStatisticsView::statisticsButton() const {
    ui::View* group = perInspector() ? _bottomOther.get() : _bottomZuoye.get();
    for (const auto& v : group->subviews())
        if (auto* b = dynamic_cast<CCButton*>(v.get())) return b;
    return nullptr;
}

// Works from the type box alone and can be run again at any time: it sets all four hidden flags
// and recomputes the three frames from the groups' fixed heights.
void ZuoyeStatisticsView::layoutGroups() {
    const bool inspectors = perInspector();
    _topOther->setHidden(!inspectors);
    _bottomOther->setHidden(!inspectors);
    _topZuoye->setHidden(inspectors);
    _bottomZuoye->setHidden(inspectors);
    const ui::View& top = inspectors ? *_topOther : *_topZuoye;
    const ui::View& bottom = inspectors ? *_bottomOther : *_bottomZuoye;
    ui::Rect scope = _scopePanel->frame();
    // The 40 is the space of the type row above the group: 35 + 40 = 75 for the inspectors, 99 +
    // 40 = 139 for the community.
    scope.size.height = top.frame().height() + 40;
    _scopePanel->setFrame(scope);
    ui::Rect panel = _contentPanel->frame();
    panel.size.height = bottom.frame().height() + 5;
    _contentPanel->setFrame(panel);
    // The panel's frame is relative to the section, so its lower edge is the section's height: 25
    // + 72 = 97 for the dates, 25 + 104 = 129 for the year and fields.
    _contentSection->setFrame(ui::Rect(0, scope.maxY() + 10, frame().width(), panel.maxY()));
}

// Replaces both dates, picked ones included, because the daily type wants full dates and the
// monthly one year and month; a text left from the other type would have the wrong form.
void ZuoyeStatisticsView::resetDates() {
    const char* pattern = typeShown() == kDaily ? os::DateFormat::kDate : "yyyy-MM";
    _linkStartTime->setLinkText(formatted(-kZuoyeMonth, pattern));
    _linkEndTime->setLinkText(formatted(0, pattern));
}

// The one way out to the server. Since the helper is shared, a query sent while the options still
// load ends that chain, and a refresh started during a query drops the query.
void ZuoyeStatisticsView::send(const std::string& url, const std::vector<std::pair<std::string, std::string>>& parameters,
                               double timeout, std::function<void(const std::optional<std::string>&, bool)> ended) {
    if (_netwrokHelper) _netwrokHelper->cancel();
    // A dropped helper completes nothing, so no reply outlives this view.
    _netwrokHelper = BNetworkHelper::create();
    _netwrokHelper->getWithUrl(url, parameters, timeout,
                               [ended = std::move(ended)](const std::optional<std::string>& data, bool ok,
                                                          const std::string&) { ended(data, ok); });
}

// Every end of the option chain comes through here, or the header would keep spinning. A null
// toast ends it quietly, as after the last step.
void ZuoyeStatisticsView::chainEnded(const char* toast) {
    if (toast) ScreenSession::toast(toast);
    header_->endRefreshing();
}

// When this gives nothing, the header has already been ended, so callers just return and start no
// further step.
std::optional<nlohmann::json> ZuoyeStatisticsView::optionReply(const std::optional<std::string>& data, bool ok) {
    return StatisticsForm::optionStatus(data, ok, [this](const char* toast) { chainEnded(toast); });
}

// First step. The next one is sent from its completion, so a failure here leaves the inspectors
// and units as they were.
void ZuoyeStatisticsView::getCountie() {
    send(ScreenSession::url("port/SupervisionStatistics/list//%@", {ScreenSession::account()}), {}, kZuoyeOptionTimeout,
         [this](const std::optional<std::string>& data, bool ok) {
             auto status = optionReply(data, ok);
             if (!status) return;
             if (!status->is_array()) return chainEnded(kFailed);
             // Kept as it came; it is handed on when the chooser is first opened.
             _all_countie = *status;
             getPeople();
         });
}

// Second step: asks for inspectors without narrowing the area, whatever community the form shows.
void ZuoyeStatisticsView::getPeople() {
    send(ScreenSession::url("port/SupervisionStatistics/Censor", {}),
         {{"Community", kAllChoice}, {"name", ScreenSession::account()}, {"type", "0"}, {"checktype", "0"}}, kZuoyeOptionTimeout,
         [this](const std::optional<std::string>& data, bool ok) {
             auto status = optionReply(data, ok);
             if (!status) return;
             // The list comes as text inside the JSON, so a status of another kind or a text that
             // cannot be read ends the chain before the units are asked for.
             if (!status->is_string() || !roles_.read(status->get<std::string>(), true)) return chainEnded(kFailed);
             getUnit();
         });
}

// Last step. It uses the same address as the count query; the parameters differ, a community and a
// name here against one "info" text there.
void ZuoyeStatisticsView::getUnit() {
    send(ScreenSession::url("port/SupervisionStatistics/Statistics", {}),
         {{"Community", kAllChoice}, {"name", ScreenSession::account()}}, kZuoyeOptionTimeout,
         [this](const std::optional<std::string>& data, bool ok) {
             auto status = optionReply(data, ok);
             if (!status) return;
             if (!status->is_string()) return chainEnded(kFailed);
             _all_unit = StatisticsForm::split(status->get<std::string>());
             _unitCombox->setDataArray(_all_unit);
             // The quiet end: the header stops only now, after all three lists are in.
             chainEnded(nullptr);
         });
}

void ZuoyeStatisticsView::clickAction(ui::View*) { statistics(); }

// Both kinds of query fill the same keys. A daily query sends two dates, the chosen inspectors and
// the whole area; a results query sends a year such as "2024" as the start, an empty end, no
// inspectors and the chosen area. The check type is sent in both cases.
std::string ZuoyeStatisticsView::queryText() const {
    const bool inspectors = perInspector();
    const std::string type = typeShown();
    return RecordText::json({{"Counties", inspectors ? kAllChoice : _countie},
                             {"Street", inspectors ? kAllChoice : _street},
                             {"Community", inspectors ? std::string(kAllChoice) : _linkCommunity->getLinkText()},
                             // No unit listed: no unit sent.
                             {"NetworkingUnit", inspectors ? std::string() : _unitCombox->getComboBoxSelectedItem()},
                             {"Censor", inspectors ? _people_id_str : std::string()},
                             {"StaticsType", type},
                             {"starttime", inspectors ? _linkStartTime->getLinkText() : _linkYear->getLinkText()},
                             {"endtime", inspectors ? _linkEndTime->getLinkText() : std::string()},
                             {"CheckType", _jianchaCombox->getComboBoxSelectedItem()},
                             {"Statisticsfield1", inspectors ? kFields[0] : _ziduan1Combox->getComboBoxSelectedItem()},
                             {"Statisticsfield2", inspectors ? "过期作业数" : _ziduan2Combox->getComboBoxSelectedItem()},
                             {"Name", ScreenSession::account()},
                             {"managegrade", ""},
                             {"BelongsCenter", kAllChoice}});
}

// Checks the one choice the type cannot do without, sends the form and opens the result screen.
// The busy sign is put up only after the checks, so an early return leaves none behind.
void ZuoyeStatisticsView::statistics() {
    const bool inspectors = perInspector();
    // The link still showing its prompt is the sign that no one is chosen; the stored ids are no
    // guide, as they survive an emptied choice.
    if (inspectors && _linkPeople->getLinkText() == kChoosePeople) return ScreenSession::toast("请选择人员");
    if (!inspectors && _linkCommunity->getLinkText() == kChooseCommunity) return ScreenSession::toast("请选择社区");
    // Copied before sending, since the boxes can change before the reply comes. They must follow
    // the same rule as queryText(), or the result screen would be told of other fields than were
    // asked for.
    const std::string one = inspectors ? kFields[0] : _ziduan1Combox->getComboBoxSelectedItem();
    const std::string two = inspectors ? "过期作业数" : _ziduan2Combox->getComboBoxSelectedItem();
    ScreenSession::startBusy("统计数据中...");
    send(ScreenSession::url("port/SupervisionStatistics/Statistics", {}), {{"info", queryText()}}, kQueryTimeout,
         [this, one, two](const std::optional<std::string>& data, bool ok) {
             ScreenSession::stopBusy();
             // Sending the query cancelled an option chain that may have been running, and that
             // chain can no longer stop the header itself.
             header_->endRefreshing();
             if (!ok) return ScreenSession::toast(kFailed);
             std::printf("%s\n", data.value_or("").c_str());
             auto reply = ServerReply::object(data);
             if (!reply || !ReplyEnvelope::succeeded(*reply)) return;
             auto rows = ServerReply::rowsOf(*reply);
             // Unreadable rows and an empty list are told apart: the first is a failure, the
             // second a proper answer with nothing to show.
             if (!rows) return ScreenSession::toast(kFailed);
             if (rows->empty()) return ScreenSession::toast("暂无统计数据");
             // The controller is a borrowed pointer set from outside, and it may not stand in a
             // navigation stack; without one there is nowhere to push.
             if (!_controller || !_controller->navigationController()) return;
             auto result = std::make_shared<SuperviseDetailController>();
             // Changes the rows in place, so it has to come before they are handed to the result
             // screen.
             roles_.nameApart(*rows);
             result->setAllArray(*rows);
             result->setFieldOne(one);
             result->setFieldTwo(two);
             _controller->navigationController()->pushViewController(result, true);
         });
}

// Only the type box and the field one box have this view as their delegate.
void ZuoyeStatisticsView::selected(CCComboBox* comboBox, unsigned) {
    if (!comboBox) return;
    if (comboBox->tag() == TypeBox) {
        // Done for the inspector types only; choosing the results type leaves the hidden dates
        // alone, and they are set anew on the way back.
        if (perInspector()) resetDates();
        layoutGroups();
    } else if (comboBox->tag() == FieldOneBox) {
        // Keeps the two counted fields different: with "合格数" as field one, field two offers
        // "作业总数", "处罚数" and "整改数".
        std::vector<std::string> rest;
        for (const auto& f : kFields)
            if (f != comboBox->getComboBoxSelectedItem()) rest.push_back(f);
        _ziduan2Combox->setDataArray(rest);
    }
}

void ZuoyeStatisticsView::linkClickAction(CCLabel* label) {
    if (!label) return;
    switch (label->tag()) {
        case People: {
            roles_.showPicker(this);
            break;
        }
        case Community:
            if (!chooser_) {
                // Built at the first click and not in build(), because the area tree arrives only
                // with the option chain. Later clicks show the same chooser again.
                chooser_ = CountieChooseView::initWithData(_all_countie);
                chooser_->setDelegate(this);
            }
            chooser_->fadeIn();
            break;
        default:
            // The start, end and year links. The tag has to be set for each opening, as it is what
            // datePicker() goes by to find the link to fill.
            _datePicker->setTag(label->tag());
            // Added to this view and not to the scroll view, so the sheet stays put while the form
            // scrolls.
            addSubview(_datePicker);
            break;
    }
}

void ZuoyeStatisticsView::multiSelectPickerViewDidChoose(ui::MultiSelectPickerView*,
                                                         const std::vector<std::string>& entries,
                                                         const std::vector<int>& positions) {
    auto [names, ids] = roles_.choice(entries, positions);
    // No one chosen: the link asks again and the ids are not sent.
    _linkPeople->setLinkText(names.empty() ? kChoosePeople : names);
    // An empty choice leaves the former ids in place; that is harmless because statistics() stops
    // at the prompt the link shows again.
    if (!names.empty()) _people_id_str = ids;
}

void ZuoyeStatisticsView::countieChooseView(CountieChooseView*, const std::string& selected) {
    auto parts = StatisticsForm::split(selected);
    // Makes the three reads below valid for any text: missing parts become empty strings and parts
    // beyond the third are dropped.
    parts.resize(3);
    _countie = parts[0];
    _street = parts[1];
    // The community is kept in the link's text alone, which queryText() reads back; only the other
    // two parts have fields of their own.
    _linkCommunity->setLinkText(parts[2]);
}

void ZuoyeStatisticsView::datePicker(ui::DatePicker* picker) {
    if (!picker) return;
    // Anything that is neither the start nor the end is taken as the year.
    if (picker->tag() != StartTime && picker->tag() != EndTime) {
        _linkYear->setLinkText(os::DateFormat::format(picker->date(), "yyyy"));
        return;
    }
    // The same rule as in resetDates(), so a picked date has the form of the one it replaces.
    const char* pattern = typeShown() == kDaily ? os::DateFormat::kDate : "yyyy-MM";
    (picker->tag() == EndTime ? _linkEndTime : _linkStartTime)->setLinkText(os::DateFormat::format(picker->date(), pattern));
}
