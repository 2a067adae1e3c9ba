/*
 * Shows one unit application as fourteen caption and value lines with picture buttons, and lets an
 * officer approve or refuse it while it is pending. The constructor keeps the application in
 * _mDict and build() draws the whole content from it; later changes are written to _mDict first
 * and drawn by calling build() again. A tap goes through clickAction(), which opens a screen or
 * sends the decision, and the answer comes back in decided(). When that outcome is unknown,
 * readRecords() fetches the list, and listed() merges the matching row into _mDict and rebuilds.
 */
#include "units/ApplicationRecordDetailView.h"

#include <algorithm>
#include <cmath>

#include "controls/CCUITool.h"
#include "Common/BNetworkHelper.h"
#include "Common/NetworkHelper.h"
#include "Common/SettleTexts.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/CommonScanPicController.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/TextLayout.h"
#include "ui/ViewController.h"
#include "units/ApplicationRecordView.h"
#include "units/NetworkUnitDetailController.h"

// build() walks this list and keys() with one index, so both must keep the same length and order:
// index 3 pairs "所在社区：" with "shequ".
const std::vector<std::string>& ApplicationRecordDetailView::captions() {
    static const std::vector<std::string> c{"申请编号：", "所在区县：", "所在街道：", "所在社区：", "单位名称：",
                                            "建筑物名称：", "单位地址：", "单位类型：", "联系人：",  "联系电话：",
                                            "备注说明：",   "申请人：",   "申请时间：", "申请状态："};
    return c;
}

const std::vector<std::string>& ApplicationRecordDetailView::keys() {
    static const std::vector<std::string> k{"applyno",     "quxian",   "jiedao",  "shequ",    "unitname",
                                            "sitename",    "unitaddress", "unittype", "unitcontact", "touchno",
                                            "beizhu",      "applypeople", "applytime", "applyfettle"};
    return k;
}

// Anything but a JSON object becomes an empty object, because decided() and listed() write to
// _mDict by key and that throws on an array or a string.
ApplicationRecordDetailView::ApplicationRecordDetailView(const ui::Rect& frame, const nlohmann::json& dict)
    : ui::View(frame), _mDict(dict.is_object() ? dict : nlohmann::json::object()) {
    setBackgroundColor(ui::Color::whiteColor());
    build();
}

// Both completions hold a bare this beside their weak pointer, so requests still under way are
// cancelled as the view goes.
ApplicationRecordDetailView::~ApplicationRecordDetailView() {
    if (_networkHelper) _networkHelper->cancel();
    if (recordsHelper_) recordsHelper_->cancel();
}

