/*
 * Fetches one task record and shows it as a read-only scrolling page. viewDidLoad() starts the
 * request, and a good reply goes to loadUI(), which stores it in dictionary_ and builds the
 * captions, the checklist and the result section from top to bottom. The builders leave
 * provisional positions; restack() then sets the final ones and runs again whenever a checklist
 * group is folded. The task id must be set before the view loads, and the type and listed
 * inspector before the record arrives.
 */
#include "supervision/DuxunDetailController.h"

#include <algorithm>
#include <cstdlib>

#include "Common/BNetworkHelper.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCImageView.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/CaptionRows.h"
#include "controls/RouteSearchViewController.h"
#include "controls/TextField.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/NotificationCenter.h"
#include "supervision/DetailToggleSubView.h"
#include "supervision/SuperiseChecklist.h"
#include "supervision/SuperiseLayout.h"
#include "supervision/SuperisePhotoFiles.h"
#include "supervision/SuperiseTask.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"
#include "units/NetworkUnitDetailController.h"

namespace {
using L = SuperiseLayout;
constexpr double kTimeout = 30;
const char* const kPassed = "检查合格";
const char* const kSmallRole = "小网格员";

// Gives an empty text for a missing piece. With five picture links but three times, pictures four
// and five get a blank time.
std::string part(const std::vector<std::string>& parts, std::size_t i) { return i < parts.size() ? parts[i] : ""; }
}  // namespace

DuxunDetailController::DuxunDetailController(Config config) : ScreenFrameController(TabBar::Hide), config_(config) {}

DuxunDetailController::~DuxunDetailController() {
    if (_networkHelper) _networkHelper->cancel();
    // The reply handler returns early once the screen is gone, so a screen closed during its
    // request has to end the busy display itself. After a handled reply busy_ is false and nothing
    // is left to stop.
    if (busy_) ScreenSession::stopBusy();
}

void DuxunDetailController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("作业详情");
    getDataInfo();
}

void DuxunDetailController::viewWillDisappear(bool animated) {
    ScreenFrameController::viewWillDisappear(animated);
    // Sent whenever a history screen is about to disappear, whether or not its record was loaded.
    if (config_.history) os::NotificationCenter::defaultCenter().postNotification("SuperiseHistoryView");
}

void DuxunDetailController::getDataInfo() {
    busy_ = true;
    ScreenSession::startBusy("获取数据中...");
    if (_networkHelper) _networkHelper->cancel();
    _networkHelper = BNetworkHelper::create();
    BNetworkHelper::Parameters parameters{{"name", ScreenSession::account()}};
    if (!taskId_.empty()) parameters.push_back({"id", taskId_});
    // shared_from_this() needs a shared_ptr owner, so this cannot be called from the constructor.
    // The handler holds the controller weakly and touches this after lock() has shown that it
    // still exists.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    _networkHelper->getWithUrl(
        ScreenSession::url("jd/dcxc/TaskDetail", {}), parameters, kTimeout,
        [weak, this](const std::optional<std::string>& data, bool ok, const std::string&) {
            if (!weak.lock()) return;
            // A failed request, an unreadable reply and a reply without rows all end as an empty
            // optional, and so in the same toast.
            auto reply = ok ? ServerReply::object(data) : std::nullopt;
            auto rows = reply ? ServerReply::rowsOf(*reply) : std::nullopt;
            // A good reply without a record is no record either.
            if (rows && !rows->empty() && (*rows)[0].is_object()) loadUI((*rows)[0]);
            else ScreenSession::toast(kFailed);
            // Cleared after loadUI(), so the busy display stays up while the page is built.
            busy_ = false;
            ScreenSession::stopBusy();
        });
}

