#include "controls/CCSegmentedControl.h"

#include "controls/CCUITool.h"
#include "ui/GraphicsContext.h"
#include "ui/TextLayout.h"

CCSegmentedControl::CCSegmentedControl(const ui::Rect& frame, const std::vector<std::string>& items)
    : ui::SegmentedControl(frame, items) {
    setTintColor(ui::Color::lightGrayColor());
    CCTextAttributes a = CCUITool::getDefaultTextAttribute(14);
    font_ = a.font;
    titleColor_ = a.color;
    setTitleTextAttributes(a.font, a.color, ui::ControlState::Normal);
    setSelectedSegmentIndex(0);
}

void CCSegmentedControl::drawRect(ui::GraphicsContext& ctx, const ui::Rect&) {
    const ui::Rect b = bounds().insetBy(0.5, 0.5);
    const int n = numberOfSegments();
    const ui::Color edge = ui::Color::fromRGB255(120, 120, 120);
    ctx.setFillColor(tintColor());
    ctx.fillRoundedRect(b, 4);
    const double w = n > 0 ? b.width() / n : 0;
    for (int i = 0; i < n; ++i) {
        const ui::Rect seg(b.x() + i * w, b.y(), w, b.height());
        const bool chosen = i == selectedSegmentIndex();
        if (chosen) {
            ctx.save();
            ctx.clipToRect(seg);
            ctx.setFillColor(ui::Color::whiteColor());
            ctx.fillRoundedRect(b, 4);
            ctx.restore();
        }
        if (i > 0) {
            ctx.setStrokeColor(edge);
            ctx.setLineWidth(1);
            ctx.strokeLine({seg.x(), b.y()}, {seg.x(), b.maxY()});
        }
        const ui::Font f = chosen ? ui::Font(font_.fontName(), font_.pointSize(), true) : font_;
        const std::string title = titleForSegmentAtIndex(i);
        const ui::Size ts = ui::TextLayout::measure(title, f, 0, 1, ui::LineBreakMode::Clip);
        ctx.setFillColor(chosen ? titleColor_ : ui::Color::fromRGB255(70, 70, 70));
        ctx.drawText(title, ui::Rect(seg.x() + 2, seg.midY() - ts.height / 2, seg.width() - 4, ts.height), f,
                     ui::TextAlignment::Center, ui::LineBreakMode::TruncateTail, 1);
    }
    ctx.setStrokeColor(edge);
    ctx.setLineWidth(1);
    ctx.strokeRoundedRect(bounds(), 4);
}
