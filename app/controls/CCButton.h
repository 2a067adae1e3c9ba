#pragma once
#include <string>

#include "ui/Button.h"

// The push button with the app's coloured backgrounds: style 0 blue,
// 1 orange, 2 the return picture; any style shows "gray" when disabled.
// The backgrounds stretch, so the button may have any size.
class CCButton : public ui::Button {
public:
    enum Style { Blue = 0, Orange = 1, Return = 2 };
    // Cap insets of every background image.
    static constexpr ui::EdgeInsets kCapInsets{10, 10, 15, 15};

    CCButton(const ui::Rect& frame, int style, const std::string& title);
};
