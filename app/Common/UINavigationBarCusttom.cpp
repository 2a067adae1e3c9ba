/*
 * Gives a bar its background image once; an image not found leaves it unchanged.
 */
#include "Common/UINavigationBarCusttom.h"

#include "ui/Image.h"
#include "ui/NavigationBar.h"

void UINavigationBarCusttom::apply(ui::NavigationBar& bar) {
    if (bar.backgroundImage()) return;
    if (auto image = ui::Image::imageNamed(kBackgroundImage)) bar.setBackgroundImage(image);
}
