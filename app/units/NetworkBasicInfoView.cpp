/*
 * Builds the unit page with empty labels, requests the record and fills the labels when the reply
 * comes. The constructor sets up the layout and the buttons, then calls obtainData; receiveData
 * keeps the first row in mDict_ and shows the buttons that the user's role allows. clickAction
 * opens the next screen from that record, through the controller set from outside. Tags tie it
 * together: a button's tag is both its place in buttons_ plus one and the case that clickAction
 * takes.
 */
#include "units/NetworkBasicInfoView.h"

#include <cstdio>

#include "controls/CCUITool.h"
#include "Common/NetworkHelper.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/CommonLocalLocaionController.h"
#include "controls/RouteSearchViewController.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "supervision/TaskSurperiseController.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"
#include "units/ModifyApplicationController.h"
#include "units/NetworkPlanController.h"
#include "units/NetworkWorkerController.h"

NetworkBasicInfoView::NetworkBasicInfoView(const ui::Rect& frame, std::string id)
    : ui::ScrollView(frame), _strId(std::move(id)) {
    setBackgroundColor(ui::Color::whiteColor());
    const double w = frame.width();
    const double lh = CCUITool::getDefaultHightForLabel();

    auto head = std::make_shared<CCLabel>(ui::Rect(0, 0, w, lh));
    head->setFont(CCUITool::getDefaultFont(16));
    head->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    head->setText("信息浏览：");
    // A label can change its frame when its text is set, so the full-width bar is set again here.
    head->setFrame(ui::Rect(0, 0, w, lh));
    addSubview(head);
    const char* roleTitles[] = {"申请", "检查", "历史"};
    for (int i = 0; i < 3; ++i) {
        // The buttons stand at x 100, 155 and 210 with tags 1 to 3, and stay hidden until a reply
        // has been handled.
        auto b = std::make_shared<CCButton>(ui::Rect(100 + 55 * i, 3, 50, 25), CCButton::Blue, roleTitles[i]);
        b->setTag(i + 1);
        b->setHidden(true);
        buttons_.push_back(b);
        addSubview(b);
    }

    struct Field {
        const char* caption;
        const char* key;
        bool wide;   // the caption needs 110 points
        bool tall;   // one and a half label heights
    };
    static const Field fields[] = {
        {"单位名称：", "Unitname", false, true},        {"单位标签：", "Bianhao", false, false},
        {"所属区域：", "Owndistricts", false, true},    {"所属网格：", "Monitoringcenter", false, false},
        {"联网状态：", "Networkstatus", false, false},  {"单位类型：", "Unittype", false, false},
        {"总建筑面积(㎡)：", "Constructionarea", true, false}, {"电话号码：", "Telno", false, false},
        {"单位地址：", "Unitaddress", false, false},
    };
    // The nine rows take ten label heights, two of them being one and a half high: with lh 20, y
    // ends at 233, the buttons stand at 238 and the content is 263 high.
    double y = 33;
    for (const auto& f : fields) {
        const double capW = f.wide ? 110 : 75, valX = f.wide ? 115 : 80;
        const double h = f.tall ? lh * 1.5 : lh;
        auto caption = std::make_shared<CCLabel>(ui::Rect(5, y, capW, lh));
        caption->setVerticalAlignment(0);
        caption->setText(f.caption);
        addSubview(caption);
        auto value = std::make_shared<CCLabel>(ui::Rect(valX, y, w - valX - 5, h));
        value->setVerticalAlignment(0);
        addSubview(value);
        // Key and label are kept as a pair, so receiveData can fill the values without knowing the
        // layout.
        values_.emplace_back(f.key, value);
        y += h;
    }

    struct Action {
        const char* title;
        int style;
    };
    static const Action actions[] = {{"定位地图", CCButton::Blue}, {"总平图", CCButton::Orange},
                                     {"从业人员", CCButton::Blue}, {"单位预案", CCButton::Blue}};
    // Five gaps of 5 make the 25: a width of 320 gives buttons of 73.75, the first at x 5 and the
    // second at 83.75.
    const double bw = (w - 25) / 4;  // four to a row, 5 points apart
    y += 5;
    for (int i = 0; i < 4; ++i) {
        auto b = std::make_shared<CCButton>(ui::Rect(5 + (bw + 5) * i, y, bw, 25), actions[i].style, actions[i].title);
        // Tags run on from Locate, so this table has to keep the order of the enum: 总平图 is 5,
        // TotalMap. Adding them after the three role buttons keeps button() right.
        b->setTag(Locate + i);
        buttons_.push_back(b);
        addSubview(b);
    }
    for (auto& b : buttons_)
        b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    setContentSize(ui::Size{w, y + 25});

    networkHelper_ = NetworkHelper::create();
    // The delegate is set before the request goes out, so that the reply has somewhere to go.
    networkHelper_->setDelegate(this);
    obtainData();
}

