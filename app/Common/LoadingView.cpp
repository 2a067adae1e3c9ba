/*
 * Lays out a spinner above a line of text on a dark, half-transparent rounded box. The positions
 * are worked out once from the frame given to the constructor; beginLoad() and endLoad() only
 * start and stop the spinner and do not show or hide the box.
 */
#include "Common/LoadingView.h"

#include "ui/ActivityIndicatorView.h"
#include "ui/GraphicsContext.h"
#include "ui/Label.h"

LoadingView::LoadingView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clearColor());
    double w = frame.size.width, h = frame.size.height;
    activityView_ = std::make_shared<ui::ActivityIndicatorView>(ui::Rect((w - 32) / 2, (h - 32) / 2 - 10, 32, 32));
    addSubview(activityView_);
    message_ = std::make_shared<ui::Label>(ui::Rect(0, h - 50, w, 50));
    message_->setBackgroundColor(ui::Color::clearColor());
    message_->setFont(ui::Font::systemFontOfSize(14));
    message_->setTextAlignment(ui::TextAlignment::Center);
    message_->setTextColor(ui::Color::whiteColor());
    message_->setText("正在登录，请稍后...");
    addSubview(message_);
}

void LoadingView::beginLoad() { activityView_->startAnimating(); }
void LoadingView::endLoad() { activityView_->stopAnimating(); }

void LoadingView::drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    ui::Rect b = bounds();
    ctx.setFillColor(ui::Color(0, 0, 0, 0.65));
    // The corner radius follows the size: a box of 200 by 120 gets 16.
    ctx.fillRoundedRect(b, (b.size.width + b.size.height) * 0.05);
}
