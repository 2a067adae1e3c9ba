#pragma once
#include <memory>

namespace ui {
class Image;
}

// A new picture of the same pixel width and height, at scale 1, with the
// source turned about its centre by `degrees` clockwise on screen; corners
// that leave the canvas are cut.
std::shared_ptr<ui::Image> imageRotatedByDegrees(const ui::Image& image, double degrees);
