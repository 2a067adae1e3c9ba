#pragma once
#include "ui/Label.h"

namespace ui {

// A one-line label whose text, when wider than the label, scrolls right to
// left, one pass every `scrollDuration` seconds of the run loop's clock, and
// fades out over `fadeLength` points at both edges. A text that fits stands
// still, drawn as a plain label.
class MarqueeLabel : public Label {
public:
    explicit MarqueeLabel(const Rect& frame = {}, double scrollDuration = 8.0, double fadeLength = 0);

    double scrollDuration() const { return duration_; }
    void setScrollDuration(double seconds);
    double fadeLength() const { return fade_; }
    void setFadeLength(double points);

    // A new text starts its pass again from the left.
    void setText(const std::string& text) override;
    // Starts the pass again at the clock's present time.
    void restartLabel();

    // Whether the text is wider than the label (then it moves).
    bool isScrolling() const;
    // The text's horizontal shift now: 0 at the start of a pass, going
    // negative; always 0 for a text that fits.
    double scrollOffset() const;
    // The width of one pass: the text and the gap before it comes round again.
    double passLength() const;

    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    double textWidth() const;
    double duration_;
    double fade_;
    double start_ = 0;
};

}  // namespace ui
