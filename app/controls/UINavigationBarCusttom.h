#pragma once

namespace ui {
class NavigationBar;
}

// Every navigation bar of the app is drawn from one picture, "navigationbar_bg".
class UINavigationBarCusttom {
public:
    static constexpr const char* kBackgroundImage = "navigationbar_bg";
    // Gives the bar the app's picture (the bar stretches it over itself) and
    // its titles the screens' title style (black, the default face at 18).
    static void apply(ui::NavigationBar& bar);
};