void ApplicationRecordDetailView::build() {
    // Built again with what the server lists: the old content goes.
    if (_scrollView) _scrollView->removeFromSuperview();
    // Emptied with the old scroll view, so button() cannot find a button that is no longer shown.
    buttons_.clear();
    const double w = frame().width();
    _scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, frame().height()));
    _scrollView->setAutoresizingMask(ui::View::FlexibleHeight);
    addSubview(_scrollView);
    // An application with an id changes an existing unit; without one it adds a unit, and there is
    // no old record to open.
    const bool change = !ServerReply::text(_mDict, "id").empty();
    title_ = std::make_shared<CCLabel>(ui::Rect(0, 0, w, 30), 1);
    title_->setText(change ? "  修改申请" : "  新增申请");
    title_->setFont(CCUITool::getDefaultFont(16));
    title_->setVerticalAlignment(CCLabel::Middle);
    title_->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    _scrollView->addSubview(title_);
    auto add = [&](const ui::Rect& frame, int style, const std::string& text, int tag) {
        auto b = std::make_shared<CCButton>(frame, style, text);
        b->setTag(tag);
        b->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
        _scrollView->addSubview(b);
        buttons_.push_back(b);
    };
    // On a width of 320 the three buttons start at 155, 210 and 265, each 50 wide with 5 points
    // between; without an id the leftmost is left out and the others stay put.
    if (change) add(ui::Rect(w - 165, 3, 50, 24), CCButton::Blue, "旧信息", OldInfo);
    add(ui::Rect(w - 110, 3, 50, 24), CCButton::Blue, "总平图", SitePlan);
    add(ui::Rect(w - 55, 3, 50, 24), CCButton::Orange, "外观图", Appearance);

    // Lines 30 points apart where the screen has room; closer where it has
    // not, so that the last line shows whole on the first screen.
    const double lineHeight = std::ceil(ui::TextLayout::measure(captions()[0], CCUITool::getDefaultFont(14), 0, 1).height);
    const double lines = static_cast<double>(keys().size());
    // Fourteen lines have thirteen steps between them. With a height of 416 and a line height of
    // 17, (416 - 40 - 17 - 5) / 13 is 27.2, so the step is 27; a height of 480 gives 32, held to
    // 30.
    const double step = std::min(30.0, std::floor((frame().height() - 40 - lineHeight - 5) / (lines - 1)));
    double y = 40;
    for (std::size_t i = 0; i < keys().size(); ++i, y += step) {
        // The caption starts with no size and its frame is read only after the text is set, so the
        // value begins where the caption ends and takes the rest of the width less 5 points.
        auto caption = std::make_shared<CCLabel>(ui::Rect(5, y, 0, 0), 0);
        caption->setText(captions()[i]);
        _scrollView->addSubview(caption);
        double x = caption->frame().maxX();
        auto value = std::make_shared<CCLabel>(ui::Rect(x, y, w - x - 5, caption->frame().height()), 1);
        value->setText(ServerReply::text(_mDict, keys()[i]));
        _scrollView->addSubview(value);
    }
    // The loop leaves y one step past the last line: with a step of 30 it ends at 460 and the last
    // line's top is 430.
    double bottom = y - step + lineHeight;
    auto user = StaticModel::getUserModel();
    // The status is compared as text, so writing kStatusUnknown to _mDict and rebuilding is enough
    // to take both decision buttons away.
    if (user && user->UserType() == "中网格员" && ServerReply::text(_mDict, "applyfettle") == "待处理") {
        add(ui::Rect(w - 135, y, 60, 25), CCButton::Blue, "通过", Pass);
        add(ui::Rect(w - 70, y, 60, 25), CCButton::Orange, "未通过", Refuse);
        bottom = y + 25;
    }
    _scrollView->setContentSize({w, bottom + 10});
}

// The pointer is for use at once: the next build() drops the buttons made before it.
CCButton* ApplicationRecordDetailView::button(int tag) const {
    for (const auto& b : buttons_)
        if (b->tag() == tag) return b.get();
    return nullptr;
}

void ApplicationRecordDetailView::push(const std::shared_ptr<ui::ViewController>& screen) {
    // The detail host's own view: its navigation takes the screen.
    ui::ViewController* host = viewController();
    if (auto* nav = host ? host->navigationController() : nullptr) nav->pushViewController(screen, true);
}

void ApplicationRecordDetailView::clickAction(ui::View* sender) {
    if (!sender) return;
    switch (sender->tag()) {
        case OldInfo: {
            auto record = std::make_shared<NetworkUnitDetailController>();
            record->setId(ServerReply::text(_mDict, "id"));
            push(record);
            return;
        }
        case SitePlan: {
            std::string url = ServerReply::text(_mDict, "pmturl");
            if (url.empty()) {
                ScreenSession::toast("暂无总平图");
                return;
            }
            auto viewer = std::make_shared<CommonScanPicController>();
            viewer->setUrl(url);
            viewer->setTitleLabel("总平图详情");
            push(viewer);
            return;
        }
        case Appearance: {
            auto urls = ServerReply::split(_mDict, "imgurl");
            if (urls.empty()) {
                ScreenSession::toast("暂无外观图");
                return;
            }
            auto viewer = std::make_shared<CommonScanPicController>();
            // A single picture goes in through setUrl, several through setUrls; the empty case has
            // already returned.
            if (urls.size() == 1)
                viewer->setUrl(urls[0]);
            else
                viewer->setUrls(urls);
            viewer->setTitleLabel("外观图详情");
            push(viewer);
            return;
        }
        case Pass:
        case Refuse: {
            // The wait started here is ended by decided(), before it looks at the outcome.
            ScreenSession::startLoginWait();
            if (_networkHelper) _networkHelper->cancel();
            _networkHelper = NetworkHelper::create();
            std::string format = StaticModel::returnPlistUrl("url_MyArea_application_record_detail").value_or("");
            // shared_from_this() needs the view to be owned by a shared_ptr already, which holds
            // for a tap but not inside the constructor.
            std::weak_ptr<ui::View> weak = shared_from_this();
            // The arguments fill the format in order: "0" for a pass or "1" for a refusal, the
            // account, then the application's number, id and site id.
            _networkHelper->changeWithUrl(
                ScreenSession::url(format, {sender->tag() == Pass ? "0" : "1", ScreenSession::account(),
                                            ServerReply::text(_mDict, "applyno"), ServerReply::text(_mDict, "id"),
                                            ServerReply::text(_mDict, "siteid")}),
                [weak, this](const SendOutcome& outcome) {
                    if (weak.lock()) decided(outcome);
                });
            return;
        }
        default:
            return;
    }
}

