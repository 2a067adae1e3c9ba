/*
 * Builds a small busy box and keeps one shared instance of it. sharedInstance creates the box on
 * first use from the current screen size and returns the same one until resetShared drops it.
 */
#include "Common/AddLoadView.h"

#include "ui/ActivityIndicatorView.h"
#include "ui/GraphicsContext.h"
#include "ui/Label.h"
#include "ui/Screen.h"

namespace {
std::shared_ptr<AddLoadView>& shared() {
    static std::shared_ptr<AddLoadView> view;
    return view;
}
}  // namespace

const std::shared_ptr<AddLoadView>& AddLoadView::sharedInstance() {
    // A reference, so the assignment below fills the shared slot itself.
    auto& v = shared();
    if (!v) {
        ui::Rect s = ui::Screen::mainBounds();
        // On a 320 by 480 screen the box lands at 85, 200.
        v = std::make_shared<AddLoadView>(
            ui::Rect((s.size.width - 150) / 2, (s.size.height - 80) / 2, 150, 80));
    }
    return v;
}

void AddLoadView::resetShared() { shared().reset(); }

AddLoadView::AddLoadView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clearColor());
    double w = frame.size.width, h = frame.size.height;
    // In a 150 by 80 box the spinner sits at 59, 14, raised by 10 to leave room for the text.
    dialog_ = std::make_shared<ui::ActivityIndicatorView>(ui::Rect((w - 32) / 2, (h - 32) / 2 - 10, 32, 32));
    addSubview(dialog_);
    message_ = std::make_shared<ui::Label>(ui::Rect(0, h - 50, w, 50));
    message_->setBackgroundColor(ui::Color::clearColor());
    message_->setFont(ui::Font::systemFontOfSize(14));
    message_->setTextAlignment(ui::TextAlignment::Center);
    message_->setTextColor(ui::Color::whiteColor());
    addSubview(message_);
}

void AddLoadView::setMsg(const std::string& text) { message_->setText(text); }
void AddLoadView::beginLoad() { dialog_->startAnimating(); }
void AddLoadView::endLoad() { dialog_->stopAnimating(); }

void AddLoadView::drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    ui::Rect b = bounds();
    ctx.setFillColor(ui::Color(0, 0, 0, 0.65));
    // The rounding grows with the box: 11.5 for 150 by 80.
    ctx.fillRoundedRect(b, (b.size.width + b.size.height) * 0.05);
}
