#include "shell/PushStoreNotice.h"

#include "Model/PushOffline.h"
#include "shell/PushViewController.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/NotificationBanner.h"
#include "ui/Window.h"

PushStoreNotice::PushStoreNotice() : ui::View(ui::Rect(0, 0, 320, kHeight)) {
    setAccessibilityIdentifier(kIdentifier);
    setBackgroundColor(ui::Color::fromRGB255(255, 214, 102, 0.95));
    // Says, and takes no touch: a tap goes to the screen under it.
    setUserInteractionEnabled(false);
    label_ = std::make_shared<ui::Label>();
    label_->setFont(ui::Font::systemFontOfSize(12));
    label_->setTextColor(ui::Color::fromRGB255(90, 50, 0));
    label_->setTextAlignment(ui::TextAlignment::Center);
    addSubview(label_);
}

namespace {

// What waits on this device: the alarms, and the read marks and deletes of
// stored ones ("" when neither).
std::string noticeWaiting(std::size_t kept, std::size_t marks, const char* alarmsHeld, const char* marksHeld) {
    std::string text;
    if (kept) text = std::to_string(kept) + alarmsHeld;
    if (marks) text += (text.empty() ? "" : "，") + std::to_string(marks) + marksHeld;
    return text;
}

}  // namespace

std::string PushStoreNotice::shortText(bool blocked, bool full, std::size_t kept, std::size_t marks) {
    if (!blocked && !full) return "";
    std::string text = "推送存储无法保存";
    const std::string waiting = noticeWaiting(kept, marks, "条报警暂存本机", "条已读或删除待存入");
    if (!waiting.empty()) text += "：" + waiting;
    if (full) text += waiting.empty() ? "：报警在服务器等待" : "，其余在服务器等待";
    return text;
}

std::string PushStoreNotice::longText(bool blocked, bool full, std::size_t kept, std::size_t marks) {
    if (!blocked && !full) return "";
    std::string text = blocked ? "推送存储暂时无法保存。" : "推送存储正在写入。";
    const std::string waiting = noticeWaiting(kept, marks, "条报警暂存在本机", "条已读或删除的标记暂存在本机");
    if (!waiting.empty()) text += waiting + "，存储恢复后自动存入。";
    if (full) text += "更多报警在服务器等待，存储有空间后接收。";
    return text;
}

std::string PushStoreNotice::shortText() {
    return shortText(PushOffline::storeBlocked(), PushOffline::keptFull(), PushOffline::keptCount(),
                     PushOffline::keptMarks());
}

std::string PushStoreNotice::longText() {
    return longText(PushOffline::storeBlocked(), PushOffline::keptFull(), PushOffline::keptCount(),
                    PushOffline::keptMarks());
}

PushStoreNotice* PushStoreNotice::shownIn(const ui::Window& window) {
    for (const auto& s : window.subviews())
        if (auto* n = dynamic_cast<PushStoreNotice*>(s.get())) return n;
    return nullptr;
}

namespace {

ui::NavigationController* rootNavigation(const ui::Window& window) {
    return dynamic_cast<ui::NavigationController*>(window.rootViewController().get());
}

}  // namespace

void PushStoreNotice::update(ui::Window& window) { show(window, shortText()); }

void PushStoreNotice::show(ui::Window& window, const std::string& text) {
    PushStoreNotice* shown = shownIn(window);
    if (text.empty()) {
        if (shown) shown->removeFromSuperview();
        // The screens take their room back.
        if (auto* nav = rootNavigation(window)) nav->setContentTopInset(0);
        return;
    }
    if (!shown) {
        auto made = std::shared_ptr<PushStoreNotice>(new PushStoreNotice());
        shown = made.get();
        window.addSubview(made);
    } else if (window.subviews().back().get() != shown && !ui::NotificationBanner::shownIn(window)) {
        window.bringSubviewToFront(shown);
    }
    if (shown->label_->text() != text) shown->label_->setText(text);
    shown->setNeedsLayout();
    shown->layoutIfNeeded();  // in its place, and the screen moved down, at once
}

std::string PushStoreNotice::text() const { return label_->text(); }

void PushStoreNotice::layoutSubviews() {
    if (auto* window = dynamic_cast<ui::Window*>(superview())) {
        // The inbox says it in its own note.
        auto* nav = rootNavigation(*window);
        setHidden(nav && dynamic_cast<PushViewController*>(nav->topViewController()));
        // The screen under it moves down while it shows: it covers no control.
        if (nav) nav->setContentTopInset(isHidden() ? 0 : kHeight);
        // Under the navigation bar shown at the top, as a banner lies.
        const double top = ui::NotificationBanner::topIn(*window) - ui::NotificationBanner::kMargin;
        const ui::Rect frame(0, top, window->bounds().width(), kHeight);
        if (!(this->frame() == frame)) setFrame(frame);
        setNeedsLayout();  // again at the window's next pass: the bar may show or hide
    }
    label_->setFrame(ui::Rect(4, 0, bounds().width() - 8, kHeight));
}