NetworkBasicInfoView::~NetworkBasicInfoView() {
    // Gone before the reply: nothing reaches this view, and the overlay ends.
    if (networkHelper_) networkHelper_->cancel();
    endLoading();
}

CCButton* NetworkBasicInfoView::button(Tag tag) const {
    // A tag of 0 wraps round to a huge index, so the size check turns it into null as well.
    auto i = static_cast<std::size_t>(tag) - 1;
    return i < buttons_.size() ? buttons_[i].get() : nullptr;
}

void NetworkBasicInfoView::endLoading() {
    // loading_ pairs each startBusy with one stopBusy: after a reply the destructor finds it false
    // and leaves an overlay started by another screen alone.
    if (!loading_) return;
    loading_ = false;
    ScreenSession::stopBusy();
}

void NetworkBasicInfoView::obtainData() {
    // Without a template the method leaves before loading_ is set, so no overlay is left waiting
    // for a reply.
    auto format = StaticModel::returnPlistUrl(kUrlKey);
    if (!format) {
        std::printf("unit record: no url template %s\n", kUrlKey);
        ScreenSession::toast("获取数据失败");
        return;
    }
    loading_ = true;
    ScreenSession::startBusy("获取数据中");
    // The number and the account are each one component of the path.
    networkHelper_->obtainDataWithUrl(ScreenSession::url(*format, {_strId, ScreenSession::account()}));
}

void NetworkBasicInfoView::receiveData(const nlohmann::json& data, bool isSuccess, bool, const std::string& message) {
    // Ends the overlay before the result is looked at, so that the early returns below can't leave
    // it up.
    endLoading();
    if (!isSuccess) {
        ScreenSession::toast(message);
        // After a failure the role buttons are still shown, while mDict_ and the labels stay as
        // they were.
        showRoleButtons();
        return;
    }
    auto rows = ServerReply::rowsOf(data);
    if (!rows || rows->empty()) return;  // no record: nothing shown, no buttons
    mDict_ = (*rows)[0];
    unitName_ = ServerReply::text(mDict_, "Unitname");
    for (auto& [key, label] : values_) label->setText(ServerReply::text(mDict_, key));
    showRoleButtons();
}

void NetworkBasicInfoView::showRoleButtons() {
    auto user = StaticModel::getUserModel();
    const std::string role = user ? user->UserType() : std::string();
    // 小网格员 sees all three buttons, 大网格员 and 中网格员 see 检查 and 历史, and another role, or no user, sees
    // 历史 alone.
    const bool small = role == "小网格员";
    button(Application)->setHidden(!small);
    button(Check)->setHidden(!(small || role == "大网格员" || role == "中网格员"));
    button(History)->setHidden(false);
}

void NetworkBasicInfoView::clickAction(ui::View* sender) {
    // Until setController has been called, or while the controller is in no navigation stack, taps
    // do nothing.
    ui::NavigationController* nav = controller_ ? controller_->navigationController() : nullptr;
    if (!sender || !nav) return;
    switch (sender->tag()) {
        case Application: {
            auto screen = std::make_shared<ModifyApplicationController>();
            screen->setMDict(mDict_);
            nav->pushViewController(screen, true);
            break;
        }
        case Check:
        case History: {
            auto screen = std::make_shared<TaskSurperiseController>();
            // The two cases share a screen but not a number: a check goes by the record's "id",
            // the history by the id this view was made with.
            if (sender->tag() == Check) {
                screen->setCreateTaskIfNotExist(true);
                screen->setUnitID(ServerReply::text(mDict_, "id"));
            } else {
                screen->setIsHistory(true);
                screen->setUnitID(_strId);
            }
            nav->pushViewController(screen, true);
            break;
        }
        case Locate: {
            auto screen = std::make_shared<RouteSearchViewController>();
            screen->setLatitude(ServerReply::number(mDict_, "fLatitude"));
            screen->setLongitude(ServerReply::number(mDict_, "fLongitude"));
            nav->pushViewController(screen, false);
            break;
        }
        case TotalMap: {
            std::string url = ServerReply::text(mDict_, "zongPingPIC");
            if (url.empty()) return;  // no site plan: nothing opens
            auto screen = std::make_shared<CommonLocalLocaionController>();
            screen->setToastStr("总平图详情");
            screen->setUrl(url);
            nav->pushViewController(screen, true);
            break;
        }
        case Worker: {
            auto screen = std::make_shared<NetworkWorkerController>();
            // unitName_ is empty until a reply has brought a record; the plans below depend on it
            // in the same way.
            screen->setUnitName(unitName_);
            nav->pushViewController(screen, true);
            break;
        }
        case Plan: {
            auto screen = std::make_shared<NetworkPlanController>();
            screen->setUnitName(unitName_);
            nav->pushViewController(screen, true);
            break;
        }
        default:
            break;
    }
}
