#pragma once
#include "ui/TextField.h"

// The text field of forms and filter panels: the app's grey framed
// background and an inner padding (0 means the default: 5 on the left and
// right, none at the top and bottom).
class TextField : public ui::TextField {
public:
    explicit TextField(const ui::Rect& frame = {});

    ui::Rect textRectForBounds(const ui::Rect& bounds) const override;
    ui::Rect editingRectForBounds(const ui::Rect& bounds) const override;

    double paddingX() const { return _paddingX; }
    void setPaddingX(double padding);
    double paddingY() const { return _paddingY; }
    void setPaddingY(double padding);

private:
    double _paddingX = 0;
    double _paddingY = 0;
};
