/*
 * Shows one alarm record as captioned rows, the first five at once and the other thirteen when the
 * more button is pressed. The rows come from the table kRows through addRow, which reads each
 * value from detailDictionary_ while the row is built, so the record has to be set before the view
 * loads. Every button reports to clickAction, which goes by the tag to fold the page, show the
 * plan text, open another screen or start a call. expanded_ and yuanView_ tell it what is open.
 */
#include "monitoring/AlarmBroadcastDetailController.h"

#include <array>
#include <cctype>

#include "controls/CCUITool.h"
#include "controls/CCButton.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/RouteSearchViewController.h"
#include "kit/ServerReply.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/WebView.h"

namespace {

// One line of the page. addRow makes a button only where button is set, so the tag 0 of the other
// rows is never used.
struct Row {
    const char* caption;
    const char* key;
    const char* button;  // nullptr: none
    int tag;
};

// Rows 1 to 18 (index 0 is row 1).
const std::array<Row, 18> kRows{{
    {"火警发生时间:", "Occurtime", nullptr, 0},
    {"火警发生单位:", "Unit", nullptr, 0},
    {"单位地址:", "Unitaddress", "定位", AlarmBroadcastDetailController::Route},
    {"灾情情况:", "Disastersituation", nullptr, 0},
    {"施救状态:", "Rescuestatus", nullptr, 0},
    {"联系人:", "Contactperson", nullptr, 0},
    {"联系电话:", "Contacttime", "拨打", AlarmBroadcastDetailController::CallContact},
    {"火灾建筑物:", "Building", "定位", AlarmBroadcastDetailController::BuildingPlan},
    {"火灾位置:", "Location", "定位", AlarmBroadcastDetailController::FirePlan},
    {"监管级别:", "Supervisionlevel", nullptr, 0},
    {"建筑物使用性质:", "Usenature", nullptr, 0},
    {"建筑物火灾危险性:", "Firerisk", nullptr, 0},
    {"播报单位:", "Broadcastunit", nullptr, 0},
    {"联系人:", "Broadcastperson", nullptr, 0},
    {"联系电话:", "Broadcasttelno", "拨打", AlarmBroadcastDetailController::CallBroadcaster},
    {"消防主管单位:", "Unitincharge", nullptr, 0},
    {"联系人:", "Unitperson", nullptr, 0},
    {"联系电话", "Unittelno", "拨打", AlarmBroadcastDetailController::CallAuthority},
}};

// This is 170 + 35, as the button is placed in viewDidLoad. Moving it there means changing this
// too, since the folded page and the rows below are measured from it.
constexpr double kFoldedHeight = 205;  // the more button's bottom
// Rows 6 to 18 from the more button down, 25 apart, and 80 under the last.
constexpr double kExpandedHeight = kFoldedHeight + 12 * 25 + 25 + 80;

}  // namespace

AlarmBroadcastDetailController::AlarmBroadcastDetailController() { setHidesBottomBarWhenPushed(true); }

void AlarmBroadcastDetailController::viewDidLoad() {
    view()->setBackgroundColor(ui::Color::whiteColor());
    navigationItem().setTitle("警情播报详细");
    auto back = CCUITool::getDefaultBackView(Back);
    back->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(back));

    const double w = view()->bounds().width();
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, kFoldedHeight));
    // Row 1 starts at y = 10 and row 5 at 110; being 20 high, row 5 ends at 130, just above the
    // plan button at 135.
    for (int row = 1; row <= 5; ++row) addRow(row, 10 + 25 * (row - 1), w - 60);
    auto plan = std::make_shared<CCButton>(ui::Rect(10, 135, 160, 30), CCButton::Blue, "预案详情查看");
    plan->setTag(Plan);
    plan->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    _scrollView->addSubview(plan);
    // Inside the screen: as wide as it, less the 5-point margin on each side.
    moreButton_ = std::make_shared<CCButton>(ui::Rect(5, 170, w - 10, 35), CCButton::Orange, "更多播报信息");
    moreButton_->setTag(More);
    moreButton_->addTarget(this, [this](ui::Control* sender) { clickAction(sender); },
                           ui::ControlEvent::TouchUpInside);
    _scrollView->addSubview(moreButton_);
    _scrollView->setContentSize(ui::Size{w, kFoldedHeight});
    view()->addSubview(_scrollView);
}

void AlarmBroadcastDetailController::viewWillAppear(bool animated) {
    view();
    // The bar lays the item's title and back button out anew.
    if (auto* nav = navigationController()) nav->navigationBar().setNeedsLayout();
}

// row counts from 1 and must lie in 1 to 18: row 7 reads kRows[6].
void AlarmBroadcastDetailController::addRow(int row, double y, double width) {
    const Row& r = kRows[static_cast<std::size_t>(row - 1)];
    auto label = std::make_shared<ui::Label>(ui::Rect(10, y, width, 20));
    label->setTextColor(ui::Color::blackColor());
    label->setFont(ui::Font::systemFontOfSize(15));
    label->setText(std::string(r.caption) + "  " + ServerReply::text(detailDictionary_, r.key));
    _scrollView->addSubview(label);
    // Only the rows below the more button are kept for hiding; the first five stay on the page.
    if (row > 5) moreRows_.push_back(label);
    if (r.button) {
        auto button = std::make_shared<CCButton>(ui::Rect(view()->bounds().width() - 55, y, 50, 20),
                                                 CCButton::Orange, r.button);
        button->setTag(r.tag);
        button->addTarget(this, [this](ui::Control* sender) { clickAction(sender); },
                          ui::ControlEvent::TouchUpInside);
        // Added after its label, so it lies on top: from row 6 on the label is as wide as the page
        // and runs under the button.
        _scrollView->addSubview(button);
        if (row > 5) moreRows_.push_back(button);
    }
}