std::string ApplicationRecordDetailView::outcomeUnknown(bool answered) {
    return std::string(answered ? SettleTexts::kUnreadableAnswer : SettleTexts::kNoAnswer) +
           "，\n审核结果未知，\n请在申请记录中查看";
}

void ApplicationRecordDetailView::decided(const SendOutcome& outcome) {
    ScreenSession::stopLoginWait();
    if (outcome.unknown()) {
        // The server may have decided: no button stays live on the state
        // before; the records say what it holds now.
        ScreenSession::toast(outcomeUnknown(outcome.answered));
        os::NotificationCenter::defaultCenter().postNotification(ApplicationRecordView::kReloadNotification);
        // Set before build(), which would otherwise draw the decision buttons again from the old
        // "待处理".
        _mDict["applyfettle"] = kStatusUnknown;
        build();
        readRecords();
        return;
    }
    // A refusal leaves the view as it is, buttons included, so the user can try again; an empty
    // refusal text gets a general message.
    if (outcome.refused()) {
        ScreenSession::toast(outcome.refusal.empty() ? std::string("连接接服务器故障") : outcome.refusal);
        return;
    }
    ScreenSession::toast("提交成功");
    os::NotificationCenter::defaultCenter().postNotification(ApplicationRecordView::kReloadNotification);
    ui::ViewController* host = viewController();
    if (auto* nav = host ? host->navigationController() : nullptr) nav->popViewController(true);
}

void ApplicationRecordDetailView::readRecords() {
    if (recordsHelper_) recordsHelper_->cancel();
    recordsHelper_ = BNetworkHelper::create();
    recordsHelper_->setReplyLimits(ReplyEnvelope::kWholeList);
    std::weak_ptr<ui::View> weak = shared_from_this();
    // Asks for the same list as ApplicationRecordView does, since the status is looked up among
    // the account's applications. A failed request reaches listed() as nullopt.
    recordsHelper_->getWithUrl(ScreenSession::url("port/requestschanged/%@", {ScreenSession::account()}), {},
                               kRecordsTimeout,
                               [weak, this](const std::optional<std::string>& data, bool ok, const std::string&) {
                                   if (!weak.lock()) return;
                                   listed(ok ? ServerReply::rows(data) : std::nullopt);
                               });
}

void ApplicationRecordDetailView::listed(const std::optional<nlohmann::json>& rows) {
    // The helper must outlive its own completion: let it go afterwards.
    os::RunLoop::main().post([helper = recordsHelper_] {});
    // Reset only after the post above has copied the pointer; that copy then keeps the helper
    // until the run loop has run the empty task.
    recordsHelper_.reset();
    const std::string no = ServerReply::text(_mDict, "applyno");
    // Without an application number no row can be matched, so this ends like an unread list.
    if (rows && !no.empty()) {
        for (const auto& row : *rows) {
            // Rows are matched by application number, and the first match wins.
            if (!row.is_object() || ServerReply::text(row, "applyno") != no) continue;
            // As the server lists it: decided, or still waiting (its buttons back).
            for (const auto& [key, value] : row.items()) _mDict[key] = value;
            build();
            return;
        }
    }
    // Not listed, or the list unread: the state stays unknown, no button live.
    ScreenSession::toast(kRecordsUnread);
}
