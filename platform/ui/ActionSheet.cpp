/*
 * Covers the whole window with a dimming view and stacks a title box and buttons up from its
 * bottom edge. The titles sit in one list, and their places in it are the indexes the delegate
 * receives. showInView turns that list into button views, and a tap runs through buttonTapped to
 * the delegate and then to the dismissal. sheetHeight, layoutSubviews and drawRect each measure
 * the title with the same font and width, so a change to the spacing has to be made in all three.
 */
#include "ui/ActionSheet.h"

#include "ui/Button.h"
#include "ui/GraphicsContext.h"
#include "ui/TextLayout.h"
#include "ui/Window.h"

namespace ui {

namespace {
constexpr double kSheetButton = 44, kGap = 8, kMargin = 8;
const Font kSheetTitleFont = Font::systemFontOfSize(13);
}  // namespace

// The order of the pushes is a rule: the destructive index is taken as 0 and the cancel index as
// the last one, from the two flags alone. "Delete", {"Copy", "Move"} and "Cancel" get 0, 1, 2 and
// 3. An empty title adds no button.
ActionSheet::ActionSheet(std::string title, ActionSheetDelegate* delegate, std::string cancel,
                         std::string destructive, std::vector<std::string> others)
    : title_(std::move(title)), delegate_(delegate) {
    if (!destructive.empty()) {
        buttons_.push_back(std::move(destructive));
        hasDestructive_ = true;
    }
    for (auto& o : others) buttons_.push_back(std::move(o));
    if (!cancel.empty()) {
        buttons_.push_back(std::move(cancel));
        hasCancel_ = true;
    }
    setBackgroundColor(Color(0, 0, 0, 0.4));
}

int ActionSheet::addButtonWithTitle(const std::string& title) {
    if (hasCancel_) {
        // With three buttons, the last being cancel, the new title lands at index 2 and the count
        // becomes 4, so 4 - 2 = 2 is returned. The cancel button moves to 3.
        buttons_.insert(buttons_.end() - 1, title);
        return numberOfButtons() - 2;
    }
    buttons_.push_back(title);
    return numberOfButtons() - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int i) const {
    return i >= 0 && i < numberOfButtons() ? buttons_[i] : std::string();
}

void ActionSheet::showInView(View* view) {
    Window* w = view ? view->window() : nullptr;
    if (!w) w = Window::keyWindow();
    if (!w) return;
    // The sheet rises where the keyboard lies: the editing under it ends first.
    if (auto* r = Responder::firstResponder()) r->resignFirstResponder();
    setFrame(w->bounds());
    buttonViews_.clear();
    // Walks a copy, since removing a view changes the list of subviews.
    for (auto& s : std::vector<std::shared_ptr<View>>(subviews())) s->removeFromSuperview();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto b = std::make_shared<Button>();
        b->setTitle(buttons_[i]);
        b->setBackgroundColor(Color(0.98, 0.98, 0.98, 1));
        b->layer().setCornerRadius(8);
        b->setTitleColor(i == destructiveButtonIndex() ? Color(1, 0.23, 0.19, 1) : Color(0, 0.48, 1, 1));
        b->titleLabel().setFont(i == cancelButtonIndex() ? Font::boldSystemFontOfSize(19) : Font::systemFontOfSize(19));
        b->setTag(i);
        // The sheet owns the button and the button owns this handler, so a strong pointer here
        // would form a cycle that keeps the sheet alive for good.
        std::weak_ptr<View> weak = weak_from_this();
        b->addTarget(this, [weak, i](Control*) {
            if (auto s = weak.lock()) static_cast<ActionSheet*>(s.get())->buttonTapped(i);
        }, ControlEvent::TouchUpInside);
        addSubview(b);
        buttonViews_.push_back(b);
    }
    // The window takes shared ownership, so the sheet must already be held by a shared_ptr.
    w->addSubview(sharedFromThis());
    setNeedsLayout();
    layoutIfNeeded();
}

void ActionSheet::buttonTapped(int index) {
    // Holds the sheet until the method returns, as the delegate may drop the last other reference
    // to it.
    auto keep = sharedFromThis();
    if (delegate_) delegate_->clickedButtonAtIndex(this, index);
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool) {
    // A delegate may dismiss the sheet from its clicked call. The dismissal in buttonTapped then
    // stops here, and the will and did calls are not sent twice.
    if (!isVisible()) return;
    auto keep = sharedFromThis();
    if (delegate_) delegate_->willDismissWithButtonIndex(this, index);
    removeFromSuperview();
    // delegate_ is tested anew before each call because an earlier call may have cleared it.
    if (delegate_) delegate_->didDismissWithButtonIndex(this, index);
}

double ActionSheet::sheetHeight() const {
    double h = kMargin;
    // Three gaps go with the title: two are the padding inside its box, the third parts the box
    // from the first button.
    if (!title_.empty()) h += TextLayout::measure(title_, kSheetTitleFont, bounds().width() - 4 * kMargin, 0).height + 3 * kGap;
    // Three buttons with a cancel button and no title need 8 + 3 * 52 + 8 = 172.
    h += numberOfButtons() * (kSheetButton + kGap);
    if (hasCancel_) h += kGap;
    return h;
}

void ActionSheet::layoutSubviews() {
    Rect b = bounds();
    // In a window 480 high, that sheet of 172 starts its buttons at 316 and 368. The extra gap
    // puts cancel at 428, and it ends at 472, one margin above the edge.
    double y = b.maxY() - sheetHeight() + kMargin;
    if (!title_.empty()) y += TextLayout::measure(title_, kSheetTitleFont, b.width() - 4 * kMargin, 0).height + 3 * kGap;
    for (int i = 0; i < static_cast<int>(buttonViews_.size()); ++i) {
        if (i == cancelButtonIndex()) y += kGap;
        buttonViews_[i]->setFrame(Rect(kMargin, y, b.width() - 2 * kMargin, kSheetButton));
        y += kSheetButton + kGap;
    }
}

void ActionSheet::drawRect(GraphicsContext& ctx, const Rect&) {
    if (title_.empty()) return;
    Rect b = bounds();
    double top = b.maxY() - sheetHeight() + kMargin;
    // The text is inset by two margins on each side, one outside the box and one inside it, hence
    // the four margins taken from the width.
    double h = TextLayout::measure(title_, kSheetTitleFont, b.width() - 4 * kMargin, 0).height;
    ctx.setFillColor(Color(0.98, 0.98, 0.98, 1));
    ctx.fillRoundedRect(Rect(kMargin, top, b.width() - 2 * kMargin, h + 2 * kGap), 8);
    ctx.setFillColor(Color(0.45, 0.45, 0.45, 1));
    ctx.drawText(title_, Rect(2 * kMargin, top + kGap, b.width() - 4 * kMargin, h), kSheetTitleFont, TextAlignment::Center);
}

}  // namespace ui