// Places row 6 at y = 205 and row 18 at 205 + 25 * 12 = 505. It must run only once, as each call
// adds a new set of views.
void AlarmBroadcastDetailController::addMoreView() {
    const double w = view()->bounds().width();
    for (int row = 6; row <= 18; ++row) addRow(row, kFoldedHeight + 25 * (row - 6), w);
}

void AlarmBroadcastDetailController::clickAction(ui::View* sender) {
    if (!sender) return;
    const double w = view()->bounds().width();
    switch (sender->tag()) {
        case Back:
            // Back closes the plan text first and leaves the screen only when none is open, so
            // from the plan it takes two presses.
            if (yuanView_) {
                yuanView_->removeFromSuperview();
                yuanView_.reset();
                _scrollView->setHidden(false);
            } else if (auto* nav = navigationController()) {
                nav->popViewController(false);
            }
            break;
        case More:
            expanded_ = !expanded_;
            if (expanded_) {
                // Down to the view's foot, which it follows.
                _scrollView->setFrame(ui::Rect(0, 0, w, view()->bounds().height()));
                _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
                // The rows are made at the first opening only; later ones find moreRows_ filled
                // and just show them again.
                if (moreRows_.empty()) addMoreView();
                _scrollView->setContentSize(ui::Size{w, kExpandedHeight});
            } else {
                _scrollView->setFrame(ui::Rect(0, 0, w, kFoldedHeight));
                // Without this the folded view would go on following the height of the screen's
                // view and lose its 205 points.
                _scrollView->setAutoresizingMask(ui::View::AutoresizeNone);
                _scrollView->setContentSize(ui::Size{w, kFoldedHeight});
            }
            for (const auto& v : moreRows_) v->setHidden(!expanded_);
            break;
        case Route:
            goLocation();
            break;
        case Plan: {
            // The hidden page takes its buttons with it, so no second plan view can be opened
            // before Back removes this one.
            _scrollView->setHidden(true);
            yuanView_ = std::make_shared<ui::WebView>(ui::Rect(0, 0, w, view()->bounds().height() - 6));
            yuanView_->setAutoresizingMask(ui::View::FlexibleHeight);
            yuanView_->setBackgroundColor(ui::Color::whiteColor());
            yuanView_->loadHTMLString(ServerReply::text(detailDictionary_, "Text"));
            view()->addSubview(yuanView_);
            break;
        }
        case CallContact:
            callTel(ServerReply::text(detailDictionary_, "Contacttime"));
            break;
        case CallBroadcaster:
            callTel(ServerReply::text(detailDictionary_, "Broadcasttelno"));
            break;
        case CallAuthority:
            callTel(ServerReply::text(detailDictionary_, "Unittelno"));
            break;
        case BuildingPlan:
            // Null keys make openPlan skip setFlatX and setFlatY, so this plan opens with its
            // address alone.
            openPlan(ServerReply::text(detailDictionary_, "Planeurl"), nullptr, nullptr);
            break;
        case FirePlan:
            openPlan(ServerReply::text(detailDictionary_, "narrowpic_path"), "PlaneX", "PlaneY");
            break;
        default:
            break;
    }
}

// xKey and yKey are names of record fields, not coordinates, and a null one is skipped. The
// controller is made anew at each call and replaces the one the member held before.
void AlarmBroadcastDetailController::openPlan(const std::string& url, const char* xKey, const char* yKey) {
    localLocationController_ = std::make_shared<CommonLocalLocaionController>();
    localLocationController_->setUrl(url);
    if (xKey) localLocationController_->setFlatX(ServerReply::text(detailDictionary_, xKey));
    if (yKey) localLocationController_->setFlatY(ServerReply::text(detailDictionary_, yKey));
    if (auto* nav = navigationController()) nav->pushViewController(localLocationController_, true);
}

void AlarmBroadcastDetailController::goLocation() {
    auto route = std::make_shared<RouteSearchViewController>();
    route->setLatitude(ServerReply::number(detailDictionary_, "fLatitude"));
    route->setLongitude(ServerReply::number(detailDictionary_, "fLongitude"));
    if (auto* nav = navigationController()) nav->pushViewController(route, false);
}

// Keeps digits and "+" in their order and drops the rest: "(012) 34-56" becomes "0123456", and a
// text with neither gives "".
std::string AlarmBroadcastDetailController::dialable(const std::string& number) {
    std::string out;
    // The cast below matters for UTF-8 text: bytes above 127 may be negative as char, and isdigit
    // must not be given those.
    for (char c : number)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '+') out += c;
    return out;
}

void AlarmBroadcastDetailController::callTel(const std::string& number) {
    std::string digits = dialable(number);
    // An empty result opens nothing, so the call button has no effect when the record holds no
    // number.
    if (!digits.empty()) ui::Application::shared().openURL("telprompt://" + digits);
}
