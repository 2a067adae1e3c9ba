/*
 * Lays out a bar from two navigation items: the top one gives the title and side items, the one
 * below it names the back button. Each layout takes out the views placed by the last one and
 * places them afresh, keeping a list of them so that subviews added by others are left alone. New
 * items are laid out at once, while a change of title style waits for the next layout. Items are
 * held by plain pointers and must outlive their use here.
 */
#include "ui/NavigationBar.h"

#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/GraphicsContext.h"
#include "ui/Label.h"
#include "ui/NavigationItem.h"

namespace ui {

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    backButton_ = std::make_shared<Button>();
    backButton_->setTitleColor(Color::whiteColor());
    backButton_->titleLabel().setFont(Font::systemFontOfSize(15));
    backButton_->addTarget(this, [this](Control*) {
        if (onBack_) onBack_();
    }, ControlEvent::TouchUpInside);
}

void NavigationBar::setTitleTextAttributes(const Font& font, const Color& color) {
    titleFont_ = font;
    titleColor_ = color;
    setNeedsLayout();
}

void NavigationBar::setItems(NavigationItem* top, NavigationItem* back, std::function<void()> onBack) {
    top_ = top;
    back_ = back;
    onBack_ = std::move(onBack);
    setNeedsLayout();
    // Frames and titles are already up to date when the call returns.
    layoutIfNeeded();
}

void NavigationBar::removeManaged() {
    for (auto& v : managed_)
        if (v->superview() == this) v->removeFromSuperview();
    managed_.clear();
}

void NavigationBar::layoutSubviews() {
    removeManaged();
    if (!top_) return;
    double w = bounds().width(), h = bounds().height();
    auto add = [&](std::shared_ptr<View> v) {
        // The index grows with the list, so the bar's own views take places 0, 1, 2 at the bottom
        // and subviews added by screens stay above them.
        insertSubview(v, managed_.size());
        managed_.push_back(std::move(v));
    };
    double leftEdge = 5, rightEdge = w - 5;
    if (auto item = top_->leftBarButtonItem()) {
        auto v = item->view();
        Rect f = v->frame();
        v->setFrame(Rect(5, (h - f.height()) / 2, f.width(), f.height()));
        leftEdge = v->frame().maxX() + 5;
        add(v);
    } else if (back_ && !top_->hidesBackButton()) {
        std::string t = back_->backBarButtonItem() ? back_->backBarButtonItem()->title() : back_->title();
        // The size counts bytes, not characters: at three bytes each in UTF-8, six Chinese
        // characters (18) still fit and seven (21) give the general title.
        if (t.empty() || t.size() > 18) t = "返回";
        backButton_->setTitle("‹ " + t);
        Size s = backButton_->sizeThatFits({});
        // A long title can take a third of the bar at most.
        backButton_->setFrame(Rect(5, (h - 30) / 2, std::min(s.width + 8, w / 3), 30));
        leftEdge = backButton_->frame().maxX() + 5;
        add(backButton_);
    }
    if (auto item = top_->rightBarButtonItem()) {
        auto v = item->view();
        Rect f = v->frame();
        v->setFrame(Rect(w - 5 - f.width(), (h - f.height()) / 2, f.width(), f.height()));
        rightEdge = v->frame().x() - 5;
        add(v);
    }
    if (auto tv = top_->titleView()) {
        // A title view keeps its own size and is centred without regard to the side items.
        Rect f = tv->frame();
        tv->setFrame(Rect((w - f.width()) / 2, (h - f.height()) / 2, f.width(), f.height()));
        add(tv);
    } else if (!top_->title().empty()) {
        // The wider side is kept free on both sides, so the title stays centred in the bar: with a
        // width of 320, a left edge of 75 and a right edge of 270, side is max(75, 50) = 75 and
        // the title gets 170.
        double side = std::max(leftEdge, w - rightEdge);
        titleLabel_->setFont(titleFont_);
        titleLabel_->setTextColor(titleColor_);
        titleLabel_->setText(top_->title());
        titleLabel_->setFrame(Rect(side, 0, std::max(0.0, w - 2 * side), h));
        add(titleLabel_);
    }
}

void NavigationBar::drawRect(GraphicsContext& ctx, const Rect&) {
    if (background_) {
        ctx.drawImage(*background_, bounds());
    } else {
        ctx.setFillColor(barTint_);
        ctx.fillRect(bounds());
        ctx.setStrokeColor(Color(0, 0, 0, 0.25));
        ctx.setLineWidth(0.5);
        // Half a point wide and centred a quarter point above the bottom edge, the line lies
        // wholly inside the bar.
        ctx.strokeLine({0, bounds().height() - 0.25}, {bounds().width(), bounds().height() - 0.25});
    }
}

}  // namespace ui
