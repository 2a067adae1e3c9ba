/*
 * Declares a spinner view whose look comes from a style and a colour, and whose visibility follows
 * from two flags, one for running and one for hiding when stopped.
 */
#pragma once
#include "ui/View.h"

namespace ui {

// A spinner. Hidden while stopped unless hidesWhenStopped is off.
class ActivityIndicatorView : public View {
public:
    // WhiteLarge measures 37 a side, the other two 20. The constructor also picks the first colour
    // from the style.
    enum class Style { WhiteLarge, White, Gray };

    explicit ActivityIndicatorView(Style style = Style::White);
    explicit ActivityIndicatorView(const Rect& frame, Style style = Style::White);

    Style style() const { return style_; }
    // Changes what sizeThatFits answers; the colour and the frame stay as they were.
    void setStyle(Style s) { style_ = s; }
    Color color() const { return color_; }
    void setColor(const Color& c) { color_ = c; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    Style style_;
    Color color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace ui
