#pragma once
#include "ui/View.h"

// A plain view kept in the kit; no screen makes one.
class CCCheckBox : public ui::View {
public:
    explicit CCCheckBox(const ui::Rect& frame = {}) : ui::View(frame) {}
};