// Meant to run once per screen: it adds a new scroll view, and the builders append to
// _toggleViewArray, photos_ and fields_ without clearing them.
void DuxunDetailController::loadUI(nlohmann::json record) {
    // Stored first because the text lookups here and in the builders read dictionary_.
    dictionary_ = std::move(record);
    auto text = [this](const char* key) { return ServerReply::text(dictionary_, key); };
    // Decides the deadline line in restack() and, outside the history, the caption over the
    // explanation.
    isZhelinxianqigaizheng_ = text("InspectionResults") == SuperiseTask::kDeadlineResult;
    const ui::Rect page = view()->bounds();
    double w = page.width();
    _scrollview = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, page.height()));
    _scrollview->setAutoresizingMask(ui::View::FlexibleHeight);
    view()->addSubview(_scrollview);
    double y = CaptionRows::layout(*_scrollview,
                                   {{"单位类型：", text("UnitType")},
                                    {"联网单位：", text("NetworkingUnits"), true},
                                    {"单位地址：", text("UnitAddress"), true},
                                    {"任务截止时间：", text("Lasttime")}},
                                   5, 0, this);
    L::addHeading(*_scrollview, "作业内容", y, w);
    // The heading takes 25. buildChecklist() returns its bottom edge, where the result section
    // starts.
    double bottom = buildChecklist(y + 25, w);
    buildSection(bottom, w);
    restack();
}

// Takes WorkContent apart on three levels: groups, fields and parts. Field 0 is the group's title
// and the others are its items, each with title, result and remark. A group split into G, a, b
// becomes a panel G with rows "1. a" and "2. b".
double DuxunDetailController::buildChecklist(double y, double w) {
    _superToggleView = std::make_shared<ui::View>(ui::Rect(0, y, w, 0));
    _scrollview->addSubview(_superToggleView);
    std::string work = ServerReply::text(dictionary_, "WorkContent");
    if (!work.empty()) {
        for (const auto& group : SuperiseChecklist::split(work, SuperiseChecklist::kGroupSeparator)) {
            auto fields = SuperiseChecklist::split(group, SuperiseChecklist::kFieldSeparator);
            auto container = std::make_shared<ui::View>(ui::Rect(0, 0, w - 10, 0));
            double rowY = 0;
            // Starting at 1 skips the group title and makes j the item's printed number.
            for (std::size_t j = 1; j < fields.size(); ++j) {
                auto parts = SuperiseChecklist::split(fields[j], SuperiseChecklist::kPartSeparator);
                auto row = std::make_shared<HDetailToggleSubView>(
                    ui::Rect(5, rowY, w - 10, 0), std::to_string(j) + ". " + part(parts, 0), part(parts, 1),
                    part(parts, 2));
                container->addSubview(row);
                // The row has set its own height in its constructor, so the next position is read
                // from its frame.
                rowY += row->frame().height() + L::kGap;
            }
            L::setHeight(*container, rowY);
            auto panel = L::groupPanel(fields[0], container, w, this);
            _superToggleView->addSubview(panel);
            _toggleViewArray.push_back(panel);
        }
    }
    // With no work content the array is empty, and the call still settles the holder whose bottom
    // edge is returned.
    L::stackPanels(_toggleViewArray, *_superToggleView);
    return _superToggleView->frame().maxY();
}

