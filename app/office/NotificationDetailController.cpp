/*
 * Lays out one notification from its list record and offers the attachment as a link.
 * viewDidLoad() stacks the labels downwards, each placed from the bottom of the one before, and
 * reads the record and the type once, so both must be set earlier. A tap on the link arrives in
 * linkClickAction(), which takes the address from the record again, not from the label, and passes
 * on only http and https addresses.
 */
#include "office/NotificationDetailController.h"

#include <cctype>
#include <cmath>

#include "controls/CCLabel.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/Url.h"
#include "ui/Application.h"
#include "ui/Font.h"
#include "ui/ScrollView.h"
#include "ui/TextLayout.h"

NotificationDetailController::NotificationDetailController() : ScreenFrameController(TabBar::Hide) {
    setThemeTitle("通知详情");
}

std::string NotificationDetailController::attachment() const { return ServerReply::text(_dict, "attachurl"); }

void NotificationDetailController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    const ui::Rect bounds = view()->bounds();
    const double w = bounds.width();
    _scrollView = std::make_shared<ui::ScrollView>(bounds);
    view()->addSubview(_scrollView);

    auto title = std::make_shared<CCLabel>(ui::Rect(0, 10, w, 45), 1);
    title->setFont(ui::Font::systemFontOfSize(18));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setTextColor(ui::Color::redColor());
    title->setText(ServerReply::text(_dict, "title"));
    // A title longer than a line grows the label instead of being cut.
    const double needed = std::ceil(ui::TextLayout::measure(title->text(), title->font(), w, 0,
                                                            ui::LineBreakMode::WordWrap, 0).height) + 10;
    // 45 points is the least height: a measured text of 22 needs 32 and leaves the label alone,
    // one of 66 needs 76 and grows it.
    if (needed > title->frame().height()) title->setFrame(ui::Rect(0, 10, w, needed));
    _scrollView->addSubview(title);

    const bool sent = _notificatyType == 0;
    // The type picks the last two lines: 0 gives the recipients and the bare role names, 1 the
    // sender and the sender's unit.
    const std::string lines[] = {
        "通知内容：" + ServerReply::text(_dict, "content"),
        "通知时间：" + ServerReply::text(_dict, "createdt"),
        sent ? "接  收  人：" + ServerReply::text(_dict, "type") : "通  知  人：" + ServerReply::text(_dict, "realname"),
        _notificatyType == 1 ? "通知单位：" + ServerReply::text(_dict, "mastername") : ServerReply::text(_dict, "rolenames"),
    };
    double y = title->frame().maxY();
    for (const auto& text : lines) {
        auto line = std::make_shared<CCLabel>(ui::Rect(10, y + 10, w - 20, 0), 0);
        line->setText(text);
        _scrollView->addSubview(line);
        // Read only after setText(): the label is made with height 0, and the next one is placed
        // from the frame it has now.
        y = line->frame().maxY();
    }
    auto caption = std::make_shared<CCLabel>(ui::Rect(10, y + 10, w - 20, 0), 0);
    caption->setText("通知附件：");
    _scrollView->addSubview(caption);
    const double linkX = caption->frame().maxX();
    link_ = std::make_shared<CCLabel>(ui::Rect(linkX, y + 10, w - 10 - linkX, 0), 0);
    link_->setDelegate(this);
    std::string address = attachment();
    // The placeholder is set as link text too, which is why linkClickAction() tests the record for
    // an empty address.
    link_->setLinkText(address.empty() ? "无附件" : address);
    if (link_->frame().maxX() > w - 10)  // a long address goes under the caption
        link_->setFrame(ui::Rect(10, caption->frame().maxY() + 5, link_->frame().width(), link_->frame().height()));
    _scrollView->addSubview(link_);
    // The link may sit beside the caption or under it, so the lower of the two ends the content.
    _scrollView->setContentSize({w, std::max(caption->frame().maxY(), link_->frame().maxY()) + 20});
}

void NotificationDetailController::linkClickAction(CCLabel*) {
    std::string address = attachment();
    if (address.empty()) {
        ScreenSession::toast("暂无附件");
        return;
    }
    // Another scheme (file:, tel:, an app's own) would reach beyond a browser.
    if (!isWebAddress(address)) {
        ScreenSession::toast(kNotWebToast);
        return;
    }
    // The system opens it in a browser; nothing is downloaded here.
    ui::Application::shared().openURL(os::Url::escapeAddress(address));
}

bool NotificationDetailController::isWebAddress(const std::string& address) {
    std::string text = os::Url::trimWhitespace(address);
    std::size_t colon = text.find("://");
    if (colon == std::string::npos || colon + 3 == text.size()) return false;
    std::string scheme = text.substr(0, colon);
    // The cast to unsigned char is needed because std::tolower() is undefined for negative values,
    // which bytes of non-ASCII text can be.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}
