/*
 * Stacks one article's title, source, time and body from top to bottom, the top of a later view
 * being the bottom of the one above. The record is read once, in viewDidLoad(), so setDictory()
 * has to come before the view loads.
 */
#include "training/AnnouncementDetailController.h"

#include "controls/CCLabel.h"
#include "kit/ServerReply.h"
#include "ui/Font.h"
#include "ui/Screen.h"
#include "ui/WebView.h"

AnnouncementDetailController::AnnouncementDetailController() : ScreenFrameController(TabBar::Hide) {}

void AnnouncementDetailController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    setThemeTitle("详细信息");
    const ui::Rect screen = view()->bounds();
    const double w = screen.width();

    headline_ = std::make_shared<CCLabel>(ui::Rect(5, 0, w - 10, 40), 1);
    headline_->setTextAlignment(ui::TextAlignment::Center);
    headline_->setFont(ui::Font::systemFontOfSize(17));
    headline_->setText(ServerReply::text(dictory_, "Title"));
    view()->addSubview(headline_);

    // The two lines grow to as many lines as their text needs and push the body down.
    source_ = std::make_shared<CCLabel>(ui::Rect(5, headline_->frame().maxY() + 3, w - 10, 0), 0);
    // Font and text go in before the next frame is worked out, because that frame reads this
    // label's grown height.
    source_->setFont(ui::Font::systemFontOfSize(13));
    source_->setText("来源：" + ServerReply::text(dictory_, "Source"));
    view()->addSubview(source_);

    time_ = std::make_shared<CCLabel>(ui::Rect(5, source_->frame().maxY() + 3, w - 10, 0), 0);
    time_->setFont(ui::Font::systemFontOfSize(13));
    time_->setText("时间：" + ServerReply::text(dictory_, "Created"));
    view()->addSubview(time_);

    // The body takes the height left: with the time line ending at 90 on a 480 point view, it
    // starts at 93 and is 387 high.
    _webView = std::make_shared<ui::WebView>(ui::Rect(0, time_->frame().maxY() + 3, w, screen.height() - time_->frame().maxY() - 3));
    _webView->setBackgroundColor(ui::Color::whiteColor());
    // A missing or null body is an empty page.
    _webView->loadHTMLString(ServerReply::text(dictory_, "Text"));
    view()->addSubview(_webView);
}
