/*
 * Draws a framed text field whose text area is the bounds less a padding on both sides, the same
 * whether or not the text is being edited.
 */
#include "controls/TextField.h"

#include "ui/Image.h"

TextField::TextField(const ui::Rect& frame) : ui::TextField(frame) {
    // Without the picture the field simply gets no background.
    if (auto bg = ui::Image::imageNamed("textfield_bg_gray"))
        setBackground(bg->resizableImageWithCapInsets({3, 10, 5, 15}, ui::ImageResizingMode::Stretch));
    setFont(ui::Font::systemFontOfSize(15));
    setContentVerticalAlignment(VerticalAlignment::Center);
}

ui::Rect TextField::textRectForBounds(const ui::Rect& bounds) const {
    // Zero stands for 5, so a field 100 wide with no padding set has its text at x 5, 90 wide.
    double x = _paddingX == 0 ? 5 : _paddingX;
    double y = _paddingY;
    return ui::Rect(bounds.x() + x, bounds.y() + y, bounds.width() - 2 * x, bounds.height() - 2 * y);
}

ui::Rect TextField::editingRectForBounds(const ui::Rect& bounds) const { return textRectForBounds(bounds); }

void TextField::setPaddingX(double padding) {
    _paddingX = padding;
    setNeedsDisplay();
}

void TextField::setPaddingY(double padding) {
    _paddingY = padding;
    setNeedsDisplay();
}