// Nests the pictures and the result block in _fromCapterView. Several views start at y 0 or
// without height, because restack() places them once everything exists.
void DuxunDetailController::buildSection(double y, double w) {
    auto text = [this](const char* key) { return ServerReply::text(dictionary_, key); };
    _fromCapterView = std::make_shared<ui::View>(ui::Rect(0, y, w, 0));
    _scrollview->addSubview(_fromCapterView);
    L::addLine(*_fromCapterView, 0, w);

    _superPickerView = std::make_shared<ui::View>(ui::Rect(0, 1, w, 0));
    _fromCapterView->addSubview(_superPickerView);
    auto urls = SuperisePhotoFiles::splitList(text("ImageUrl"));
    // A screen loads so many pictures at most; the rest of a longer list is not shown.
    urls.resize(std::min(urls.size(), CCImageView::kMaxPerScreen));
    // Times and descriptions belong to the pictures by position in their lists, so the order of
    // the three must match.
    auto times = SuperisePhotoFiles::splitList(text("Imagetime"));
    auto descriptions = SuperisePhotoFiles::splitList(text("ImageDescription"));
    for (std::size_t k = 0; k < urls.size(); ++k) {
        // Slots are 60 high and 65 apart: the third one starts at 5 + 130 = 135.
        auto slot = std::make_shared<CCImagePickerViewNet>(ui::Rect(10, 5 + 65.0 * double(k), w - 20, 60));
        slot->timeLabel()->setText(part(times, k));
        slot->desLabel()->setText(part(descriptions, k));
        slot->startLoadNet(urls[k]);
        _superPickerView->addSubview(slot);
        photos_.push_back(slot);
    }
    // Three pictures give 5 + 195 = 200; none gives 0, so the result block moves up.
    L::setHeight(*_superPickerView, urls.empty() ? 0 : 5 + 65.0 * double(urls.size()));

    _fromPickerView = std::make_shared<ui::View>(ui::Rect(0, 0, w, 0));
    _fromCapterView->addSubview(_fromPickerView);
    L::addHeading(*_fromPickerView, "作业结果", 0, w);
    L::addCaption(*_fromPickerView, "检查结果：", ui::Rect(5, 27, 70, 25));
    L::addCaption(*_fromPickerView, text("InspectionResults"), ui::Rect(75, 27, w - 80, 25));

    _checkSubView = std::make_shared<ui::View>(ui::Rect(0, 55, w, 0));
    _fromPickerView->addSubview(_checkSubView);
    deadline_ = std::make_shared<ui::View>(ui::Rect(0, 0, w, 25));
    L::addCaption(*deadline_, "整改期限制：", ui::Rect(5, 0, 85, 25));
    L::addCaption(*deadline_, text("EditText_time"), ui::Rect(90, 0, w - 95, 25));
    _checkSubView->addSubview(deadline_);
    // Also fills fields_ and _qita, which the end of this method uses.
    _fromSetTime = buildLegalBlock(w);
    _checkSubView->addSubview(_fromSetTime);

    _fromTask = std::make_shared<ui::View>(ui::Rect(0, 0, w, 160));
    _fromPickerView->addSubview(_fromTask);
    // The history wording comes first, even for a task with a deadline.
    std::string caption = config_.history ? "处理说明：" : isZhelinxianqigaizheng_ ? "处理说明" : "任务说明：";
    explanation_ = L::addCaption(*_fromTask, caption, ui::Rect(5, 3, w - 10, 22));
    _textTask = std::make_shared<ui::TextView>(ui::Rect(5, 27, w - 10, 60));
    _textTask->setEditable(false);
    _textTask->setUserInteractionEnabled(false);
    _textTask->layer().setBorderWidth(1);
    _textTask->layer().setBorderColor(ui::Color::fromRGB255(220, 220, 220));
    _fromTask->addSubview(_textTask);
    L::addLine(*_fromTask, 92, w);
    // The inspector the list named apart from a namesake keeps that name here.
    std::string inspector = text("CheckContact");
    // Tests that the listed name is the record's name followed by "（". For a record "A", a listed
    // "A（7）" is kept while "AB（7）" is not. The empty check stops a blank inspector from matching a
    // text that starts with the bracket.
    if (!inspector.empty() && listedInspector_.rfind(inspector + "（", 0) == 0) inspector = listedInspector_;
    L::addCaption(*_fromTask, "检查人：" + inspector, ui::Rect(5, 97, w - 10, 25));
    L::addCaption(*_fromTask, "检查时间：" + text("CheckTime"), ui::Rect(5, 125, w - 10, 25));

    // The values go in once every view is made; a shown legal block is always filled.
    for (auto& [key, f] : fields_) f->setText(text(key.c_str()));
    _qita->setText(text("Qita"));
    _textTask->setText(text("Chuli"));
}

