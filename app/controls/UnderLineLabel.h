#pragma once
#include <memory>
#include <string>

#include "ui/Control.h"
#include "ui/Label.h"

// A label that can underline its text and act as a button (a clear control
// behind the text that tints the label while pressed). No screen makes one.
class UnderLineLabel : public ui::Label {
public:
    explicit UnderLineLabel(const ui::Rect& frame = {});

    ui::Color highlightedColor() const { return _highlightedColor; }
    void setHighlightedColor(const ui::Color& c) { _highlightedColor = c; }
    bool shouldUnderline() const { return _shouldUnderline; }
    // YES also makes the label tappable (setup).
    void setShouldUnderline(bool underline);
    void setup();
    // The control's tag; the action goes to the target on touch-up inside.
    void addTarget(const void* target, ui::Control::Action action, int tag);
    void appendHighlightedColor();
    void removeHighlightedColor();
    // Sets the text (Arial 14, one line up to 200 points, tail truncated),
    // sizes the label to it and centres the label on the point.
    void setText(const std::string& text, ui::Point center);
    using ui::Label::setText;

    ui::Control* actionView() const { return _actionView.get(); }
    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

private:
    std::shared_ptr<ui::Control> _actionView;
    ui::Color _highlightedColor = ui::Color::clearColor();
    bool _shouldUnderline = false;
};
