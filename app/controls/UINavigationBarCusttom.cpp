#include "controls/UINavigationBarCusttom.h"

#include "controls/CCUITool.h"
#include "ui/Image.h"
#include "ui/NavigationBar.h"

void UINavigationBarCusttom::apply(ui::NavigationBar& bar) {
    if (bar.backgroundImage()) return;
    if (auto image = ui::Image::imageNamed(kBackgroundImage)) bar.setBackgroundImage(image);
    // A title the bar draws itself reads as the screens' own title labels do.
    bar.setTitleTextAttributes(CCUITool::getDefaultFont(18), ui::Color::blackColor());
}