// The layout comes from L::legalBlock(); the two callbacks supply locked controls for it, one for
// keyed single-line fields and one for the free text. Each key is stored with its field, and
// buildSection() later looks up the record's value under that key.
std::shared_ptr<ui::View> DuxunDetailController::buildLegalBlock(double w) {
    return L::legalBlock(
        w, "Yinhuan",
        [this](ui::View& into, const ui::Rect& frame, const std::string& key) {
            auto f = std::make_shared<TextField>(frame);
            f->setEnabled(false);
            f->setBackground(ui::Image::imageNamed("textfield_bg_gray"));
            into.addSubview(f);
            fields_.emplace_back(key, f);
        },
        [this](ui::View& into, const ui::Rect& frame) {
            _qita = std::make_shared<ui::TextView>(frame);
            _qita->setEditable(false);
            _qita->setUserInteractionEnabled(false);
            _qita->layer().setBorderWidth(1);
            _qita->layer().setBorderColor(ui::Color::fromRGB255(220, 220, 220));
            into.addSubview(_qita);
        });
}

// Null for an unknown key, and for every key until the record has been shown.
TextField* DuxunDetailController::legalField(const std::string& key) const {
    for (const auto& [k, f] : fields_)
        if (k == key) return f.get();
    return nullptr;
}

// Works from the inner views outwards, since each position or height uses an edge set before it.
// For a passed task with two pictures, _fromTask sits at 55 + 5 = 60 and ends at 220, the result
// block starts at 136 + 5 = 141, and the whole section is 141 + 220 + 10 = 371 high.
void DuxunDetailController::restack() {
    std::string result = ServerReply::text(dictionary_, "InspectionResults");
    // A passed result hides the legal block on both kinds of screen. The history also hides it for
    // the small grid role, the other screens for type 2, which the patrol list passes.
    bool hidden = result == kPassed;
    if (config_.history) {
        auto user = StaticModel::getUserModel();
        hidden = hidden || (user && user->UserType() == kSmallRole);
    } else {
        hidden = hidden || type_ == 2;
    }
    // The deadline needs both: a legal block that is shown and the deadline result.
    bool deadline = !hidden && isZhelinxianqigaizheng_;
    deadline_->setHidden(!deadline);
    L::setHeight(*deadline_, deadline ? 25 : 0);
    _fromSetTime->setHidden(hidden);
    L::setY(*_fromSetTime, deadline ? 25 : 0);
    // Hiding alone would leave a gap, because the height of _checkSubView is taken from this
    // frame.
    L::setHeight(*_fromSetTime, hidden ? 0 : L::kLegalHeight);
    L::setHeight(*_checkSubView, _fromSetTime->frame().maxY());
    L::setY(*_fromTask, _checkSubView->frame().maxY() + 5);
    L::setY(*_fromPickerView, _superPickerView->frame().maxY() + 5);
    L::setHeight(*_fromPickerView, _fromTask->frame().maxY());
    L::setY(*_fromCapterView, _superToggleView->frame().maxY());
    L::setHeight(*_fromCapterView, _fromPickerView->frame().maxY() + 10);
    _scrollview->setContentSize(ui::Size{_scrollview->frame().width(), _fromCapterView->frame().maxY()});
}

void DuxunDetailController::toggleAction(CCToggleView*) {
    // Comes before restack(), which reads the new bottom edge of _superToggleView.
    L::stackPanels(_toggleViewArray, *_superToggleView);
    restack();
}

void DuxunDetailController::linkClickAction(CCLabel* label) {
    auto* nav = navigationController();
    if (!label || !nav) return;
    // Tag 1 opens the unit's page; any other link leads to the route search.
    if (label->tag() == 1) {
        auto unit = std::make_shared<NetworkUnitDetailController>();
        unit->setId(ServerReply::text(dictionary_, "UnitId"));
        nav->pushViewController(unit, true);
    } else {
        auto route = std::make_shared<RouteSearchViewController>();
        // atof gives 0 for text that is not a number, so a record without coordinates opens the
        // route at 0, 0.
        route->setLatitude(std::atof(ServerReply::text(dictionary_, "Latitude").c_str()));
        route->setLongitude(std::atof(ServerReply::text(dictionary_, "Longitude").c_str()));
        nav->pushViewController(route, true);
    }
}
